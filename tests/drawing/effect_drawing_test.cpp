// The image layer's drawing operations measured from pixels, headless: geometry through every
// pass of an effect, sprite batches (beyond 16-bit indices too), models with their windings,
// glow sprites and overlays; the scene-copy chain through a whole slide; and a device reset
// with glow targets and effect render targets alive.
#include <gtest/gtest.h>

#include <cstring>

#include "scene/document.h"
#include "media/resource_table.h"
#include "drawing/image_layer.h"
#include "drawing/quad_buffers.h"
#include "drawing/render_targets.h"
#include "platform/gfx/device.h"
#include "platform/gfx/gl/gl_backend.h"
#include "platform/gfx/effect.h"
#include "platform/gfx/texture_codecs.h"
#include "effect/effect_bases.h"
#include "scene/scene_player.h"
#include "playback/slide_show.h"

namespace saverloom {
namespace {

using gfx::Device;
using gfx::Effect;
using gfx::Texture;

// The back buffer, the layer's picture size and its target size are all this number, so one layer
// unit is one pixel and the expected positions can be read straight from the coordinates. A quad
// from x 0 to 32 covers the left half, and pixel 50 lies well inside the right half.
constexpr uint32_t kSize = 64;

// A vertex shader that transforms as the fixed-function pipeline does, and a solid colour.
const char* kSolidEffect = R"(saverloom-effect 1
technique Solid
  pass P0
    vertex vs
    fragment fs
    state CullMode=None
glsl vs
out vec2 uv;
out vec2 uv2;
void main() {
  gl_Position = saverloom_clip(saverloom_transform * vec4(in_position.xyz, 1.0));
  uv = in_texcoord0.xy;
  uv2 = in_texcoord2.xy;
}
endglsl
glsl fs
uniform vec4 Color = vec4(1.0, 0.0, 0.0, 1.0);
void main() { frag_color = Color; }
endglsl
glsl third_set_fs
in vec2 uv2;
void main() { frag_color = vec4(uv2, 0.0, 1.0); }
endglsl
technique ThirdSet
  pass P0
    vertex vs
    fragment third_set_fs
    state CullMode=None
)";

// Two passes over two samplers: red from TexA, then green from TexB added on top.
const char* kTwoPassEffect = R"(saverloom-effect 1
sampler TexA MinFilter=Point MagFilter=Point
sampler TexB MinFilter=Point MagFilter=Point
technique Main
  pass First
    vertex vs
    fragment a_fs
    state AlphaBlendEnable=False CullMode=None
  pass Second
    vertex vs
    fragment b_fs
    state AlphaBlendEnable=True SrcBlend=One DestBlend=One CullMode=None
glsl vs
out vec2 uv;
void main() {
  gl_Position = saverloom_clip(saverloom_transform * vec4(in_position.xyz, 1.0));
  uv = in_texcoord0.xy;
}
endglsl
glsl a_fs
uniform sampler2D TexA;
in vec2 uv;
void main() { frag_color = texture(TexA, uv); }
endglsl
glsl b_fs
uniform sampler2D TexB;
in vec2 uv;
void main() { frag_color = texture(TexB, uv); }
endglsl
)";

// Fills a square texture with one ARGB value, so that where it is sampled does not matter and a
// test sees just the blending. Returns null when the texture cannot be created or locked.
std::shared_ptr<Texture> SolidTexture(Device& device, uint32_t argb, uint32_t size = 4) {
  auto texture = device.CreateTexture(size, size, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed);
  gfx::LockedRect rect;
  if (!texture || texture->LockRect(0, &rect) != gfx::Result::Ok) return nullptr;
  for (uint32_t y = 0; y < size; ++y) {
    // The pitch is in bytes and may be larger than size * 4, so the row start is found on a byte
    // pointer before the cast to 32-bit texels.
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(rect.bits) + y * rect.pitch);
    for (uint32_t x = 0; x < size; ++x) row[x] = argb;
  }
  texture->UnlockRect(0);
  return texture;
}

// Copies the vertices byte for byte into a new buffer. Nothing here checks that fvf describes the
// layout of Vertex, so the two have to be changed together: a wrong pair would make the device
// read positions, colours and texture coordinates from the wrong offsets.
template <class Vertex>
std::shared_ptr<gfx::VertexBuffer> Buffer(Device& device, const std::vector<Vertex>& vertices, uint32_t fvf) {
  auto buffer = device.CreateVertexBuffer(static_cast<uint32_t>(vertices.size() * sizeof(Vertex)),
                                          gfx::usage::kWriteOnly, fvf, gfx::Pool::Managed);
  std::memcpy(buffer->Lock(), vertices.data(), vertices.size() * sizeof(Vertex));
  buffer->Unlock();
  return buffer;
}

// Indices are 16 bits wide, hence two bytes for each in both the buffer size and the copy.
std::shared_ptr<gfx::IndexBuffer> Indices(Device& device, const std::vector<uint16_t>& indices) {
  auto buffer = device.CreateIndexBuffer(static_cast<uint32_t>(indices.size() * 2), gfx::usage::kWriteOnly,
                                         gfx::Pool::Managed);
  std::memcpy(buffer->Lock(), indices.data(), indices.size() * 2);
  buffer->Unlock();
  return buffer;
}

