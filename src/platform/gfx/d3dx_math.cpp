// D3DX 9 math helpers: the formulas of the D3DX documentation, row-vector convention.
#include "platform/gfx/d3dx_math.h"

namespace saverloom::gfx {

// Element (i, j) is row i of a dotted with column j of b, so swapping the operands changes which
// transform acts first.
Matrix MatrixMultiply(const Matrix& a, const Matrix& b) {
  Matrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
  return r;
}

Matrix MatrixIdentity() { return Matrix{}; }

Matrix MatrixTranspose(const Matrix& a) {
  Matrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = a.m[j][i];
  return r;
}

namespace {
// Cofactor expansion; returns the adjugate in adj and the determinant.
float Adjugate(const Matrix& a, Matrix* adj) {
  // Flattened by rows, element (r, c) is m[r * 4 + c], so m[12] to m[14] are the translation; inv
  // uses the same layout.
  const float* m = a.data();
  float inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  for (int i = 0; i < 16; ++i) adj->m[i / 4][i % 4] = inv[i];
  // The first row of a times the first column of the adjugate gives the determinant, reusing
  // cofactors already computed.
  return m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
}
}  // namespace

float MatrixDeterminant(const Matrix& a) {
  Matrix adj;
  return Adjugate(a, &adj);
}

// The adjugate is finished in a local before *out is written, so out may point at a itself. For
// MatrixScaling(2, 4, 5) the determinant is 40 and the first adjugate element 20, giving 20 / 40 =
// 0.5.
bool MatrixInverse(const Matrix& a, Matrix* out, float* determinant) {
  Matrix adj;
  float det = Adjugate(a, &adj);
  // Stored before the singular test, so the caller receives the 0 on failure too.
  if (determinant) *determinant = det;
  if (det == 0.0f) {
    *out = Matrix{};
    return false;
  }
  float inv_det = 1.0f / det;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out->m[i][j] = adj.m[i][j] * inv_det;
  return true;
}

// Matrix starts as identity, so only row 3 changes; a point's w of 1 adds that row, while a
// direction's w of 0 ignores it.
Matrix MatrixTranslation(float x, float y, float z) {
  Matrix r;
  r.m[3][0] = x;
  r.m[3][1] = y;
  r.m[3][2] = z;
  return r;
}

Matrix MatrixScaling(float x, float y, float z) {
  Matrix r;
  r.m[0][0] = x;
  r.m[1][1] = y;
  r.m[2][2] = z;
  return r;
}

// Row 1 is where the y axis lands: at a quarter turn it becomes (0, 0, 1), so positive angles turn
// y towards z.
Matrix MatrixRotationX(float angle) {
  Matrix r;
  float c = std::cos(angle), s = std::sin(angle);
  r.m[1][1] = c;
  r.m[1][2] = s;
  r.m[2][1] = -s;
  r.m[2][2] = c;
  return r;
}

// The sine signs sit opposite to those of the X and Z rotations because the cycle runs z towards
// x: a quarter turn sends (0, 0, 1) to (1, 0, 0).
Matrix MatrixRotationY(float angle) {
  Matrix r;
  float c = std::cos(angle), s = std::sin(angle);
  r.m[0][0] = c;
  r.m[0][2] = -s;
  r.m[2][0] = s;
  r.m[2][2] = c;
  return r;
}

Matrix MatrixRotationZ(float angle) {
  Matrix r;
  float c = std::cos(angle), s = std::sin(angle);
  r.m[0][0] = c;
  r.m[0][1] = s;
  r.m[1][0] = -s;
  r.m[1][1] = c;
  return r;
}

// The axis must have a length: a zero one stays zero in Vec3Normalize and leaves just the cosine
// on the diagonal. With axis (0, 0, 1) the terms reduce to MatrixRotationZ.
Matrix MatrixRotationAxis(const Vec3& axis, float angle) {
  Vec3 v = Vec3Normalize(axis);
  float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
  Matrix r;
  r.m[0][0] = t * v.x * v.x + c;
  r.m[0][1] = t * v.x * v.y + s * v.z;
  r.m[0][2] = t * v.x * v.z - s * v.y;
  r.m[1][0] = t * v.x * v.y - s * v.z;
  r.m[1][1] = t * v.y * v.y + c;
  r.m[1][2] = t * v.y * v.z + s * v.x;
  r.m[2][0] = t * v.x * v.z + s * v.y;
  r.m[2][1] = t * v.y * v.z - s * v.x;
  r.m[2][2] = t * v.z * v.z + c;
  return r;
}

Matrix MatrixRotationYawPitchRoll(float yaw, float pitch, float roll) {
  return MatrixRotationZ(roll) * MatrixRotationX(pitch) * MatrixRotationY(yaw);
}

// The camera axes fill the columns, so multiplying a row vector dots it with each axis, and row 3
// moves the eye to the origin. For eye (0, 0, -5) looking at the origin with up (0, 1, 0), m[3][2]
// is 5, so the origin lands at depth 5.
Matrix MatrixLookAtLH(const Vec3& eye, const Vec3& at, const Vec3& up) {
  Vec3 z = Vec3Normalize(at - eye);
  // up need not be perpendicular to the view direction, but must not be parallel to it, or the
  // cross product is zero and x and y collapse.
  Vec3 x = Vec3Normalize(Vec3Cross(up, z));
  // z and x are already perpendicular unit vectors, so y needs no normalising.
  Vec3 y = Vec3Cross(z, x);
  Matrix r;
  r.m[0][0] = x.x; r.m[0][1] = y.x; r.m[0][2] = z.x; r.m[0][3] = 0;
  r.m[1][0] = x.y; r.m[1][1] = y.y; r.m[1][2] = z.y; r.m[1][3] = 0;
  r.m[2][0] = x.z; r.m[2][1] = y.z; r.m[2][2] = z.z; r.m[2][3] = 0;
  r.m[3][0] = -Vec3Dot(x, eye);
  r.m[3][1] = -Vec3Dot(y, eye);
  r.m[3][2] = -Vec3Dot(z, eye);
  r.m[3][3] = 1;
  return r;
}

Matrix MatrixPerspectiveFovLH(float fov_y, float aspect, float zn, float zf) {
  float y_scale = 1.0f / std::tan(fov_y * 0.5f);
  float x_scale = y_scale / aspect;
  Matrix r;
  r.m[0][0] = x_scale;
  r.m[1][1] = y_scale;
  r.m[2][2] = zf / (zf - zn);
  // Copies view z into w, so the later divide by w shrinks distant points; m[3][3] must therefore
  // be cleared from its identity value of 1.
  r.m[2][3] = 1;
  // With zn 1 and zf 101 the depth terms are 1.01 and -1.01: z = 1 gives 0 / 1 = 0, and z = 101
  // gives 101 / 101 = 1.
  r.m[3][2] = -zn * zf / (zf - zn);
  r.m[3][3] = 0;
  return r;
}

// Opposite bounds must differ, since each pair is a divisor. With l = 0 and r_ = 800, x = 0 maps
// to -1 and x = 800 to 1; passing b larger than t makes y grow downwards.
Matrix MatrixOrthoOffCenterLH(float l, float r_, float b, float t, float zn, float zf) {
  Matrix r;
  r.m[0][0] = 2.0f / (r_ - l);
  r.m[1][1] = 2.0f / (t - b);
  r.m[2][2] = 1.0f / (zf - zn);
  r.m[3][0] = (l + r_) / (l - r_);
  r.m[3][1] = (t + b) / (b - t);
  r.m[3][2] = zn / (zn - zf);
  return r;
}

Matrix MatrixOrthoLH(float w, float h, float zn, float zf) {
  // Symmetric bounds make the x and y offsets zero, so the view axis stays centred.
  return MatrixOrthoOffCenterLH(-w / 2, w / 2, -h / 2, h / 2, zn, zf);
}

Vec3 Vec3Normalize(Vec3 v) {
  float len = Vec3Length(v);
  if (len == 0.0f) return {0, 0, 0};
  return v * (1.0f / len);
}

Vec2 Vec2Normalize(Vec2 v) {
  float len = Vec2Length(v);
  if (len == 0.0f) return {0, 0};
  return v * (1.0f / len);
}

Vec4 Vec4Transform(Vec4 v, const Matrix& m) {
  // Each component dots v with one column of m, which is what makes A × B apply A first.
  return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + v.w * m.m[3][0],
          v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + v.w * m.m[3][1],
          v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + v.w * m.m[3][2],
          v.x * m.m[0][3] + v.y * m.m[1][3] + v.z * m.m[2][3] + v.w * m.m[3][3]};
}

