/*
 * Draws three kinds of water over a picture: a simulated rippling surface, a mirrored lake and an
 * underwater wobble. The ripple layer keeps a grid of heights and velocities, steps it at a fixed
 * pace of show time and uploads it as refracted vertices when it has changed; it must be
 * configured before drops or steps have an effect. The lake redraws the lower picture from a
 * mirrored copy shifted by a turning bump map, then tints it. The wobble hands the finished scene
 * copy to an embedded brush. The ripple layer leaves lighting on between draws, so its inherited
 * draws are wrapped to run unlit.
 */
#include "lights/water_lights.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "brushes/water_brushes.h"
#include "document/class_registry.h"
#include "media/resource_table.h"
#include "platform/gfx/device.h"
#include "params/param_fields.h"

namespace saverloom {

using gfx::Matrix;
using gfx::MatrixIdentity;
using gfx::Vec3;
using gfx::Vec3Dot;
using gfx::Vec3LengthSq;
using gfx::Vec3Normalize;

// ---- the water surface ----

namespace {

// The water vertex: position, normal, diffuse colour, texture coordinate (format 0x152).
struct WaterVertex {
  float x, y, z;
  float nx, ny, nz;
  uint32_t color;
  float u, v;
};
// 12 + 12 + 4 + 8 bytes. Padding would put the device's vertex format and the stride used for
// drawing out of step with what WriteVertices stores.
static_assert(sizeof(WaterVertex) == 36);

constexpr uint32_t kMostCells = 65536;  // 16-bit indices

// Clearing the lowest bit rounds down to an even number: 129 gives 128. Anything below 4,
// negatives included, gives 4.
uint32_t EvenAtLeast4(int64_t n) { return static_cast<uint32_t>(std::max<int64_t>(4, n & ~int64_t{1})); }

}  // namespace

// Built once, on the first call, and shared by all surfaces. The index stands for the cosine
// between normal and light; WriteVertices combines f0 and f1 with these two vectors to get the ray
// bent by a refractive index of 1.333.
const std::vector<WaterSurface::RefractionEntry>& WaterSurface::RefractionTable() {
  static const std::vector<RefractionEntry> table = [] {
    std::vector<RefractionEntry> t(256);
    for (int i = 0; i < 256; ++i) {
      // Dividing by 256 and not 255 keeps the cosine below 1. At exactly 1 both sines would be 0
      // and the quotients below would be 0 / 0.
      const float cosIn = static_cast<float>(i) / 256.0f;
      const float sinIn = std::sin(std::acos(cosIn));
      const float sinOut = sinIn / 1.333f;
      const float cosOut = std::cos(std::asin(sinOut));
      // The alpha falls with the cube as the light comes in more steeply: 253 at index 0, 31 at
      // 128 and 0 at 255. The colour bits stay 0.
      const uint32_t a = static_cast<uint32_t>(((255 - i) * (255 - i) * (255 - i)) >> 16) & 0xFF;
      t[i] = {(sinIn / sinOut) * cosOut - cosIn, -sinOut / sinIn, a << 24};
    }
    return t;
  }();
  return table;
}

// Covers the whole grid with one triangle strip that winds inwards ring by ring; n and m are the
// columns and rows still uncovered. A 4 x 4 grid takes 8 + 6 + 6 + 4 = 24 indices for the outer
// ring and 8 for the inner 2 x 2, together 32 or twice the cells. The values fit 16 bits as long
// as the grid keeps to kMostCells.
std::vector<uint16_t> WaterSurface::SpiralIndices(uint32_t columns, uint32_t rows) {
  const size_t cells = static_cast<size_t>(columns) * rows;
  std::vector<uint16_t> out;
  out.reserve(2 * cells);
  int64_t c = 0, r = 0, n = columns, m = rows;
  auto put = [&](int64_t row, int64_t column) {
    const int64_t index = row * columns + column;
    // A position outside the grid becomes index 0, so the strip cannot point past the vertex
    // buffer.
    out.push_back(index >= 0 && static_cast<size_t>(index) < cells ? static_cast<uint16_t>(index) : 0);
  };
  while (out.size() < 2 * cells) {
    const size_t before = out.size();
    if (n > 0) {
      for (int64_t i = 0; i < n; ++i, ++c) put(r, c), put(r + 1, c);
      // The loop leaves c one past the last column. Stepping back and down a row puts the next leg
      // at the corner; the later legs correct themselves likewise.
      c -= 1, r += 1;
    }
    if (m > 1) {
      for (int64_t i = 0; i < m - 1; ++i, ++r) put(r, c), put(r, c - 1);
      r -= 1, c -= 1;
    }
    if (n > 1) {
      for (int64_t i = 0; i < n - 1; ++i, --c) put(r, c), put(r - 1, c);
      c += 1, r -= 1;
    }
    if (m > 2) {
      for (int64_t i = 0; i < m - 2; ++i, --r) put(r, c), put(r, c + 1);
    }
    m -= 2, n -= 2, r += 1, c += 1;
    if (out.size() == before) break;  // the spiral has closed; nothing more to wind
  }
  // DrawWater draws a fixed number of triangles, so the list must be exactly twice the cells long.
  // Repeating the last index only adds triangles without area.
  out.resize(2 * cells, out.empty() ? 0 : out.back());
  return out;
}

void WaterSurface::GridSize(float aspect, unsigned int gridDepthScale, unsigned int gridResolution, uint32_t* columns,
                            uint32_t* rows) {
  // The surface is 30 deep and as wide as the picture's height / width ratio asks. With 0.5625 and
  // both settings at 0 it is 53.3 wide and gets 128 columns and 72 rows, which makes the cells
  // square.
  const float width = 30.0f / aspect, depth = 30.0f;
  const float cf = 1.0f + 0.01f * static_cast<float>(gridDepthScale);
  const float rf = 1.0f + 0.01f * static_cast<float>(gridResolution);
  // The caps are applied before the conversion to integers, so huge settings cannot overflow it.
  const auto e = static_cast<int64_t>(std::min(rf * 128.0f, 65536.0f));
  const double wanted = static_cast<double>(e) * (depth / width) * cf;
  *columns = EvenAtLeast4(e);
  *rows = EvenAtLeast4(static_cast<int64_t>(std::min(wanted, 16384.0)));
  // Only the columns give way: 512 x 288 would be 147456 cells, so it becomes 226 x 288 = 65088.
  // Rows stop at 16384, which still leaves room for the 4 columns EvenAtLeast4 insists on. The
  // product is taken in 64 bits because it could overflow 32.
  if (static_cast<uint64_t>(*columns) * *rows > kMostCells) *columns = EvenAtLeast4(kMostCells / *rows);
}

// The grid is emptied first, so proportions that are zero, negative or not finite leave a surface
// of no cells, on which dropping and iterating do nothing. Otherwise the water starts flat and at
// rest.
void WaterSurface::Configure(float aspect, unsigned int gridDepthScale, unsigned int gridResolution) {
  columns_ = rows_ = 0;
  heights_.clear();
  velocities_.clear();
  if (!(aspect > 0.0f) || !std::isfinite(aspect) || !std::isfinite(30.0f / aspect)) return;  // no picture proportions
  width_ = 30.0f / aspect;
  depth_ = 30.0f;
  GridSize(aspect, gridDepthScale, gridResolution, &columns_, &rows_);
  heights_.assign(cellCount(), 0.0f);
  velocities_.assign(cellCount(), 0.0f);
}

void WaterSurface::Drop(LocalRandom& random) {
  if (columns_ < 3 || rows_ < 3) return;
  // Picks an inner cell, since the border is held flat: 128 columns give 1..126. Below 3 columns
  // or rows the remainder would have no valid divisor. Column before row is part of the replay:
  // swapping the two draws would move every drop.
  const uint32_t x = static_cast<uint32_t>(random.Next()) % (columns_ - 2) + 1;
  const uint32_t y = static_cast<uint32_t>(random.Next()) % (rows_ - 2) + 1;
  Drop(y, x);
}

// Takes the row first, then the column. The push is spread over 3 x 3 cells with weights of 1/4,
// four times 1/8 and four times 1/16, so it adds up to dropStrength. Only velocities change here;
// the heights follow in the next iteration.
void WaterSurface::Drop(uint32_t y, uint32_t x) {
  if (y < 1 || x < 1 || y + 1 >= rows_ || x + 1 >= columns_) return;
  auto v = [&](uint32_t r, uint32_t c) -> float& { return velocities_[r * columns_ + c]; };
  v(y, x) -= dropStrength * 0.25f;
  for (auto [dy, dx] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) v(y + dy, x + dx) -= dropStrength * 0.125f;
  for (auto [dy, dx] : {std::pair{-1, -1}, {-1, 1}, {1, -1}, {1, 1}}) v(y + dy, x + dx) -= dropStrength * 0.0625f;
}

// One step of a damped wave. The first loop works out velocities from the heights as they stand,
// and the inner heights move only in the second; moving them at once would mix old and new
// neighbours.
void WaterSurface::Iterate() {
  if (cellCount() == 0) return;
  double sum = 0.0;
  const uint32_t n = columns_;
  for (uint32_t r = 0; r < rows_; ++r) {
    for (uint32_t c = 0; c < n; ++c) {
      const size_t i = static_cast<size_t>(r) * n + c;
      float a = 0.0f;
      if (r == 0 || c == 0 || r + 1 == rows_ || c + 1 == n) {
        heights_[i] = velocities_[i] = 0.0f;
      } else {
        const float* h = heights_.data();
        // The weights, four times 1/12 for the diagonals and four times 1/6 for the straight
        // neighbours, add up to 1, so level water gets no push.
        a = (h[i - n - 1] + h[i - n + 1] + h[i + n - 1] + h[i + n + 1]) * 0.083333336f +
            (h[i - n] + h[i + n] + h[i - 1] + h[i + 1]) * 0.16666667f;
      }
      // A cell is pulled a quarter of the way to its neighbours' average, while damping, kept
      // below 1, lets older motion die away.
      velocities_[i] = (a - heights_[i]) * 0.25f + velocities_[i] * damping;
      sum += heights_[i] + velocities_[i];
    }
  }
  // Taking the mean off keeps the surface from drifting up or down as drops push it; at speed 1
  // the heights then average 0. The sum is a double because it may run over 65536 cells.
  const float mean = static_cast<float>(sum / cellCount());
  for (size_t i = 0; i < heights_.size(); ++i) heights_[i] += velocities_[i] * speed - mean;
}

// The buffer must have room for one vertex a cell, in row order, as SpiralIndices numbers them.
void WaterSurface::WriteVertices(void* out) const {
  const auto& table = RefractionTable();
  auto* v = static_cast<WaterVertex*>(out);
  const Vec3 light{0.0f, 120.0f, 0.0f};
  // At full refraction the picture is shrunk to 0.95 about its centre; at 0 it is neither shrunk
  // nor bent, and the texture coordinates run plainly from 0 to 1.
  const float shrink = 1.0f - 0.05f * refraction;
  const float dz = depth_ / static_cast<float>(rows_ - 1), dx = width_ / static_cast<float>(columns_ - 1);
  // Neighbours wrap round to the opposite side, so border vertices need no case of their own.
  // Adding the size first keeps -1 from giving a negative remainder.
  auto h = [&](int64_t r, int64_t c) {
    r = (r + rows_) % rows_;
    c = (c + columns_) % columns_;
    return heights_[static_cast<size_t>(r) * columns_ + static_cast<size_t>(c)];
  };
  for (uint32_t r = 0; r < rows_; ++r) {
    const float z = -depth_ * 0.5f + static_cast<float>(r) * dz;
    for (uint32_t c = 0; c < columns_; ++c) {
      const float x = -width_ * 0.5f + static_cast<float>(c) * dx;
      const float y = h(r, c);
      const int64_t ri = r, ci = c;
      // The slope across a vertex is the difference of three heights on either side, which smooths
      // the normal. Level water cancels out and gives (0, 1, 0).
      const float left = h(ri - 1, ci - 1) + h(ri, ci - 1) + h(ri + 1, ci - 1);
      const float right = h(ri - 1, ci + 1) + h(ri, ci + 1) + h(ri + 1, ci + 1);
      const float up = h(ri - 1, ci - 1) + h(ri - 1, ci) + h(ri - 1, ci + 1);
      const float down = h(ri + 1, ci - 1) + h(ri + 1, ci) + h(ri + 1, ci + 1);
      const Vec3 n = Vec3Normalize({left - right, 1.0f, up - down});
      const Vec3 l = Vec3Normalize(light - Vec3{x, y, z});
      // Turns the cosine into a table index. A normal facing away from the light gives a negative
      // product and is held at entry 0.
      const auto k = static_cast<size_t>(std::clamp(std::lround(255.0f * Vec3Dot(n, l)), 0L, 255L));
      const RefractionEntry& e = table[k];
      // The direction of the ray after it enters the water. With normal and light both straight up
      // it comes out close to (0, -1, 0), straight down.
      const Vec3 d = (n * e.f0 + l) * e.f1;
      const Vec3 p{x, y - 20.0f, z};
      // Solves for the distance at which the ray meets a sphere of radius 35 (1225 is its square)
      // centred 20 above the still surface. For still water in the middle b is 40 and disc 1600 +
      // 3300 = 4900, so s = (70 - 40) / 2 = 15 at full refraction.
      const float b = 2.0f * Vec3Dot(d, p);
      const float disc = b * b - 4.0f * (Vec3LengthSq(p) - 1225.0f);
      // A vertex whose ray misses the sphere (wide pictures' corners) is not bent.
      const float s = disc >= 0.0f ? (std::sqrt(disc) - b) * 0.5f * refraction : 0.0f;
      WaterVertex& out = v[static_cast<size_t>(r) * columns_ + c];
      out = {x, y, z, n.x, n.y, n.z, e.color,
             shrink * ((x + d.x * s) / width_) + 0.5f, shrink * ((z + d.z * s) / depth_) + 0.5f};
    }
  }
}

// ---- the water ring layer ----

float DS_WaterRingLight::DampingFactor(unsigned int value) {
  // Two straight pieces that meet at 50: 0 gives 0.9, 50 gives 0.99 and 100 gives 0.999. The upper
  // half is finer because small changes near 1 greatly lengthen the life of a ripple.
  const float v = static_cast<float>(value);
  if (value < 50) return 0.9f + v * 0.09f * 0.02f;
  return 0.99f + (v - 50.0f) * 0.009f * 0.02f;
}

void DS_WaterRingLight::VisitFields(Archive& archive, uint32_t version) {
  // Version 1 documents hold only the scene mode and the base's fields, so the water settings keep
  // their values.
  if (version > 1) {
    Direct(archive, "waveSpeed", waveSpeed);
    Direct(archive, "gridDepthScale", gridDepthScale);
    Direct(archive, "gridResolution", gridResolution);
    Direct(archive, "dropStrength", dropStrength);
    Direct(archive, "damping", damping);
    Direct(archive, "refraction", refraction);
    ReadSet(archive, "dropRate", dropRate);
    ReadSet(archive, "specularLevel", specularLevel);
    ReadSet(archive, "specularPower", specularPower);
  }
  Direct(archive, "sceneMode", sceneMode);
  VisitBase<DS_2D_Light>(archive, *this);
}

// Starts still water with one drop and makes buffers for its grid. The wave settings are read here
// and not at each step, so a changed value takes effect at the next restart.
void DS_WaterRingLight::RestartWater() {
  surface_.speed = 1.0f + 0.02f * static_cast<float>(waveSpeed.Get());
  // A setting of 0 still gives a drop of 0.1, and 100 gives 0.8.
  surface_.dropStrength = 0.01f * static_cast<float>(dropStrength.Get()) * 0.7f + 0.1f;
  surface_.damping = DampingFactor(damping.Get());
  surface_.refraction = 0.01f * static_cast<float>(refraction.Get());
  // A layer without width passes 0, which Configure answers with an empty grid; no buffers are
  // made then.
  const float aspect = width > 0 ? static_cast<float>(height) / static_cast<float>(width) : 0.0f;
  surface_.Configure(aspect, gridDepthScale.Get(), gridResolution.Get());
  // A fresh generator before the first drop makes every run of the slide show the same rings.
  random_ = LocalRandom{};
  surface_.Drop(random_);
  stepsDone_ = 0;
  lastTime_ = 0.0f;
  lastDropTime = 0.0f;
  vertices_.reset();
  indices_.reset();
  verticesStale_ = true;
  gfx::Device* dev = device();
  const uint32_t cells = surface_.cellCount();
  if (!dev || cells == 0) return;
  indices_ = dev->CreateIndexBuffer(2 * cells * sizeof(uint16_t), gfx::usage::kWriteOnly, gfx::Pool::Default);
  vertices_ = dev->CreateVertexBuffer(cells * sizeof(WaterVertex), gfx::usage::kDynamic | gfx::usage::kWriteOnly,
                                      gfx::fvf::kPositionNormalColorTex, gfx::Pool::Default);
  // The buffers exist together or not at all.
  if (!indices_ || !vertices_) {
    indices_.reset();
    vertices_.reset();
    return;
  }
  const std::vector<uint16_t> spiral = WaterSurface::SpiralIndices(surface_.columns(), surface_.rows());
  if (void* data = indices_->Lock()) {
    std::memcpy(data, spiral.data(), spiral.size() * sizeof(uint16_t));
    indices_->Unlock();
  }
}

void DS_WaterRingLight::AcquireResources() {
  DS_2D_Light::AcquireResources();
  // Builds the shared table now, so that the first frame does not have to.
  WaterSurface::RefractionTable();
  RestartWater();
}

// The black diffuse material means the light adds no shading of its own, only highlights on top of
// the texture. This light is separate from the point above the water that WriteVertices uses for
// bending.
void DS_WaterRingLight::SetWaterStates() {
  using namespace gfx;
  Device* dev = device();
  if (!dev) return;
  Light light;
  light.type = LightType::Directional;
  light.diffuse = {1, 1, 1, 1};
  light.specular = {1, 1, 1, 0};
  light.direction[0] = 0.5f;
  light.direction[1] = -1.0f;
  light.direction[2] = 1.0f;
  dev->SetLight(0, light);
  dev->LightEnable(0, true);
  Material material;
  material.diffuse = {0, 0, 0, 1};
  const float s = specularLevel.Mapped();
  material.specular = {s, s, s, 0};
  material.power = specularPower.Mapped();
  dev->SetMaterial(material);
}

void DS_WaterRingLight::PrepareDevice() {
  using namespace gfx;
  // The scene targets (and the resource table's device objects) as every layer has them; the
  // water's own states replace the layer's.
  DS_2D_Light::PrepareDevice();
  Device* dev = device();
  if (!dev) return;
  dev->SetRenderState(RenderState::SrcBlend, static_cast<uint32_t>(Blend::SrcAlpha));
  dev->SetRenderState(RenderState::DestBlend, static_cast<uint32_t>(Blend::InvSrcAlpha));
  SetWaterStates();
  dev->SetTransform(TransformSlot::World, MatrixIdentity());
  dev->SetRenderState(RenderState::ZFunc, static_cast<uint32_t>(Compare::LessEqual));
  dev->SetRenderState(RenderState::CullMode, static_cast<uint32_t>(Cull::None));
  dev->SetRenderState(RenderState::ShadeMode, static_cast<uint32_t>(Shade::Gouraud));
  // Both stages are left off; DrawWater and DrawPicture switch stage 0 on when they need it.
  for (uint32_t stage = 0; stage < 2; ++stage) {
    dev->SetTextureStageState(stage, StageState::ColorOp, static_cast<uint32_t>(TextureOp::Disable));
    dev->SetTextureStageState(stage, StageState::AlphaOp, static_cast<uint32_t>(TextureOp::Disable));
    dev->SetTextureStageState(stage, StageState::ColorArg1, arg::kTexture);
    dev->SetTextureStageState(stage, StageState::ColorArg2, arg::kCurrent);
    dev->SetTextureStageState(stage, StageState::AlphaArg1, arg::kTexture);
    dev->SetTextureStageState(stage, StageState::AlphaArg2, arg::kCurrent);
    dev->SetTextureStageState(stage, StageState::TexCoordIndex, 0);
  }
  dev->SetRenderState(RenderState::ZEnable, 0);
  dev->SetRenderState(RenderState::Lighting, 1);
  dev->SetRenderState(RenderState::SpecularEnable, 1);
  dev->SetSamplerState(0, SamplerState::MinFilter, static_cast<uint32_t>(Filter::Linear));
  dev->SetSamplerState(0, SamplerState::MagFilter, static_cast<uint32_t>(Filter::Linear));
  // Bent texture coordinates can leave 0..1, and mirroring carries the picture on there without a
  // seam.
  dev->SetSamplerState(0, SamplerState::AddressU, static_cast<uint32_t>(Address::Mirror));
  dev->SetSamplerState(0, SamplerState::AddressV, static_cast<uint32_t>(Address::Mirror));
  RestartWater();  // a reset restarts the water
  SetTargetSize(targetWidth, targetHeight);
}

// The default-pool buffers go along with the targets. PrepareDevice makes new ones through
// RestartWater.
void DS_WaterRingLight::ReleaseTargets() {
  DS_2D_Light::ReleaseTargets();
  vertices_.reset();
  indices_.reset();
}

// A size set while redirected is passed on but not remembered, so later calls can return to the
// real target's size. An empty size is remembered but not passed on.
void DS_WaterRingLight::SetTargetSize(int w, int h) {
  if (!redirected) {
    targetWidth = w;
    targetHeight = h;
  }
  if (w == 0 || h == 0) return;
  DS_2D_Light::SetTargetSize(w, h);
}

void DS_WaterRingLight::SetPlacement(int mode) {
  DS_2D_Light::SetPlacement(mode);
  SetTargetSize(targetWidth, targetHeight);
}

void DS_WaterRingLight::AdvanceCamera(float t) {
  DS_2D_Light::AdvanceCamera(t);
  if (t < lastTime_) {  // the slide started again: still water, one drop
    // The vertex and index buffers are kept, which relies on the grid settings still giving the
    // size RestartWater built them for.
    surface_.Configure(surface_.columns() ? static_cast<float>(height) / static_cast<float>(std::max(1u, width)) : 0.0f,
                       gridDepthScale.Get(), gridResolution.Get());
    random_ = LocalRandom{};
    surface_.Drop(random_);
    stepsDone_ = 0;
    lastDropTime = 0.0f;
    verticesStale_ = true;
  }
  lastTime_ = t;
  // Fixed steps of show time: drops at the step's time, then four iterations.
  constexpr int64_t kMostStepsAFrame = 2000;  // a minute: older ripples have long died away
  const auto due = static_cast<int64_t>(std::floor(std::max(0.0f, t) / kStepSeconds + 1e-3f));
  // A long jump forward runs only the last 2000 steps; the steps before them are counted as done.
  if (due - stepsDone_ > kMostStepsAFrame) stepsDone_ = due - kMostStepsAFrame;
  const float rate = dropRate.Mapped();
  for (; stepsDone_ < due; ++stepsDone_) {
    const float stepTime = static_cast<float>(stepsDone_ + 1) * kStepSeconds;
    // The rate is in drops a second: at 2, a drop falls in the first step more than 0.5 s after
    // the last one. A step makes one drop at most, and a rate of 0 leaves just the opening drop.
    if (rate > 0.0f && stepTime - lastDropTime > 1.0f / rate) {
      surface_.Drop(random_);
      lastDropTime = stepTime;
    }
    for (int i = 0; i < 4; ++i) surface_.Iterate();
    verticesStale_ = true;
  }
}

// Uploads only after a step or a restart, so frames between two steps reuse the buffer. The flag
// is cleared only once the lock has succeeded; otherwise the next draw tries again. Discarding is
// fine because all vertices are rewritten.
void DS_WaterRingLight::UpdateVertices() {
  if (!verticesStale_ || !vertices_) return;
  if (void* data = vertices_->Lock(gfx::lock::kDiscard)) {
    surface_.WriteVertices(data);
    vertices_->Unlock();
    verticesStale_ = false;
  }
}

void DS_WaterRingLight::DrawWater(const std::shared_ptr<gfx::Texture>& texture) {
  using namespace gfx;
  Device* dev = device();
  if (!dev) return;
  UpdateVertices();
  const RenderContext& c = context();
  // Set before the test for water, so that whatever is drawn next finds the layer's transforms
  // even when there is no surface to draw.
  dev->SetTransform(TransformSlot::View, c.view);
  dev->SetTransform(TransformSlot::Projection, c.projection);
  SetWorld(MatrixIdentity());
  if (!vertices_ || !indices_ || surface_.cellCount() == 0) return;
  SetWaterStates();
  dev->SetRenderState(RenderState::Lighting, 1);
  dev->SetRenderState(RenderState::SpecularEnable, 1);
  // The surface is opaque: it replaces the target's pixels with the texture's colour plus the
  // highlight.
  dev->SetRenderState(RenderState::AlphaBlendEnable, 0);
  dev->SetTextureStageState(0, StageState::ColorOp, static_cast<uint32_t>(TextureOp::SelectArg1));
  dev->SetTextureStageState(0, StageState::ColorArg1, arg::kTexture);
  dev->SetTextureStageState(0, StageState::ColorArg2, arg::kCurrent);
  dev->SetTextureStageState(0, StageState::AlphaOp, static_cast<uint32_t>(TextureOp::SelectArg1));
  dev->SetTextureStageState(0, StageState::AlphaArg1, arg::kTexture);
  dev->SetTextureStageState(0, StageState::AlphaArg2, arg::kCurrent);
  dev->SetTextureStageState(1, StageState::ColorOp, static_cast<uint32_t>(TextureOp::Disable));
  // Lit from a camera 120 units above the water looking straight down, the picture's top
  // (v = 0, z = -depth / 2) up the screen; the projection then lays the surface onto the
  // picture's place (layer units through the camera, placement and fit, into the target).
  const float w = surface_.width(), d = surface_.depth();
  const Matrix view = MatrixLookAtLH({0.0f, 120.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f});
  const float lw = static_cast<float>(width), lh = static_cast<float>(height);
  // View space of a left-handed camera looking down with -z up the screen: x is the water's
  // -x and y its -z, depth 120 - height.
  const Matrix toLayer = gfx::MatrixScaling(-lw / w, -lh / d, 1.0f) * gfx::MatrixTranslation(lw * 0.5f, lh * 0.5f, -120.0f);
  dev->SetTransform(TransformSlot::World, MatrixIdentity());
  dev->SetTransform(TransformSlot::View, view);
  // Applied from left to right: onto the layer, then through its usual transforms. The water's x =
  // -w / 2 is w / 2 in the view, and scaling and moving it gives 0, the layer's left edge; z = -d
  // / 2 likewise ends at the top. Keeping the layer's camera out of the view slot leaves the
  // highlights as seen from above the water.
  dev->SetTransform(TransformSlot::Projection, toLayer * c.World(MatrixIdentity()) * c.view * c.projection);
  dev->SetTexture(0, texture);
  dev->SetFvf(fvf::kPositionNormalColorTex);
  dev->SetStreamSource(vertices_, 0, sizeof(WaterVertex));
  dev->SetIndices(indices_);
  const uint32_t cells = surface_.cellCount();
  // A strip of 2 * cells indices has two triangles fewer than indices: a 4 x 4 grid draws 30 from
  // 32.
  dev->DrawIndexedPrimitive(PrimitiveType::TriangleStrip, 0, 0, cells, 0, 2 * cells - 2);
  // Back to the layer's transforms for whatever draws next.
  dev->SetTransform(TransformSlot::View, c.view);
  dev->SetTransform(TransformSlot::Projection, c.projection);
  SetWorld(MatrixIdentity());
}

// In scene mode 1 the picture goes into the scene copy without water, and DrawBorders lays the
// water over the whole scene later. In the other modes the picture itself is the water's texture.
void DS_WaterRingLight::DrawPicture(bool keepTarget) {
  if (sceneMode.Get() == 1) {
    // The picture as the plain layer draws it (the water's own states leave stage 0 off).
    if (gfx::Device* dev = device()) {
      dev->SetTextureStageState(0, gfx::StageState::ColorOp, static_cast<uint32_t>(gfx::TextureOp::SelectArg1));
      dev->SetTextureStageState(0, gfx::StageState::ColorArg1, gfx::arg::kTexture);
    }
    Unlit([&] { DS_2D_Light::DrawPicture(false); });
    return;
  }
  if (gfx::Device* dev = device(); dev && !keepTarget) dev->Clear(gfx::clear::kTarget, 0xFF000000);
  DrawWater(pictureTexture());
}

// Scene mode 1 ends the copy here and draws it through the water, before the borders, so the
// borders stay unrippled. With keepTarget the borders are left out.
void DS_WaterRingLight::DrawBorders(bool keepTarget) {
  if (sceneMode.Get() == 1) {
    context().SetupPlacement(static_cast<float>(targetWidth), static_cast<float>(targetHeight), copyPlacement, false);
    const std::shared_ptr<gfx::Texture> scene = DS_2D_Light::EndSceneCopy(true);
    DrawWater(scene);
  }
  if (!keepTarget) Unlit([&] { DS_2D_Light::DrawBorders(false); });
}

// Outside scene mode 1 the copy is taken under placement 0, and EndSceneCopy sets placement 1
// again, so the two calls belong together. The size is applied again after each change.
void DS_WaterRingLight::BeginSceneCopy() {
  DS_2D_Light::BeginSceneCopy();
  if (sceneMode.Get() != 1) {
    DS_2D_Light::SetPlacement(0);
    SetTargetSize(targetWidth, targetHeight);
  }
}

std::shared_ptr<gfx::Texture> DS_WaterRingLight::EndSceneCopy(bool clear) {
  if (sceneMode.Get() != 1) {
    DS_2D_Light::SetPlacement(1);
    SetTargetSize(targetWidth, targetHeight);
  }
  return DS_2D_Light::EndSceneCopy(clear);
}

// Runs a draw with lighting off and then switches it on, whatever it was before, because on is
// this layer's resting state. The draw runs even without a device.
template <class Draw>
void DS_WaterRingLight::Unlit(Draw&& draw) {
  gfx::Device* dev = device();
  if (dev) dev->SetRenderState(gfx::RenderState::Lighting, 0);
  draw();
  if (dev) dev->SetRenderState(gfx::RenderState::Lighting, 1);
}

// This and the next three draws would otherwise be lit with the water's light and black diffuse
// material.
void DS_WaterRingLight::DrawGeometry(const Geometry& geometry, gfx::Effect* effect, uint32_t primitives) {
  Unlit([&] { DS_2D_Light::DrawGeometry(geometry, effect, primitives); });
}
void DS_WaterRingLight::DrawModel(const ModelDrawList& model) {
  Unlit([&] { DS_2D_Light::DrawModel(model); });
}
void DS_WaterRingLight::DrawModelTwoSided(const ModelDrawList& model) {
  Unlit([&] { DS_2D_Light::DrawModelTwoSided(model); });
}
void DS_WaterRingLight::DrawSpriteArray(const SpriteBatch& sprites) {
  Unlit([&] { DS_2D_Light::DrawSpriteArray(sprites); });
}

void DS_WaterRingLight::DrawFadeQuad(const FadeOverlay* overlay) {
  DS_2D_Light::DrawFadeQuad(overlay);
  // The water layer rests with blending off, so it is switched off again after the fade.
  if (gfx::Device* dev = device()) dev->SetRenderState(gfx::RenderState::AlphaBlendEnable, 0);
}

void DS_WaterRingLight::DrawUnitOverlay(const UnitOverlay& overlay) {
  gfx::Device* dev = device();
  // PrepareDevice leaves stage 0 disabled, so its colour operation is switched on before the base
  // draws the overlay.
  if (dev) dev->SetTextureStageState(0, gfx::StageState::ColorOp, static_cast<uint32_t>(gfx::TextureOp::SelectArg1));
  DS_2D_Light::DrawUnitOverlay(overlay);
  if (dev) {
    dev->SetRenderState(gfx::RenderState::ZEnable, 0);
    dev->SetRenderState(gfx::RenderState::AlphaBlendEnable, 0);
  }
}

// A new lake gets an id of its own, under which AcquireResources looks up the bump texture;
// loading a document puts the stored id in its place.
FakeLake2D::FakeLake2D() : maskId(NewRandomGuid()) {}

void FakeLake2D::VisitFields(Archive& archive, uint32_t version) {
  if (version > 1) {
    ReadSet(archive, "waveScale", waveScale);
    ReadSet(archive, "waveSpeed", waveSpeed);
    ReadSet(archive, "horizon", horizon);
    ReadSet(archive, "bumpMix", bumpMix);
    ReadSet(archive, "nearTint", nearTint);
    ReadSet(archive, "tintFade", tintFade);
    Direct(archive, "normalAmplitude", normalAmplitude);
    Direct(archive, "hazeHeight", hazeHeight);
    Direct(archive, "reflectionSizeShift", reflectionSizeShift);
    Direct(archive, "waterColour", waterColour);
  }
  archive.Value("maskId", maskId);
  archive.Value("identityText", identityText);
  archive.Value("identityFlag", identityFlag);
  VisitBase<DS_2D_Light>(archive, *this);
}

// Doubles with each shift, from 128 to 2048: 2 gives 512. Values outside 0..4 count as the nearest
// end.
uint32_t FakeLake2D::ReflectionSize(int shift) { return 128u << std::clamp(shift, 0, 4); }

// Depends on the layer's size as well as the settings, so it has to run again whenever the picture
// changes.
void FakeLake2D::BuildGeometry() {
  // The lake's share of the height, held to the picture's lower half (the mirror needs as much
  // picture above the horizon as there is lake below it).
  const float x = std::clamp(horizon.Mapped(), 0.0f, 0.5f);
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const float top = (1.0f - x) * h;
  // The first texture pair runs from 0.01 to s over the bump map, so a larger scale fits more
  // waves into the lake. The second pair holds the mirrored picture.
  const float s = waveScale.Mapped();
  // Horizon-left, bottom-left, bottom-right; horizon-left, bottom-right, horizon-right. A point
  // s below the horizon shows the picture s above it.
  const LakeVertex hl{0, top, 0, 0.01f, 0.01f, 0, 1 - x}, hr{w, top, 0, s, 0.01f, 1, 1 - x};
  const LakeVertex bl{0, h, 0, 0.01f, s, 0, 1 - 2 * x}, br{w, h, 0, s, s, 1, 1 - 2 * x};
  lakeMesh_ = {hl, bl, br, hl, br, hr};
  // The stored colour has red in its low byte, the vertices in the third: 0x804020 becomes
  // 0x204080.
  const uint32_t rgb = ((waterColour.Get() & 0xFF) << 16) | (waterColour.Get() & 0xFF00) | ((waterColour.Get() >> 16) & 0xFF);
  auto alpha = [](float opacity) { return static_cast<uint32_t>(std::clamp(opacity, 0.0f, 1.0f) * 255.0f) << 24; };
  const float nearOpacity = nearTint.Mapped();
  // A near opacity of 0.8 with a fade of 0.5 leaves 0.4 at the horizon.
  const float horizonOpacity = nearOpacity * (1.0f - tintFade.Mapped());
  // Strip order: left-bottom, left-top, right-bottom, right-top.
  tintQuad_ = {ColorVertex{0, h, 0, alpha(nearOpacity) | rgb}, ColorVertex{0, top, 0, alpha(horizonOpacity) | rgb},
               ColorVertex{w, h, 0, alpha(nearOpacity) | rgb}, ColorVertex{w, top, 0, alpha(horizonOpacity) | rgb}};
  const float hazeTop = top - static_cast<float>(hazeHeight.Get());
  // The haze starts with the tint's opacity at the horizon, so the two meet without a step, and
  // fades to nothing at its top.
  hazeQuad_ = {ColorVertex{0, top, 0, alpha(horizonOpacity) | rgb}, ColorVertex{0, hazeTop, 0, rgb},
               ColorVertex{w, top, 0, alpha(horizonOpacity) | rgb}, ColorVertex{w, hazeTop, 0, rgb}};
}

void FakeLake2D::BuildReflection() {
  reflection_.reset();
  gfx::Device* dev = device();
  const std::shared_ptr<gfx::Texture>& picture = pictureTexture();
  if (!dev || !picture) return;
  // The whole picture is squeezed into a square. That does no harm to the mirror, whose
  // coordinates are shares of the picture and not pixels.
  const uint32_t side = ReflectionSize(reflectionSizeShift.Get());
  reflection_ = dev->CreateTexture(side, side, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed);
  if (reflection_ && dev->CopySurface(*reflection_->SurfaceLevel(0), *picture->SurfaceLevel(0)) != gfx::Result::Ok) {
    reflection_.reset();
  }
}

void FakeLake2D::AcquireResources() {
  DS_2D_Light::AcquireResources();
  BuildGeometry();
  BuildReflection();
  // The bump texture is looked up again only when flagged or still absent, so an earlier failure
  // is retried at the next call.
  if (rebuild || !bump_) {
    DS_DocResManager* table = resources();
    bump_ = table ? table->GetBrushTexture(maskId) : nullptr;
    rebuild = false;
  }
}

void FakeLake2D::OnPictureChanged() {
  DS_2D_Light::OnPictureChanged();
  BuildReflection();
  BuildGeometry();
}

void FakeLake2D::PrepareDevice() {
  using namespace gfx;
  DS_2D_Light::PrepareDevice();  // the scene targets; the lake's states follow
  Device* dev = device();
  if (!dev) return;
  dev->SetRenderState(RenderState::ZEnable, 0);
  dev->SetRenderState(RenderState::ZWriteEnable, 0);
  dev->SetRenderState(RenderState::CullMode, static_cast<uint32_t>(Cull::None));
  dev->SetTransform(TransformSlot::World, MatrixIdentity());
  dev->SetRenderState(RenderState::Lighting, 0);
  dev->SetRenderState(RenderState::Ambient, 0xFFFFFFFF);
  dev->SetRenderState(RenderState::DitherEnable, 1);
  dev->SetRenderState(RenderState::SpecularEnable, 0);
  // Mirroring covers reflection coordinates that the bump map pushes past the picture's edge.
  // SetBumpStates clamps sampler 0 for the bump map, and DrawPicture puts it back.
  for (uint32_t sampler = 0; sampler < 2; ++sampler) {
    dev->SetSamplerState(sampler, SamplerState::MinFilter, static_cast<uint32_t>(Filter::Linear));
    dev->SetSamplerState(sampler, SamplerState::MagFilter, static_cast<uint32_t>(Filter::Linear));
    dev->SetSamplerState(sampler, SamplerState::AddressU, static_cast<uint32_t>(Address::Mirror));
    dev->SetSamplerState(sampler, SamplerState::AddressV, static_cast<uint32_t>(Address::Mirror));
  }
  dev->SetRenderState(RenderState::SrcBlend, static_cast<uint32_t>(Blend::SrcAlpha));
  dev->SetRenderState(RenderState::DestBlend, static_cast<uint32_t>(Blend::InvSrcAlpha));
  // Back to the picture's stage states; the bump states are set for each lake draw.
  dev->SetTextureStageState(0, StageState::TexCoordIndex, 0);
  dev->SetTextureStageState(1, StageState::TexCoordIndex, 1);
  dev->SetTextureStageState(0, StageState::ColorOp, static_cast<uint32_t>(TextureOp::Modulate));
  dev->SetTextureStageState(0, StageState::ColorArg1, arg::kTexture);
  dev->SetTextureStageState(0, StageState::ColorArg2, arg::kDiffuse);
  dev->SetTextureStageState(1, StageState::TextureTransformFlags, ttff::kDisable);
  dev->SetTextureStageState(1, StageState::ColorOp, static_cast<uint32_t>(TextureOp::Disable));
}

// Stage 0 reads an offset from the bump map, turns and scales it by the 2 x 2 matrix and adds it
// to stage 1's coordinates; stage 1 then shows the reflection alone. The device must exist, which
// DrawPicture has checked.
void FakeLake2D::SetBumpStates() {
  using namespace gfx;
  Device* dev = device();
  dev->SetTexture(0, bump_);
  dev->SetSamplerState(0, SamplerState::AddressU, static_cast<uint32_t>(Address::Clamp));
  dev->SetSamplerState(0, SamplerState::AddressV, static_cast<uint32_t>(Address::Clamp));
  const StageState matrix[4] = {StageState::BumpEnvMat00, StageState::BumpEnvMat01, StageState::BumpEnvMat10,
                                StageState::BumpEnvMat11};
  // Stage states take 32-bit integers, so the floats are handed over as their bit patterns and not
  // converted.
  for (int i = 0; i < 4; ++i) dev->SetTextureStageState(0, matrix[i], FloatBits(bumpMatrix[i]));
  dev->SetTextureStageState(0, StageState::ColorOp, static_cast<uint32_t>(TextureOp::BumpEnvMap));
  dev->SetTextureStageState(0, StageState::ColorArg1, arg::kTexture);
  dev->SetTextureStageState(0, StageState::ColorArg2, arg::kCurrent);
  dev->SetTexture(1, reflection_);
  dev->SetTextureStageState(1, StageState::ColorOp, static_cast<uint32_t>(TextureOp::SelectArg1));
  dev->SetTextureStageState(1, StageState::ColorArg1, arg::kTexture);
  dev->SetTextureStageState(1, StageState::ColorArg2, arg::kCurrent);
  dev->SetTextureStageState(1, StageState::AlphaOp, static_cast<uint32_t>(TextureOp::Disable));
}

void FakeLake2D::AdvanceCamera(float t) {
  DS_2D_Light::AdvanceCamera(t);
  waveSpeed.Advance(t);
  // The matrix is a rotation scaled by 0.04, so the waves' push turns steadily at the same
  // strength. At phase 0 the angle is 0 and the matrix is 0.04 on the diagonal.
  const float a = waveSpeed.phase * 0.5f * 9.0f;
  bumpMatrix[0] = 0.04f * std::cos(a);
  bumpMatrix[1] = -0.04f * std::sin(a);
  bumpMatrix[2] = 0.04f * std::sin(a);
  bumpMatrix[3] = 0.04f * std::cos(a);
}

void FakeLake2D::DrawPicture(bool) {
  using namespace gfx;
  Device* dev = device();
  if (!dev) return;
  dev->Clear(clear::kZBuffer, 0, 1.0f);
  // The picture comes first, since the opaque lake is then painted over its lower part.
  DS_2D_Light::DrawPicture(false);
  // The lake: the reflection at the mirrored coordinates, moved by the turning bump map.
  SetBumpStates();
  if (!bump_) {
    // Without a bump map the lake is a still mirror: stage 0 passes the colour on untouched.
    dev->SetTextureStageState(0, StageState::ColorOp, static_cast<uint32_t>(TextureOp::SelectArg2));
  }
  dev->SetTextureStageState(0, StageState::TexCoordIndex, 0);
  dev->SetTextureStageState(1, StageState::TexCoordIndex, 1);
  dev->SetRenderState(RenderState::AlphaBlendEnable, 0);
  SetWorld(MatrixIdentity());
  dev->SetFvf(fvf::kPositionTex2);
  dev->DrawPrimitiveUp(PrimitiveType::TriangleList, 2, lakeMesh_.data(), sizeof(LakeVertex));
  // The water colour, fading towards the horizon, and the haze above it.
  dev->SetTexture(0, nullptr);
  // The two quads carry only position and colour, so the textures are unbound and stage 0 passes
  // the vertex colour and alpha through.
  dev->SetTexture(1, nullptr);
  dev->SetTextureStageState(1, StageState::ColorOp, static_cast<uint32_t>(TextureOp::Disable));
  dev->SetTextureStageState(0, StageState::ColorOp, static_cast<uint32_t>(TextureOp::SelectArg1));
  dev->SetTextureStageState(0, StageState::ColorArg1, arg::kDiffuse);
  dev->SetTextureStageState(0, StageState::AlphaOp, static_cast<uint32_t>(TextureOp::SelectArg1));
  dev->SetTextureStageState(0, StageState::AlphaArg1, arg::kDiffuse);
  dev->SetRenderState(RenderState::AlphaBlendEnable, 1);
  dev->SetFvf(fvf::kPositionColor);
  dev->DrawPrimitiveUp(PrimitiveType::TriangleStrip, 2, tintQuad_.data(), sizeof(ColorVertex));
  dev->DrawPrimitiveUp(PrimitiveType::TriangleStrip, 2, hazeQuad_.data(), sizeof(ColorVertex));
  dev->SetRenderState(RenderState::AlphaBlendEnable, 0);
  // Puts back the picture's stage states and mirrored addressing; left as they are, the next
  // picture would be drawn from vertex colours.
  dev->SetTextureStageState(0, StageState::ColorArg1, arg::kTexture);
  dev->SetTextureStageState(0, StageState::AlphaArg1, arg::kTexture);
  dev->SetTextureStageState(0, StageState::ColorOp, static_cast<uint32_t>(TextureOp::Modulate));
  dev->SetTextureStageState(0, StageState::ColorArg2, arg::kDiffuse);
  dev->SetSamplerState(0, SamplerState::AddressU, static_cast<uint32_t>(Address::Mirror));
  dev->SetSamplerState(0, SamplerState::AddressV, static_cast<uint32_t>(Address::Mirror));
}

void FakeLake2D::DrawGlowSprite(GlowSprite& sprite, int argument) {
  using namespace gfx;
  Device* dev = device();
  if (dev) {
    // Wrapping applies to the sprite's own texture, in place of the addressing the lake's draws
    // use.
    dev->SetSamplerState(0, SamplerState::AddressU, static_cast<uint32_t>(Address::Wrap));
    dev->SetSamplerState(0, SamplerState::AddressV, static_cast<uint32_t>(Address::Wrap));
  }
  DS_2D_Light::DrawGlowSprite(sprite, argument);
  if (dev) {
    dev->SetSamplerState(0, SamplerState::AddressU, static_cast<uint32_t>(Address::Clamp));
    dev->SetSamplerState(0, SamplerState::AddressV, static_cast<uint32_t>(Address::Clamp));
  }
}

// The brush is never null: it is made here, and loading swaps in a finished one. The destructor
// stands in this file, where the brush's type is complete, as its unique_ptr needs.
FakeUndervater::FakeUndervater() : brush(std::make_unique<DS_UnderwaterFX>()) {}
FakeUndervater::~FakeUndervater() = default;

void FakeUndervater::AcquireResources() {
  DS_2D_Light::AcquireResources();
  if (DS_DocResManager* table = resources()) {
    MaskSlot noMask;  // the wobble covers the whole slide
    wobble.Attach(*brush, *table, noMask);
  }
}

void FakeUndervater::AdvanceCamera(float t) {
  DS_2D_Light::AdvanceCamera(t);
  // There may be no running brush, in which case only the camera moves.
  if (DS_BrushObj* runtime = wobble.For(*brush)) runtime->AdvanceTime(t);
}

void FakeUndervater::DrawBorders(bool keepTarget) {
  // Everything of the slide is in the scene copy: the brush draws it, wobbling, into the target.
  SetSceneTexture(EndSceneCopy(false));
  if (DS_BrushObj* runtime = wobble.For(*brush)) runtime->Render(*this);
  DS_2D_Light::DrawBorders(keepTarget);
}

void FakeUndervater::VisitFields(Archive& archive, uint32_t version) {
  if (version < 2) {
    // Older layers stored only the wobble speed, at twice its present scale.
    ReadSet(archive, "brushSpeed", brush->speed);
    // Halved on loading only, so that saving does not change the brush: a stored 41 becomes 20.
    if (archive.Loading()) brush->speed.SetValue(brush->speed.Get() >> 1);
  } else if (archive.Loading()) {
    // The document's brush replaces the embedded one as a whole.
    auto read = std::make_unique<DS_UnderwaterFX>();
    VisitMember(archive, "brush", *read);
    brush = std::move(read);
    // The wobble was attached to the old brush, so it is dropped with it; AcquireResources
    // attaches the new one.
    wobble.Reset();
  } else {
    VisitMember(archive, "brush", *brush);
  }
  VisitBase<DS_2D_Light>(archive, *this);
}

SL_REGISTER_CLASS(DS_2D_Light, DS_WaterRingLight)
SL_REGISTER_CLASS(DS_2D_Light, FakeLake2D)
SL_REGISTER_CLASS(DS_2D_Light, FakeUndervater)

}  // namespace saverloom