// A quad of layer units (x0, y0)-(x1, y1) as an indexed list of texture vertices.
Geometry TexQuad(Device& device, float x0, float y0, float x1, float y1) {
  Geometry g;
  g.vertices = Buffer<TexVertex>(
      device, {{x0, y0, 0, 0, 0}, {x1, y0, 0, 1, 0}, {x0, y1, 0, 0, 1}, {x1, y1, 0, 1, 1}}, gfx::fvf::kPositionTex);
  // The corners are stored top left, top right, bottom left, bottom right. The two triangles share
  // the diagonal from corner 1 to corner 2 and run the same way round, so a cull mode keeps or
  // drops the quad as a whole.
  g.indices = Indices(device, {0, 1, 2, 2, 1, 3});
  g.vertexCount = 4;
  g.primitiveCount = 2;
  return g;
}

// Writes one sprite as four vertices in the same corner order as TexQuad, with one colour for all
// of them. The caller must have locked room for four vertices from v on; sprite i of a batch
// starts at v + 4 * i.
void WriteSprite(SpriteVertex* v, float x0, float y0, float x1, float y1, uint32_t color) {
  v[0] = {x0, y0, 0, color, 0, 0};
  v[1] = {x1, y0, 0, color, 1, 0};
  v[2] = {x0, y1, 0, color, 0, 1};
  v[3] = {x1, y1, 0, color, 1, 1};
}

// Holds a device with a scene already open and a layer ready to draw, with no player around it. A
// test draws first and then probes pixels through At. The first probe closes the scene and stores
// the picture, so anything drawn after it would not be seen by later probes.
class LayerDrawing : public testing::Test {
 protected:
  void SetUp() override {
    gfx::PresentParams params;
    params.back_buffer_width = params.back_buffer_height = kSize;
    std::string error;
    device_ = gfx::CreateHeadlessDevice(params, &error);
    ASSERT_TRUE(device_) << error;
    unit_.device = device_.get();
    unit_.render.backBufferWidth = unit_.render.backBufferHeight = kSize;
    unit_.render.placement = kStretch;
    layer_.BeginRun(unit_);
    layer_.SetPictureSize(kSize, kSize);
    layer_.SetTargetSize(kSize, kSize);
    layer_.PrepareDevice();
    effect_ = gfx::CreateEffect(*device_, std::string(kSolidEffect), &error);
    ASSERT_TRUE(effect_) << error;
    device_->BeginScene();
    device_->Clear(gfx::clear::kTarget, kClear);
    // No slide frame runs in these tests, so the fixture itself hands the unit's view and
    // projection to the device. Without them the layer units of the test geometry would not land
    // on the pixels the tests probe.
    device_->SetTransform(gfx::TransformSlot::View, unit_.render.view);
    device_->SetTransform(gfx::TransformSlot::Projection, unit_.render.projection);
  }
  void TearDown() override { layer_.ReleaseTargets(); }
  // The back buffer is read once and kept, so several probes in one test look at the same picture.
  // Pixels are stored row by row: (10, 30) is entry 30 * 64 + 10 = 1930. Alpha is forced to 0xFF
  // because blending may change it in the target and the tests compare colour alone.
  uint32_t At(int x, int y) {
    if (pixels_.empty()) {
      device_->EndScene();
      device_->ReadSurface(*device_->GetBackBuffer(), &pixels_);
    }
    return pixels_[static_cast<size_t>(y) * kSize + x] | 0xFF000000;
  }
  static constexpr uint32_t kClear = 0xFF0000FF;
  // Declared first so that it is destroyed last: the layer and the effect below still have a
  // device while they are being torn down.
  std::unique_ptr<Device> device_;
  UnitContext unit_;
  DS_2D_Light layer_;
  std::shared_ptr<Effect> effect_;
  std::vector<uint32_t> pixels_;
};

// Within a step of 3 per channel (blending rounds).
testing::AssertionResult NearColor(uint32_t actual, uint32_t expected) {
  // The shifts 0, 8 and 16 pick blue, green and red. Alpha, at shift 24, is left out of the
  // comparison.
  for (int shift = 0; shift < 24; shift += 8) {
    const int a = static_cast<int>((actual >> shift) & 0xFF), b = static_cast<int>((expected >> shift) & 0xFF);
    if (std::abs(a - b) > 3) {
      return testing::AssertionFailure() << std::hex << "0x" << actual << " is not near 0x" << expected;
    }
  }
  return testing::AssertionSuccess();
}

TEST_F(LayerDrawing, MeshWithEffectTakesTheGeometrysWorldMatrix) {
  Geometry quad = TexQuad(*device_, 0, 0, 32, 64);
  // The quad spans x 0 to 32 before the move and 32 to 64 after it. Pixel 10 would be red if the
  // matrix were ignored, and pixel 50 would stay clear, so the two probes tell both outcomes
  // apart.
  quad.world = gfx::MatrixTranslation(32, 0, 0);
  layer_.DrawMeshWithEffect(quad, *effect_);
  EXPECT_EQ(At(10, 30), kClear);
  EXPECT_EQ(At(50, 30), 0xFFFF0000);
}

