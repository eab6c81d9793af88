// X-file meshes: a file the test writes is loaded, merged with its frame transform, given
// normals and a bounding sphere, and drawn lit through the device.
#include <cmath>
#include <cstring>

#include "gfx_test_support.h"
#include "platform/gfx/mesh.h"

namespace saverloom::gfx::testing {
namespace {

// A unit quad in the z = 0 plane facing -z (clockwise seen from the camera at -z), inside a
// frame that moves it by (10, 0, 0), with texture coordinates.
const char* kQuadX = R"(xof 0303txt 0032
Frame Root {
  FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 10.0,0.0,0.0,1.0;; }
  Mesh Quad {
    4;
    -1.0;-1.0;0.0;,
    -1.0;1.0;0.0;,
    1.0;-1.0;0.0;,
    1.0;1.0;0.0;;
    2;
    3;0,1,2;,
    3;2,1,3;;
    MeshTextureCoords { 4; 0.0;1.0;, 0.0;0.0;, 1.0;1.0;, 1.0;0.0;; }
  }
}
)";

std::vector<uint8_t> Bytes(const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s)); }

TEST(Meshes, LoadsPositionNormalTextureWithTheFramesTransform) {
  auto bytes = Bytes(kQuadX);
  MeshData m;
  std::string error;
  ASSERT_TRUE(LoadXMesh(bytes.data(), bytes.size(), &m, &error)) << error;
  ASSERT_EQ(m.vertices.size(), 4u) << "identical corners are shared";
  ASSERT_EQ(m.indices.size(), 6u);
  // File order is kept: the first triangle is 0, 1, 2 of the file.
  EXPECT_EQ(m.indices[0], 0);
  EXPECT_EQ(m.indices[1], 1);
  EXPECT_EQ(m.indices[2], 2);
  EXPECT_FLOAT_EQ(m.vertices[0].position.x, 9.0f);
  EXPECT_FLOAT_EQ(m.vertices[0].position.y, -1.0f);
  EXPECT_FLOAT_EQ(m.vertices[0].v, 1.0f);
  EXPECT_FLOAT_EQ(m.vertices[1].v, 0.0f);
  for (auto& v : m.vertices) {
    EXPECT_NEAR(v.normal.z, -1.0f, 1e-5f) << "normals face the viewer at -z";
  }
  EXPECT_NEAR(m.center.x, 10.0f, 1e-5f);
  EXPECT_NEAR(m.radius, std::sqrt(2.0f), 1e-5f);
}

TEST(Meshes, RejectsWhatIsNotAMesh) {
  MeshData m;
  auto junk = Bytes("xof 0303txt 0032\nthis is not a mesh {{{");
  EXPECT_FALSE(LoadXMesh(junk.data(), junk.size(), &m));
  auto other = Bytes("PK\x03\x04 definitely not an X file");
  EXPECT_FALSE(LoadXMesh(other.data(), other.size(), &m));
  EXPECT_TRUE(m.vertices.empty());
}

TEST(Meshes, BoundingSphereIsCentroidAndFarthestPoint) {
  MeshVertex v[3] = {};
  v[0].position = {0, 0, 0};
  v[1].position = {2, 0, 0};
  v[2].position = {1, 3, 0};
  Vec3 c;
  float r;
  ComputeBoundingSphere(v, 3, sizeof(MeshVertex), &c, &r);
  EXPECT_FLOAT_EQ(c.x, 1.0f);
  EXPECT_FLOAT_EQ(c.y, 1.0f);
  EXPECT_FLOAT_EQ(r, 2.0f);
}

class MeshDrawing : public GfxTest {};

TEST_F(MeshDrawing, DrawsLitFromTheDeviceBuffers) {
  auto bytes = Bytes(kQuadX);
  Mesh mesh;
  std::string error;
  ASSERT_TRUE(CreateMeshFromX(device(), bytes.data(), bytes.size(), &mesh, &error)) << error;
  EXPECT_EQ(mesh.vertex_count, 4u);
  EXPECT_EQ(mesh.triangle_count, 2u);
  EXPECT_EQ(mesh.vertices->Size(), 4u * 32);
  // Camera at (10, 0, -3) looking at the quad; perspective as the 3D objects use.
  device().SetTransform(TransformSlot::View, MatrixLookAtLH({10, 0, -3}, {10, 0, 0}, {0, 1, 0}));
  device().SetTransform(TransformSlot::Projection, MatrixPerspectiveFovLH(kPi / 2, 1.0f, 0.1f, 100.0f));
  Light light;
  light.diffuse = {1, 1, 1, 1};
  light.direction[2] = 1;
  device().SetLight(0, light);
  device().LightEnable(0, true);
  Material material;
  material.diffuse = {0, 1, 0, 1};
  device().SetMaterial(material);
  device().SetFvf(fvf::kPositionNormalTex);
  device().SetStreamSource(mesh.vertices, 0, 32);
  device().SetIndices(mesh.indices);
  device().Clear(clear::kTarget | clear::kZBuffer, 0xFF000000);
  ASSERT_EQ(device().DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, mesh.vertex_count, 0, mesh.triangle_count),
            Result::Ok);
  EXPECT_TRUE(ColorNear(Pixel(32, 32), 0xFF00FF00, 3)) << "front faces survive the default culling, lit";
  // The quad spans 2 / 6 of the view: about a third of the target, centred.
  EXPECT_TRUE(ColorNear(Pixel(4, 32), 0xFF000000));
  EXPECT_TRUE(ColorNear(Pixel(24, 32), 0xFF00FF00, 3));
}

}  // namespace
}  // namespace saverloom::gfx::testing
