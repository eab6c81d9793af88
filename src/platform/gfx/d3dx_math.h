// The D3DX 9 math helpers the drawing code uses, with D3DX's conventions: row vectors
// (v' = v × M), so A × B applies A first; element m[r][c] is D3DX's _(r+1)(c+1), so m[3][0..2]
// is the translation; left-handed view and projection helpers; angles in radians.
#pragma once

#include <cmath>

namespace saverloom::gfx {

struct Vec2 {
  float x = 0, y = 0;
};
struct Vec3 {
  float x = 0, y = 0, z = 0;
};
struct Vec4 {
  float x = 0, y = 0, z = 0, w = 0;
};

struct Matrix {
  float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};  // identity
  float& operator()(int row, int col) { return m[row][col]; }
  float operator()(int row, int col) const { return m[row][col]; }
  const float* data() const { return &m[0][0]; }
};

// The product a × b (apply a, then b), D3DXMatrixMultiply.
Matrix MatrixMultiply(const Matrix& a, const Matrix& b);
inline Matrix operator*(const Matrix& a, const Matrix& b) { return MatrixMultiply(a, b); }
Matrix MatrixIdentity();
Matrix MatrixTranspose(const Matrix& a);
// D3DXMatrixInverse: false (and the identity) when the matrix is singular; determinant optional.
bool MatrixInverse(const Matrix& a, Matrix* out, float* determinant = nullptr);
float MatrixDeterminant(const Matrix& a);
Matrix MatrixTranslation(float x, float y, float z);
Matrix MatrixScaling(float x, float y, float z);
Matrix MatrixRotationX(float angle);
Matrix MatrixRotationY(float angle);
Matrix MatrixRotationZ(float angle);
// Rotation about an arbitrary axis (normalised here), D3DXMatrixRotationAxis.
Matrix MatrixRotationAxis(const Vec3& axis, float angle);
// Roll about z, then pitch about x, then yaw about y (D3DXMatrixRotationYawPitchRoll).
Matrix MatrixRotationYawPitchRoll(float yaw, float pitch, float roll);
// Left-handed look-at view matrix (D3DXMatrixLookAtLH).
Matrix MatrixLookAtLH(const Vec3& eye, const Vec3& at, const Vec3& up);
// Left-handed perspective by vertical field of view (D3DXMatrixPerspectiveFovLH); depth 0..1.
Matrix MatrixPerspectiveFovLH(float fov_y, float aspect, float zn, float zf);
// Left-handed off-centre orthographic projection (D3DXMatrixOrthoOffCenterLH); depth 0..1.
Matrix MatrixOrthoOffCenterLH(float left, float right, float bottom, float top, float zn, float zf);
Matrix MatrixOrthoLH(float width, float height, float zn, float zf);

inline Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
inline Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Vec2Length(Vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }
inline float Vec3Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Vec3Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float Vec3Length(Vec3 v) { return std::sqrt(Vec3Dot(v, v)); }
inline float Vec3LengthSq(Vec3 v) { return Vec3Dot(v, v); }
// D3DXVec3Normalize: a zero vector stays zero.
Vec3 Vec3Normalize(Vec3 v);
Vec2 Vec2Normalize(Vec2 v);
// (x, y, z, 1) × M divided by the resulting w (D3DXVec3TransformCoord).
Vec3 Vec3TransformCoord(Vec3 v, const Matrix& m);
// (x, y, z, 0) × M: direction only (D3DXVec3TransformNormal).
Vec3 Vec3TransformNormal(Vec3 v, const Matrix& m);
// (x, y, z, 1) × M with its four components (D3DXVec3Transform).
Vec4 Vec3Transform(Vec3 v, const Matrix& m);
// (x, y, 0, 1) × M with its four components (D3DXVec2Transform).
Vec4 Vec2Transform(Vec2 v, const Matrix& m);
// (x, y, 0, 1) × M divided by w (D3DXVec2TransformCoord).
Vec2 Vec2TransformCoord(Vec2 v, const Matrix& m);
Vec4 Vec4Transform(Vec4 v, const Matrix& m);

constexpr float kPi = 3.1415927f;  // the value degrees are converted with
inline float ToRadian(float degrees) { return degrees * (kPi / 180.0f); }

}  // namespace saverloom::gfx
