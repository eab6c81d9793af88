// The D3DX math helpers: row-vector order, D3DX element numbering and the standard results.
#include <gtest/gtest.h>

#include "platform/gfx/d3dx_math.h"

namespace saverloom::gfx {
namespace {

// Checks the matrix and vector helpers against results that can be worked out by hand. Most tests
// build a matrix, send a point through Vec3TransformCoord and compare the outcome component by
// component here, with a tolerance for float rounding. Points are row vectors multiplied from the
// left, which fixes both where a translation is stored and the order in which a product applies.
void ExpectNear(const Vec3& a, const Vec3& b, float eps = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

TEST(D3dxMath, TranslationLivesInTheFourthRow) {
  Matrix t = MatrixTranslation(1, 2, 3);
  EXPECT_EQ(t(3, 0), 1);  // D3DX _41
  EXPECT_EQ(t(3, 1), 2);
  EXPECT_EQ(t(3, 2), 3);
  ExpectNear(Vec3TransformCoord({0, 0, 0}, t), {1, 2, 3});
  // A direction ignores the translation row; a point, as above, picks it up.
  ExpectNear(Vec3TransformNormal({1, 0, 0}, t), {1, 0, 0});
}

TEST(D3dxMath, ProductAppliesTheLeftMatrixFirst) {
  Matrix scale = MatrixScaling(2, 2, 2), move = MatrixTranslation(1, 0, 0);
  // Scaling first gives 1 * 2 + 1 = 3; moving first, as in the next line, gives (1 + 1) * 2 = 4.
  ExpectNear(Vec3TransformCoord({1, 0, 0}, scale * move), {3, 0, 0});
  ExpectNear(Vec3TransformCoord({1, 0, 0}, move * scale), {4, 0, 0});
}

TEST(D3dxMath, RotationsAreLeftHanded) {
  // D3DX: RotationZ(90 degrees) turns +x into +y; RotationY turns +z into +x; RotationX +y into +z.
  ExpectNear(Vec3TransformCoord({1, 0, 0}, MatrixRotationZ(kPi / 2)), {0, 1, 0});
  ExpectNear(Vec3TransformCoord({0, 0, 1}, MatrixRotationY(kPi / 2)), {1, 0, 0});
  ExpectNear(Vec3TransformCoord({0, 1, 0}, MatrixRotationX(kPi / 2)), {0, 0, 1});
  // The axis has length 2 on purpose: it must be normalized, so the result equals a plain Z
  // rotation.
  ExpectNear(Vec3TransformCoord({1, 0, 0}, MatrixRotationAxis({0, 0, 2}, kPi / 2)), {0, 1, 0});
}

TEST(D3dxMath, InverseAndDeterminant) {
  Matrix m = MatrixRotationY(0.3f) * MatrixScaling(2, 3, 4) * MatrixTranslation(5, -6, 7);
  Matrix inv;
  float det = 0;
  ASSERT_TRUE(MatrixInverse(m, &inv, &det));
  // Rotation and translation contribute a factor of 1, which leaves 2 * 3 * 4 = 24.
  EXPECT_NEAR(det, 24.0f, 1e-3f);
  Matrix id = m * inv;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(id(r, c), r == c ? 1.0f : 0.0f, 1e-5f);
  // A zero scale flattens y, so no inverse exists. The determinant argument may be left out.
  Matrix singular = MatrixScaling(1, 0, 1);
  EXPECT_FALSE(MatrixInverse(singular, &inv));
}

TEST(D3dxMath, LookAtLhPutsTheTargetOnPlusZ) {
  Matrix view = MatrixLookAtLH({0, 0, -1}, {0, 0, 0}, {0, 1, 0});
  ExpectNear(Vec3TransformCoord({0, 0, 0}, view), {0, 0, 1});
  ExpectNear(Vec3TransformCoord({1, 2, 0}, view), {1, 2, 1});
  Matrix side = MatrixLookAtLH({10, 0, 0}, {0, 0, 0}, {0, 1, 0});
  // The eye is 10 units from the target, so the target lands at depth 10.
  ExpectNear(Vec3TransformCoord({0, 0, 0}, side), {0, 0, 10});
}

TEST(D3dxMath, PerspectiveFovLhMapsNearAndFarToZeroAndOne) {
  Matrix p = MatrixPerspectiveFovLH(kPi / 2, 2.0f, 1.0f, 100.0f);
  EXPECT_NEAR(Vec3TransformCoord({0, 0, 1}, p).z, 0.0f, 1e-6f);
  EXPECT_NEAR(Vec3TransformCoord({0, 0, 100}, p).z, 1.0f, 1e-5f);
  // 90 degrees: y = z maps to the top edge; x scaled by 1 / aspect.
  EXPECT_NEAR(Vec3TransformCoord({0, 5, 5}, p).y, 1.0f, 1e-5f);
  EXPECT_NEAR(Vec3TransformCoord({10, 0, 5}, p).x, 1.0f, 1e-5f);
  // This entry copies view z into w, and the zero below keeps any constant out, so the divide is
  // by depth.
  EXPECT_EQ(p(2, 3), 1.0f);
  EXPECT_EQ(p(3, 3), 0.0f);
}

TEST(D3dxMath, OrthoOffCenterLhAsTheLayerUsesIt) {
  // The image layer's projection: left 0, right width, bottom height, top 0, near -5000, far 5000.
  Matrix o = MatrixOrthoOffCenterLH(0, 800, 600, 0, -5000, 5000);
  Vec3 top_left = Vec3TransformCoord({0, 0, 0}, o), bottom_right = Vec3TransformCoord({800, 600, 0}, o);
  // Depth 0 lies midway in the range: (0 + 5000) / 10000 = 0.5.
  ExpectNear(top_left, {-1, 1, 0.5f});
  ExpectNear(bottom_right, {1, -1, 0.5f});
}

TEST(D3dxMath, VectorHelpers) {
  ExpectNear(Vec3Normalize({3, 0, 4}), {0.6f, 0, 0.8f});
  // A zero vector stays zero instead of being divided by its length.
  ExpectNear(Vec3Normalize({0, 0, 0}), {0, 0, 0});
  EXPECT_FLOAT_EQ(Vec3Length({3, 0, 4}), 5.0f);
  // The input counts as (1, 2, 0, 1), so the translation is added in full and z becomes 30.
  Vec4 v = Vec2Transform({1, 2}, MatrixTranslation(10, 20, 30));
  EXPECT_FLOAT_EQ(v.x, 11);
  EXPECT_FLOAT_EQ(v.y, 22);
  EXPECT_FLOAT_EQ(v.z, 30);
  EXPECT_FLOAT_EQ(v.w, 1);
  ExpectNear(Vec3Cross({1, 0, 0}, {0, 1, 0}), {0, 0, 1});
  EXPECT_FLOAT_EQ(ToRadian(180.0f), kPi);
}

}  // namespace
}  // namespace saverloom::gfx