TEST_F(LayerDrawing, IndexedWithEffectKeepsTheCurrentWorldTransform) {
  layer_.SetWorld(gfx::MatrixIdentity());
  Geometry quad = TexQuad(*device_, 0, 0, 32, 64);
  quad.world = gfx::MatrixTranslation(32, 0, 0);  // not applied: the caller sets the world
  layer_.DrawIndexedWithEffect(quad, *effect_);
  EXPECT_EQ(At(10, 30), 0xFFFF0000);
  EXPECT_EQ(At(50, 30), kClear);
}

TEST_F(LayerDrawing, Mesh3WithEffectReadsThreeTextureCoordinateSets) {
  struct Tex3Vertex {
    float x, y, z, u0, v0, u1, v1, u2, v2;
  };
  std::vector<Tex3Vertex> vertices;
  for (auto [x, y] : {std::pair{0.f, 0.f}, {64.f, 0.f}, {0.f, 64.f}, {64.f, 64.f}}) {
    // The first two sets are zero in both coordinates. The shader writes the third set as red and
    // green, so a mix-up of the sets would give black instead of red.
    vertices.push_back({x, y, 0, 0, 0, 0, 0, 1, 0});  // the third set is (1, 0): red
  }
  Geometry g;
  g.vertices = Buffer(*device_, vertices, gfx::fvf::kPositionTex3);
  g.indices = Indices(*device_, {0, 1, 2, 2, 1, 3});
  g.vertexCount = 4;
  g.primitiveCount = 2;
  effect_->SetTechnique("ThirdSet");
  layer_.DrawMesh3WithEffect(g, *effect_);
  EXPECT_EQ(At(5, 5), 0xFFFF0000);
  EXPECT_EQ(At(60, 60), 0xFFFF0000);
}

TEST_F(LayerDrawing, TwoPassesOverTwoSamplersAddUp) {
  std::string error;
  auto effect = gfx::CreateEffect(*device_, std::string(kTwoPassEffect), &error);
  ASSERT_TRUE(effect) << error;
  effect->SetTexture("TexA", SolidTexture(*device_, 0xFFFF0000));
  effect->SetTexture("TexB", SolidTexture(*device_, 0xFF00FF00));
  // The first pass does not blend, so red replaces the blue clear colour. The second adds green
  // with both factors One: 0xFF0000 + 0x00FF00 = 0xFFFF00. With the second pass missing the pixel
  // would stay red, and with the first missing it would be cyan.
  layer_.DrawMeshWithEffect(TexQuad(*device_, 0, 0, 64, 64), *effect);
  EXPECT_EQ(At(32, 32), 0xFFFFFF00);
}

TEST_F(LayerDrawing, GeometryWithoutEffectBlendsTextureTimesDiffuseAndHonoursTheCount) {
  QuadBuffers quads;
  SpriteVertex* v = quads.Lock(*device_, 2);
  ASSERT_NE(v, nullptr);
  WriteSprite(v, 0, 0, 32, 64, 0x80FF0000);       // half-transparent red on the left
  WriteSprite(v + 4, 32, 0, 64, 64, 0xFF00FF00);  // green on the right, beyond the count
  quads.Unlock();
  // The count is in triangles, two for each sprite, so 2 stops after the left one although the
  // buffer holds both. There the alpha 0x80 is 128/255, about 0.502: red becomes 128 (0x80) and
  // the blue underneath keeps 255 * 0.498 = 127 (0x7F).
  layer_.DrawGeometry(quads.geometry(), nullptr, 2);
  EXPECT_TRUE(NearColor(At(10, 10), 0xFF80007F));
  EXPECT_EQ(At(50, 10), kClear);
}

struct SpriteCase {
  const char* name;
  bool additive;
  bool overlay;
  uint32_t expected;
};

class SpriteArrayDrawing : public LayerDrawing, public testing::WithParamInterface<SpriteCase> {};