Vec4 Vec3Transform(Vec3 v, const Matrix& m) { return Vec4Transform({v.x, v.y, v.z, 1}, m); }

Vec3 Vec3TransformCoord(Vec3 v, const Matrix& m) {
  Vec4 r = Vec3Transform(v, m);
  // D3DX divides unconditionally; a zero w gives the undivided point rather than infinities.
  float inv_w = r.w != 0.0f ? 1.0f / r.w : 1.0f;
  // Under a perspective matrix this divide produces the foreshortening; affine matrices keep w at
  // 1 and it changes nothing.
  return {r.x * inv_w, r.y * inv_w, r.z * inv_w};
}

Vec3 Vec3TransformNormal(Vec3 v, const Matrix& m) {
  // A w of 0 drops the translation row. The result is not renormalised, so scaling in m changes
  // its length.
  Vec4 r = Vec4Transform({v.x, v.y, v.z, 0}, m);
  return {r.x, r.y, r.z};
}

Vec4 Vec2Transform(Vec2 v, const Matrix& m) { return Vec4Transform({v.x, v.y, 0, 1}, m); }

Vec2 Vec2TransformCoord(Vec2 v, const Matrix& m) {
  Vec4 r = Vec2Transform(v, m);
  // Same zero-w fallback as Vec3TransformCoord.
  float inv_w = r.w != 0.0f ? 1.0f / r.w : 1.0f;
  return {r.x * inv_w, r.y * inv_w};
}

}  // namespace saverloom::gfx