// The sprite's diffuse grey equals the background on purpose. Plain blending leaves 0x40, adding
// gives 0x40 + 0x40 = 0x80. For the overlay, red is 255 * 0.502 + 64 * 0.498, about 160, and green
// 64 * 0.498, about 32. Had the overlay also been multiplied by the diffuse grey, its red would
// come out near 64, far outside the tolerance.
TEST_P(SpriteArrayDrawing, BlendsAsTheImageAsks) {
  const SpriteCase& c = GetParam();
  device_->Clear(gfx::clear::kTarget, 0xFF404040);
  QuadBuffers quads;
  SpriteVertex* v = quads.Lock(*device_, 1);
  ASSERT_NE(v, nullptr);
  WriteSprite(v, 0, 0, 64, 64, 0xFF404040);
  quads.Unlock();
  SpriteBatch batch;
  batch.geometry = quads.geometry();
  batch.spriteCount = 1;
  batch.additive = c.additive;
  batch.texture = SolidTexture(*device_, 0xFFFFFFFF);
  if (c.overlay) batch.overlay = SolidTexture(*device_, 0x80FF0000);
  layer_.DrawSpriteArray(batch);
  EXPECT_TRUE(NearColor(At(32, 32), c.expected)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Blends, SpriteArrayDrawing,
    testing::Values(SpriteCase{"normal", false, false, 0xFF404040},   // opaque sprite over grey
                    SpriteCase{"additive", true, false, 0xFF808080},  // adds to what is there
                    // The overlay's red at half alpha, over the sprite, as texture alone.
                    SpriteCase{"overlay", false, true, 0xFF9F2020}));

// With four vertices to a sprite, a 16-bit index reaches no further than 65536 / 4 = 16384
// sprites, so a larger batch has to be drawn in runs, each with its own base. If the second run
// started again from the first vertices, it would repeat off-screen sprites and the green square
// would be missing.
TEST_F(LayerDrawing, SpriteArraysBeyondSixteenBitIndicesDrawEverySprite) {
  const uint32_t count = kSpritesPerRun + 3;
  QuadBuffers quads;
  SpriteVertex* v = quads.Lock(*device_, count);
  ASSERT_NE(v, nullptr);
  for (uint32_t i = 0; i < count; ++i) WriteSprite(v + 4 * i, -10, -10, -5, -5, 0xFFFFFFFF);  // off screen
  WriteSprite(v + 4 * (count - 1), 40, 40, 60, 60, 0xFF00FF00);  // the very last one shows
  WriteSprite(v + 4 * 5, 0, 0, 20, 20, 0xFFFF0000);              // and one of the first run
  quads.Unlock();
  SpriteBatch batch;
  batch.geometry = quads.geometry();
  batch.spriteCount = count;
  layer_.DrawSpriteArray(batch);
  EXPECT_EQ(At(50, 50), 0xFF00FF00);
  EXPECT_EQ(At(10, 10), 0xFFFF0000);
  EXPECT_EQ(At(30, 30), kClear);
}

// Eight floats in the order that kPositionNormalTex stands for in the buffer below: position,
// normal, one texture coordinate set. The struct is copied raw, so its field order is part of the
// test.
struct ModelVertex {
  float x, y, z, nx, ny, nz, u, v;
};

class ModelDrawing : public LayerDrawing {
 protected:
  // One triangle drawn by two nodes, at the left and the right, with opposite culling.
  ModelDrawList TwoNodes() {
    ModelDrawList model;
    model.geometry.vertices = Buffer<ModelVertex>(
        *device_, {{0, 0, 0, 0, 0, -1, 0, 0}, {20, 0, 0, 0, 0, -1, 1, 0}, {0, 20, 0, 0, 0, -1, 0, 1}},
        gfx::fvf::kPositionNormalTex);
    model.geometry.indices = Indices(*device_, {0, 1, 2});
    model.geometry.vertexCount = 3;
    model.geometry.primitiveCount = 1;
    model.texture = SolidTexture(*device_, 0xFFFFFFFF);
    // The moves put the corner of the triangle at (2, 2) and (34, 2). The probes in Drawn, (5, 5)
    // and (37, 5), are then both at (3, 3) within the triangle, well inside its legs of 20 units.
    // The second member is the winding flag, which differs between the nodes.
    model.nodes = {{gfx::MatrixTranslation(2, 2, 0), false}, {gfx::MatrixTranslation(34, 2, 0), true}};
    return model;
  }
  // Counts the nodes that left a mark, from 0 to 2. It asks just whether the pixel differs from
  // the clear colour, so the tests depend neither on how the model is lit nor on which of the two
  // nodes is culled.
  int Drawn() { return (At(5, 5) != kClear ? 1 : 0) + (At(37, 5) != kClear ? 1 : 0); }
};

TEST_F(ModelDrawing, EachNodesWindingCullsOneSide) {
  layer_.DrawModel(TwoNodes());
  EXPECT_EQ(Drawn(), 1);  // the same triangle survives only one of the two cull modes
  // The cull mode changes from node to node while the model is drawn. This checks that culling and
  // blending are off again afterwards, since a state left behind would affect whatever is drawn
  // next.
  EXPECT_EQ(device_->GetRenderState(gfx::RenderState::CullMode), static_cast<uint32_t>(gfx::Cull::None));
  EXPECT_EQ(device_->GetRenderState(gfx::RenderState::AlphaBlendEnable), 0u);
}

TEST_F(ModelDrawing, TranslucentModelsAndTwoSidedDrawingShowBothSides) {
  ModelDrawList model = TwoNodes();
  model.translucent = true;
  layer_.DrawModel(model);
  EXPECT_EQ(Drawn(), 2);
}

TEST_F(ModelDrawing, TwoSidedDrawingShowsEveryNode) {
  layer_.DrawModelTwoSided(TwoNodes());
  EXPECT_EQ(Drawn(), 2);
}

// A full-screen glow quad with a given texture. DrawGlowSprite calls PrepareGlow, which binds the
// texture and sets the world, and takes the geometry from GlowQuad. The argument is recorded so
// that the test can see it was passed on unchanged.
class TestGlow final : public GlowSprite {
 public:
  TestGlow(Device& device, std::shared_ptr<Texture> texture) : texture_(std::move(texture)) {
    QuadBuffers* quads = &quads_;
    SpriteVertex* v = quads->Lock(device, 1);
    WriteSprite(v, 0, 0, 64, 64, 0xFF000000);  // the diffuse colour must not matter
    quads->Unlock();
  }
  void PrepareGlow(DS_2D_Light& layer, int argument) override {
    prepared = argument;
    layer.device()->SetTexture(0, texture_);
    layer.SetWorld(gfx::MatrixIdentity());
  }
  const Geometry& GlowQuad() const override { return quads_.geometry(); }
  int prepared = 0;

 private:
  std::shared_ptr<Texture> texture_;
  QuadBuffers quads_;
};

TEST_F(LayerDrawing, GlowSpritesTakeColourFromTheTextureAndAlphaTimesTheFactor) {
  device_->Clear(gfx::clear::kTarget, 0xFF000000);
  TestGlow glow(*device_, SolidTexture(*device_, 0x80FF0000));
  layer_.DrawGlowSprite(glow, 7);
  EXPECT_EQ(glow.prepared, 7);
  // Texture red at alpha 0x80 over black gives 255 * 0.502 = 128, or 0x80. If the black diffuse
  // colour took part, the pixel would be black. The next check sees that the stage takes its alpha
  // from the vertices again after the glow.
  EXPECT_TRUE(NearColor(At(32, 32), 0xFF800000));
  EXPECT_EQ(device_->GetTextureStageState(0, gfx::StageState::AlphaArg2), gfx::arg::kDiffuse);
}

TEST_F(LayerDrawing, UnitOverlayIsPreTransformedAndBlendsByDiffuseAlpha) {
  device_->Clear(gfx::clear::kTarget, 0xFF000000);
  UnitOverlay overlay;
  overlay.texture = SolidTexture(*device_, 0xFFFFFFFF);
  const uint32_t halfWhite = 0x80FFFFFF;
  // The corners run in a zigzag, bottom left, top left, bottom right, top right, and cover the
  // right half in pixels. Half-transparent white over black gives 0x80 in each channel, while the
  // translation by -100 would push the quad off screen if it were applied.
  overlay.vertices = {ScreenTexVertex{32, 64, 0, 1, halfWhite, 0, 1}, {32, 0, 0, 1, halfWhite, 0, 0},
                      {64, 64, 0, 1, halfWhite, 1, 1}, {64, 0, 0, 1, halfWhite, 1, 0}};
  layer_.SetWorld(gfx::MatrixTranslation(-100, 0, 0));  // pre-transformed: no world applies
  layer_.DrawUnitOverlay(overlay);
  EXPECT_EQ(At(10, 32), 0xFF000000);
  EXPECT_TRUE(NearColor(At(50, 32), 0xFF808080));
}

// ---- the scene-copy chain and device resets, through a whole slide ----

const char* kBandEffect = R"(saverloom-effect 1
sampler Background MinFilter=Point MagFilter=Point AddressU=Clamp AddressV=Clamp
technique Main
  pass P0
    vertex vs
    fragment fs
    state AlphaBlendEnable=False CullMode=None
glsl vs
out vec2 uv;
void main() {
  gl_Position = saverloom_clip(saverloom_transform * vec4(in_position.xyz, 1.0));
  uv = in_texcoord0.xy;
}
endglsl
glsl fs
uniform sampler2D Background;
uniform vec2 Band = vec2(0.0, 0.0);
uniform vec4 Color = vec4(1.0, 1.0, 1.0, 1.0);
uniform float CopyRest = 1.0;
in vec2 uv;
void main() {
  if (uv.x >= Band.x && uv.x < Band.y) {
    frag_color = Color;
  } else if (CopyRest > 0.5) {
    frag_color = texture(Background, uv);
  } else {
    discard;
  }
}
endglsl
)";

// The description the test effects are made from (a default time line: always visible).
class TestDescription final : public DS_ABObj_Constructor {
 public:
  std::unique_ptr<DS_ABObj_Constructor> Clone() const override { return std::make_unique<TestDescription>(*this); }
};

// With a scene copy it rewrites the whole target from the copy, with a band of its own colour;
// without one it draws only its band over what is there.
// The unit of test effects that draw only through the layer they are given.
UnitContext& NoUnit() {
  // A function-local static is built on first use and lives until the program ends, so the
  // reference given to the effects' base class outlasts them.
  static UnitContext unit;
  return unit;
}

// Paints the columns whose u lies in [from, to). The upper end is left out, so neighbouring bands
// share no pixel: 0 to 0.25 covers x 0 to 15 of 64, and the next band starts at 16. Outside the
// band the shader samples the scene copy when copies is set and discards the pixel otherwise. Each
// Render also records what it was given, for the tests to compare.
class BandEffect final : public DS_ABObj {
 public:
  BandEffect(std::shared_ptr<Effect> effect, float from, float to, uint32_t argb, bool copies)
      : DS_ABObj(std::make_unique<TestDescription>(), NoUnit()), effect_(std::move(effect)), from_(from), to_(to), argb_(argb), copies_(copies) {}
  void Render(DS_2D_Light& layer) override {
    sawScene = layer.GetSceneTexture();
    sawPicture = layer.pictureTexture();
    // A surface that belongs to a texture has that texture as its container, so a null container
    // tells the back buffer from a scene target.
    drewIntoBackBuffer = layer.device()->GetRenderTarget(0)->Container() == nullptr;
    const float band[2] = {from_, to_};
    const float color[4] = {((argb_ >> 16) & 0xFF) / 255.0f, ((argb_ >> 8) & 0xFF) / 255.0f, (argb_ & 0xFF) / 255.0f,
                            1.0f};
    effect_->SetFloatArray("Band", band, 2);
    effect_->SetFloatArray("Color", color, 4);
    effect_->SetFloat("CopyRest", copies_ ? 1.0f : 0.0f);
    effect_->SetTexture("Background", layer.GetSceneTexture());
    layer.DrawMeshWithEffect(layer.GetScreenMesh(), *effect_);
  }
  void AdvanceTime(float) override {}
  bool NeedsSceneCopy() const override { return copies_; }
  // The recorded scene texture can be a render target, and a reference kept here would hold it
  // alive through a device reset.
  void ReleaseDeviceObjects() override { sawScene.reset(); }

  std::shared_ptr<Texture> sawScene, sawPicture;
  bool drewIntoBackBuffer = false;

 private:
  std::shared_ptr<Effect> effect_;
  float from_, to_;
  uint32_t argb_;
  bool copies_;
};

// Draws a colour into a render target of its own every frame, then that target's texture over
// the left half of the picture; keeps the target across frames as glow passes do.
class TargetEffect final : public DS_ABObj {
 public:
  explicit TargetEffect(std::shared_ptr<Effect> effect)
      : DS_ABObj(std::make_unique<TestDescription>(), NoUnit()), effect_(std::move(effect)) {}
  void Render(DS_2D_Light& layer) override {
    Device& device = *layer.device();
    auto target = targets.Get(device, 0, 16, 16);
    if (!target) return;
    // The current target has to be put back before drawing: it may be the back buffer or one of
    // the scene targets, and the quad below must land in the picture, not in the small target it
    // samples.
    auto saved = device.GetRenderTarget(0);
    device.SetRenderTarget(0, target->SurfaceLevel(0));
    device.Clear(gfx::clear::kTarget, 0xFF00FF00);
    device.SetRenderTarget(0, saved);
    // An empty band: no u is both at least 0 and below 0, so the shader falls through to
    // Background. That needs CopyRest above 0.5, which is not set here; it holds through the
    // shader's default of 1.0 or a copying BandEffect sharing the same effect object.
    const float band[2] = {0.0f, 0.0f};
    effect_->SetFloatArray("Band", band, 2);
    effect_->SetTexture("Background", target);
    Geometry left = TexQuad(device, 0, 0, static_cast<float>(layer.GetWidth()) / 2, static_cast<float>(layer.GetHeight()));
    layer.DrawMeshWithEffect(left, *effect_);
  }
  void AdvanceTime(float) override {}
  void ReleaseDeviceObjects() override { targets.Release(); }
  RenderTargetSet targets;

 private:
  std::shared_ptr<Effect> effect_;
};

std::vector<uint8_t> OneSlide(uint32_t argb) {
  Document document;
  auto slide = std::make_unique<DS_SlideContainer>();
  slide->showSeconds.Ref() = 100;
  // The same link is the slide's picture and the key of its image data, which is how the two find
  // each other after loading. A show time of 100 seconds keeps the slide on screen for all the
  // times the tests ask for.
  const FileLinkValue link{u"picture.png", 1};
  slide->layer->picture.value = link;
  ModuleFileData frame;
  frame.path = link.path;
  frame.data = gfx::EncodePng(std::vector<uint32_t>(kSize * kSize, argb), kSize, kSize, false);
  document.resources->imageFiles[link] = {frame};
  document.show->slides.push_back(std::move(slide));
  return SaveDocument(document);
}

// Plays a one-slide document through a real player, so the tests cover the frame's own handling of
// targets and resets. The player is selected and draws two frames at time 0 before it must be in
// the Playing phase; tests then put their effects into the loaded slide.
class SlideDrawing : public testing::Test {
 protected:
  void SetUp() override {
    params_.back_buffer_width = params_.back_buffer_height = kSize;
    std::string error;
    device_ = gfx::CreateHeadlessDevice(params_, &error);
    ASSERT_TRUE(device_) << error;
    player_ = std::make_unique<ScenePlayer>(*device_, OneSlide(kPicture), std::span<const uint8_t>{},
                                            ScenePlayer::Options{kStretch});
    player_->Select();
    player_->DrawFrame(0);
    player_->DrawFrame(0);
    ASSERT_EQ(player_->phase(), ScenePlayer::Phase::Playing) << player_->errorText();
    effect_ = gfx::CreateEffect(*device_, std::string(kBandEffect), &error);
    ASSERT_TRUE(effect_) << error;
  }
  SlidePlayer& Slide() { return player_->show()->slides().front(); }
  std::vector<uint32_t> Frame(float t) {
    player_->DrawFrame(t);
    std::vector<uint32_t> pixels;
    device_->ReadSurface(*device_->GetBackBuffer(), &pixels);
    for (uint32_t& p : pixels) p |= 0xFF000000;
    return pixels;
  }
  static constexpr uint32_t kPicture = 0xFF202020;
  gfx::PresentParams params_;
  std::unique_ptr<Device> device_;
  std::unique_ptr<ScenePlayer> player_;
  std::shared_ptr<Effect> effect_;
};

TEST_F(SlideDrawing, EachSceneCopySeesWhatTheOneBeforeDrewAndTheLastDrawsToTheBackBuffer) {
  // The slide's list takes ownership of these objects, so the raw pointers are for looking at them
  // afterwards and stay valid while the list holds them.
  auto first = new BandEffect(effect_, 0.0f, 0.25f, 0xFFFF0000, true);
  auto second = new BandEffect(effect_, 0.25f, 0.5f, 0xFF00FF00, true);
  auto plain = new BandEffect(effect_, 0.5f, 0.75f, 0xFFFFFF00, false);
  auto last = new BandEffect(effect_, 0.75f, 1.0f, 0xFF0000FF, true);
  // Drawn from the end of the list to its start.
  auto& effects = Slide().effects;
  effects.clear();
  effects.emplace_back(last);
  effects.emplace_back(plain);
  effects.emplace_back(second);
  effects.emplace_back(first);
  // The picture goes into one scene target, first copies it into the other with its red band,
  // second copies that back with green, plain adds yellow in place, and last copies the result to
  // the back buffer. The probes at 8, 24, 40 and 56 hit the middle of the four bands; a copy taken
  // from the wrong target would lose an earlier one.
  const auto pixels = Frame(1.0f);
  auto at = [&](int x) { return pixels[32 * kSize + x]; };
  EXPECT_EQ(at(8), 0xFFFF0000);
  EXPECT_EQ(at(24), 0xFF00FF00);
  EXPECT_EQ(at(40), 0xFFFFFF00);
  EXPECT_EQ(at(56), 0xFF0000FF);
  EXPECT_FALSE(first->drewIntoBackBuffer);
  EXPECT_FALSE(second->drewIntoBackBuffer);
  EXPECT_TRUE(last->drewIntoBackBuffer);
  EXPECT_NE(first->sawScene, first->sawPicture);  // a copy of the picture drawn so far
  EXPECT_NE(second->sawScene, first->sawScene);   // the other target of the pair
  EXPECT_EQ(plain->sawScene, plain->sawPicture);  // no copy asked: the plain picture
}

TEST_F(SlideDrawing, ADeviceResetWithGlowAndEffectTargetsAliveDrawsTheSameAfterwards) {
  auto* target = new TargetEffect(effect_);
  auto* copying = new BandEffect(effect_, 0.75f, 1.0f, 0xFF0000FF, true);
  auto& effects = Slide().effects;
  effects.clear();
  effects.emplace_back(copying);
  effects.emplace_back(target);
  ASSERT_NE(player_->document()->resources->GetGlowTargets(Guid{}), nullptr);
  const auto before = Frame(1.0f);
  EXPECT_EQ(before[32 * kSize + 8], 0xFF00FF00);
  EXPECT_EQ(before[32 * kSize + 40], kPicture);
  EXPECT_EQ(before[32 * kSize + 60], 0xFF0000FF);

  // Everything in the default pool has to be gone before Reset, so the player lets go first and
  // then the effect, which still holds the texture last set as Background. The count of 0 proves
  // it before the reset is tried. Restoring follows in the opposite sense, once the device is
  // back.
  device_->SimulateDeviceLoss(true);
  player_->ReleaseDeviceObjects();
  effect_->OnLostDevice();  // the test's own effect, as the resource table does for its effects
  EXPECT_EQ(device_->DefaultPoolObjects(), 0u);
  ASSERT_EQ(device_->Reset(params_), gfx::Result::Ok);
  device_->SimulateDeviceRegained();
  player_->Select();
  player_->RestoreDeviceObjects();
  effect_->OnResetDevice();
  // The times differ but the picture stands still, so all pixels must match. The effect's own
  // target was released for the reset, and one live target afterwards shows that drawing made it
  // anew.
  EXPECT_EQ(Frame(1.1f), before);
  EXPECT_EQ(target->targets.Live(), 1u);
  EXPECT_NE(player_->document()->resources->GetGlowTargets(Guid{})->Current(), nullptr);
}

// An active effect may change every frame; when it stops drawing, one more frame takes its
// pixels away, then the still picture is left alone.
TEST_F(SlideDrawing, ActiveEffectsDrawEveryFrameAndTheirEndIsShown) {
  auto* band = new BandEffect(effect_, 0.0f, 0.5f, 0xFFFF0000, false);
  // With the slide's other effects removed, the band alone decides whether a frame has to be
  // drawn.
  Slide().effects.clear();
  Slide().effects.emplace_back(band);
  EXPECT_TRUE(player_->DrawFrameIfChanged(1.0f, false));
  EXPECT_TRUE(player_->DrawFrameIfChanged(1.1f, false));
  band->SetActive(false);
  EXPECT_TRUE(player_->DrawFrameIfChanged(1.2f, false));
  std::vector<uint32_t> pixels;
  device_->ReadSurface(*device_->GetBackBuffer(), &pixels);
  EXPECT_EQ(pixels[32 * kSize + 8] | 0xFF000000, kPicture) << "the band is gone";
  EXPECT_FALSE(player_->DrawFrameIfChanged(1.3f, false));
}

// Many slides, half of them with an effect that needs a scene copy, played for many cycles:
// the device objects stop growing after the first cycle, no target is made before a slide
// needs one, and the unit never holds more than one pair of scene targets.
TEST(LongShow, DeviceObjectsStayFlatOverManySlides) {
  // Each slide takes 1 + 1 + 1 = 3 seconds, so a cycle of six is 18 seconds. The pictures have
  // keys and blue values of their own, which makes them separate resources instead of one shared
  // image.
  constexpr int kSlides = 6;
  Document document;
  for (int i = 0; i < kSlides; ++i) {
    auto slide = std::make_unique<DS_SlideContainer>();
    slide->fadeInSeconds.Ref() = 1;
    slide->showSeconds.Ref() = 1;
    slide->fadeOutSeconds.Ref() = 1;
    const FileLinkValue link{u"picture.png", i + 1};
    slide->layer->picture.value = link;
    ModuleFileData frame;
    frame.path = link.path;
    frame.data = gfx::EncodePng(std::vector<uint32_t>(kSize * kSize, 0xFF102030u + 0x10 * i), kSize, kSize, false);
    document.resources->imageFiles[link] = {frame};
    document.show->slides.push_back(std::move(slide));
  }
  gfx::PresentParams params;
  params.back_buffer_width = params.back_buffer_height = kSize;
  std::string error;
  auto device = gfx::CreateHeadlessDevice(params, &error);
  ASSERT_TRUE(device) << error;
  ScenePlayer player(*device, SaveDocument(document), {}, ScenePlayer::Options{kStretch});
  player.Select();
  player.DrawFrame(0);
  player.DrawFrame(0);
  ASSERT_EQ(player.phase(), ScenePlayer::Phase::Playing) << player.errorText();
  auto effect = gfx::CreateEffect(*device, std::string(kBandEffect), &error);
  ASSERT_TRUE(effect) << error;

  const uint32_t backBufferTargets = device->Live().renderTargets;  // the headless back buffer
  float t = 0.0f;
  auto play = [&](float seconds) {
    // t is captured by reference and keeps its value between calls, so each stretch continues
    // where the last one ended and the show's time never runs backwards.
    for (const float end = t + seconds; t < end; t += 0.1f) player.DrawFrame(t);
  };
  play(2.5f);  // the first slide, without effects
  EXPECT_EQ(device->Live().renderTargets, backBufferTargets) << "no scene target before a slide needs one";

  auto& slides = player.show()->slides();
  // Slides 1, 3 and 5 get a copying effect, so the show keeps switching between slides that need
  // scene targets and slides that do not, which is where targets could pile up.
  for (int i = 1; i < kSlides; i += 2)
    slides[i].effects.emplace_back(std::make_unique<BandEffect>(effect, 0.0f, 0.5f, 0xFFFF0000, true));
  const float cycle = 3.0f * kSlides;
  play(cycle);
  // The baseline is taken after a full cycle, when each slide has been shown with its effect. Five
  // more cycles, 90 seconds or about 900 frames, must then leave all the counts and byte totals
  // exactly as they are.
  const Device::LiveObjects first = device->Live();
  EXPECT_GT(first.renderTargets, backBufferTargets);
  EXPECT_LE(first.renderTargets, backBufferTargets + 2) << "one pair of scene targets for the unit";
  play(5 * cycle);
  const Device::LiveObjects later = device->Live();
  EXPECT_EQ(later.textures, first.textures);
  EXPECT_EQ(later.renderTargets, first.renderTargets);
  EXPECT_EQ(later.buffers, first.buffers);
  EXPECT_EQ(later.textureBytes, first.textureBytes);
  EXPECT_EQ(later.shadowBytes, first.shadowBytes);

  device->SimulateDeviceLoss(true);
  player.ReleaseDeviceObjects();
  effect->OnLostDevice();  // the test's own effect lets go of the scene texture it was given
  ASSERT_EQ(device->Reset(params), gfx::Result::Ok) << "no scene target left to stop a reset";
  EXPECT_EQ(device->Live().renderTargets, backBufferTargets);
}

}  // namespace
}  // namespace saverloom
