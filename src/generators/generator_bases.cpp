#include "generators/generator_bases.h"
#include "drawing/current_unit.h"

#include <algorithm>
#include <cmath>

#include "media/resource_table.h"
#include "generators/generator_runtime.h"
#include "params/param_fields.h"
#include "platform/gfx/device.h"
#include "platform/gfx/effect.h"
#include "platform/gfx/d3dx_math.h"
#include "params/random.h"

namespace saverloom {

namespace {
constexpr float kPi = 3.1415927f;
constexpr uint32_t kTransparentBlack = 0x00000000;

Vector3 TurnedAboutZ(const Vector3& v, float radians) {
  const float c = std::cos(radians), s = std::sin(radians);
  return {v.x * c - v.y * s, v.x * s + v.y * c, v.z};
}
}  // namespace

uint8_t ChannelByte(float value) {
  if (!(value > 0.0f)) return 0;  // NaN and negatives
  if (value >= 1.0f) return 255;
  return static_cast<uint8_t>(value * 255.0f + 0.5f);
}

uint32_t VertexColor(uint32_t colorref, float alpha) {
  const float r = static_cast<float>(colorref & 0xFF) / 255.0f;
  const float g = static_cast<float>((colorref >> 8) & 0xFF) / 255.0f;
  const float b = static_cast<float>((colorref >> 16) & 0xFF) / 255.0f;
  return (static_cast<uint32_t>(ChannelByte(alpha)) << 24) | (static_cast<uint32_t>(ChannelByte(r)) << 16) |
         (static_cast<uint32_t>(ChannelByte(g)) << 8) | ChannelByte(b);
}

void QuadBounds::Add(float x, float y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  if (empty) {
    x0 = x1 = x;
    y0 = y1 = y;
    empty = false;
    return;
  }
  x0 = std::min(x0, x);
  x1 = std::max(x1, x);
  y0 = std::min(y0, y);
  y1 = std::max(y1, y);
}

void QuadBounds::Add(const std::array<SpriteVertex, 4>& quad) {
  if ((quad[0].color | quad[1].color | quad[2].color | quad[3].color) >> 24 == 0) return;  // all transparent
  for (const SpriteVertex& v : quad) Add(v.x, v.y);
}

// ---- processes ----

float* GeneratorParticle::Field(int k) {
  switch (k) {
    case 0: return &life;
    case 1: return &value1;
    case 2: return &value2;
    default: return nullptr;
  }
}

bool GeneratorParticle::ApplyProcesses(float dt) {
  bool alive = true;
  for (const auto& process : processes) alive = process->Apply(dt, *this) && alive;
  return alive;
}

bool PLifeConst::Apply(float dt, GeneratorParticle& particle) {
  particle.life += rate * dt;
  return particle.life < 1.0f;
}

bool PSteady::Apply(float dt, GeneratorParticle& particle) {
  if (low < particle.life && particle.life < high) {
    if (float* field = particle.Field(index)) *field += rate * dt;
  }
  return true;
}

bool PTwinkle::Apply(float dt, GeneratorParticle& particle) {
  timer += dt;
  if (timer > next) {
    float* field = particle.Field(index);
    if (StdRandom() % 3 != 0) {
      if (field) *field = base;
      next = RandomRange(0.2f, 2.5f);
    } else {
      const float flash = RandomRange(1.0f, 1.5f);
      if (field) *field = flash * base;
      next = 0.2f;
    }
    timer = 0.0f;
  }
  return true;
}

bool PKinetic::Apply(float dt, GeneratorParticle& particle) {
  Vector3& p = particle.position;
  p.x += velocity.x * dt + acceleration.x * dt * dt * 0.5f;
  p.y += velocity.y * dt + acceleration.y * dt * dt * 0.5f;
  p.z += velocity.z * dt + acceleration.z * dt * dt * 0.5f;
  velocity.x += acceleration.x * dt;
  velocity.y += acceleration.y * dt;
  velocity.z += acceleration.z * dt;
  return true;
}

void OriginParticle::RunBehaviours(float dt) {
  for (const ParticleBehaviour& b : behaviours) {
    auto at = [&](size_t i) { return i < b.data.size() ? b.data[i] : 0.0f; };
    switch (b.kind) {
      case ParticleBehaviourKind::Move:
        position.x += velocity.x * dt + acceleration.x * dt * dt * 0.5f;
        position.y += velocity.y * dt + acceleration.y * dt * dt * 0.5f;
        position.z += velocity.z * dt + acceleration.z * dt * dt * 0.5f;
        velocity.x += acceleration.x * dt;
        velocity.y += acceleration.y * dt;
        velocity.z += acceleration.z * dt;
        break;
      case ParticleBehaviourKind::Grow: size += at(0) * dt; break;
      case ParticleBehaviourKind::FadeIn:
        if (at(1) < life) alpha += at(0) * dt;
        break;
      case ParticleBehaviourKind::FadeOut:
        if (at(1) > life) alpha -= at(0) * dt;
        break;
      case ParticleBehaviourKind::Spin: {
        const float radians = dt * at(0) * kPi / 180.0f;
        axisA = TurnedAboutZ(axisA, radians);
        axisB = TurnedAboutZ(axisB, radians);
        break;
      }
    }
  }
}

// ---- DS_ParticleGenerator ----

std::unique_ptr<DS_ABObj> DS_ParticleGenerator::CreateInstance(UnitContext& unit) {
  auto clone = CloneAs(*this);
  clone->BindView(unit.globals);
  auto object = std::make_unique<DS_ParticlesObj>(std::move(clone), unit);
  object->desc().Prepare(*object);
  return object;
}

void DS_ParticleGenerator::ProcessStoredParticles(float dt) {
  std::erase_if(particles, [dt](GeneratorParticle& particle) { return !particle.ApplyProcesses(dt); });
}

// ---- DS_TexParticleGenerator ----

void DS_TexParticleGenerator::Prepare(DS_ParticlesObj& object) {
  runtime.bind(&object);
  imageRecords.clear();
  effectObject.reset();
  DS_DocResManager* table = CurrentResourceTable();
  if (!table) return;
  for (const DS_ImageFileLink& link : images) {
    const ImageEntry& entry = table->GetImage(link.value);
    GeneratorImage record;
    record.frames = entry.textures;
    record.durations = entry.durations;
    record.ratio = entry.ratio > 0.0f ? entry.ratio : 1.0f;
    imageRecords.push_back(std::move(record));
  }
  // A named effect we cannot run falls back to the class's own; an empty link means the plain
  // path, unless the class draws only through an effect.
  const bool named = !effect.value.path.empty() || effect.value.key != 0;
  const FileLinkValue builtIn{u"common_res.dll", BuiltInEffect()};
  if (named) {
    effectObject = BuiltInEffect() != 0 ? table->GetEffect(effect.value, builtIn) : table->GetEffect(effect.value);
  } else if (NeedsEffect() && BuiltInEffect() != 0) {
    effectObject = table->GetEffect(builtIn);
  }
}

std::shared_ptr<gfx::Texture> DS_TexParticleGenerator::ImageTexture(size_t index) const {
  return index < imageRecords.size() ? imageRecords[index].Current() : nullptr;
}

void DS_TexParticleGenerator::ApplyMirrors(GeneratorQuad& quad) const {
  MirrorQuad(quad, horizontalMirror.Get() != 0, verticalMirror.Get() != 0);
}

void DS_TexParticleGenerator::DrawDirect(DS_2D_Light& layer, DS_ParticlesObj& object,
                                         const std::shared_ptr<gfx::Texture>& texture) {
  gfx::Device* device = layer.device();
  if (!device) return;
  device->SetTexture(0, texture);
  object.DrawSlot(layer, 0, nullptr);
  device->SetRenderState(gfx::RenderState::AlphaBlendEnable, 0);
}

void DS_TexParticleGenerator::DrawMasked(DS_2D_Light& layer, DS_ParticlesObj& object,
                                         const std::shared_ptr<gfx::Texture>& texture) {
  if (!effectObject) return;
  gfx::Effect& fx = *effectObject;
  fx.SetTechnique("BlendMask");
  if (!object.BeginTarget(layer, 0, kTransparentBlack)) return;
  fx.SetTexture("Texture1", texture);
  object.DrawSlot(layer, 0, &fx);
  object.EndTarget();
  Compose(layer, object.Target(0));
}

void DS_TexParticleGenerator::Compose(DS_2D_Light& layer, const std::shared_ptr<gfx::Texture>& target) {
  if (!effectObject) return;
  gfx::Effect& fx = *effectObject;
  switch (blendMode.Get()) {
    case kBlendCommon:
      fx.SetTechnique("CommonTex");
      fx.SetTexture("Texture1", target);
      break;
    case kBlendScreen:
    case kBlendColorDodge:
      fx.SetTechnique(blendMode.Get() == kBlendScreen ? "Blend_ScreenTex" : "Blend_ColorDodgeTex");
      fx.SetTexture("Texture1", layer.GetSceneTexture());
      fx.SetTexture("Texture2", target);
      break;
    case kBlendSum:
      fx.SetTechnique("Blend_SumTex");
      fx.SetTexture("Texture1", target);
      break;
    default:
      break;  // an unknown mode sets nothing: the effect draws as it stands
  }
  layer.DrawMeshWithEffect(layer.GetScreenMesh(), fx);
}

void DS_TexParticleGenerator::DrawJoinedMasks(DS_2D_Light& layer, DS_ParticlesObj& object) {
  if (!effectObject) return;
  gfx::Effect& fx = *effectObject;
  fx.SetTechnique("JoinMask");
  // Our masks are premultiplied, so the joined target starts transparent black.
  if (!object.BeginTarget(layer, 0, kTransparentBlack)) return;
  for (size_t slot = 0; slot < 2; ++slot) {
    fx.SetTexture("Texture1", ImageTexture(slot));
    object.DrawSlot(layer, slot, &fx);
  }
  object.EndTarget();
  Compose(layer, object.Target(0));
}

void DS_TexParticleGenerator::DrawMaxComposite(DS_2D_Light& layer, DS_ParticlesObj& object) {
  if (!effectObject || drawBounds.empty) return;
  gfx::Effect& fx = *effectObject;
  // The quads' rectangle in target fractions, with room for our effects' glow and trails.
  const gfx::Matrix toTarget = layer.context().WorldViewProjection(gfx::MatrixIdentity());
  float bounds[4] = {1, 1, 0, 0};
  for (float x : {drawBounds.x0, drawBounds.x1}) {
    for (float y : {drawBounds.y0, drawBounds.y1}) {
      const gfx::Vec4 clip = gfx::Vec3Transform({x, y, 0.0f}, toTarget);
      if (!(std::fabs(clip.w) > 0.0f)) continue;
      const float u = clip.x / clip.w * 0.5f + 0.5f, v = 0.5f - clip.y / clip.w * 0.5f;
      bounds[0] = std::min(bounds[0], u);
      bounds[1] = std::min(bounds[1], v);
      bounds[2] = std::max(bounds[2], u);
      bounds[3] = std::max(bounds[3], v);
    }
  }
  constexpr float kMargin = 0.03f;
  const float padded[4] = {bounds[0] - kMargin, bounds[1] - kMargin, bounds[2] + kMargin, bounds[3] + kMargin};
  fx.SetFloatArray("Bounds", padded, 4);
  fx.SetTechnique("BlendMask_Max");
  fx.SetTexture("Texture1", ImageTexture(0));
  if (!object.BeginTarget(layer, 0, kTransparentBlack)) return;
  object.DrawSlot(layer, 0, &fx);
  const bool second = object.SwitchTarget(1, kTransparentBlack);
  if (second) object.DrawSlot(layer, 1, &fx);
  object.EndTarget();
  fx.SetTechnique("Main");
  fx.SetTexture("Texture1", layer.GetSceneTexture());
  fx.SetTexture("Texture2", second ? object.Target(1) : nullptr);
  fx.SetTexture("Texture3", object.Target(0));
  layer.DrawMeshWithEffect(layer.GetScreenMesh(), fx);
}

void DS_TexParticleGenerator::DrawDirectOrMasked(DS_2D_Light& layer, DS_ParticlesObj& object,
                                                 const std::shared_ptr<gfx::Texture>& texture) {
  if (effectObject) {
    DrawMasked(layer, object, texture);
  } else {
    DrawDirect(layer, object, texture);
  }
}

// ---- DS_ParticleOriginGenerator ----

OriginParticle DS_ParticleOriginGenerator::CreateParticle() {
  OriginParticle particle;
  particle.life = lifetime.Mapped();
  particle.position = origin.Get();
  const Vector3 direction = sector.RandomDirection();
  particle.velocity = {100.0f * direction.x, 100.0f * direction.y, 0.0f};
  return particle;
}

void DS_ParticleOriginGenerator::Emit(float dt) {
  std::erase_if(emitted, [dt](OriginParticle& particle) {
    particle.life -= dt;
    particle.RunBehaviours(dt);
    return particle.life < 0.0f;
  });
  const float rate = Visibility() * static_cast<float>(emissionRate.Get());
  if (!(rate > 0.0f) || !std::isfinite(rate)) {
    emissionAccumulator = 0.0f;  // nothing is owed for time spent hidden
    return;
  }
  const float interval = 1.0f / rate;
  emissionAccumulator = std::min(emissionAccumulator + dt, interval + 0.2f);
  while (interval < emissionAccumulator && emitted.size() < kMaxEmitted) {
    emissionAccumulator -= interval;
    emitted.push_back(CreateParticle());
  }
  if (emitted.size() >= kMaxEmitted) emissionAccumulator = std::min(emissionAccumulator, interval);
}

void DS_ParticleOriginGenerator::UpdateEmission(float t) {
  speed.Advance(t);
  Emit(speed.lastStep);
}

GeneratorParticle::GeneratorParticle(const GeneratorParticle& other)
    : position(other.position), life(other.life), value1(other.value1), value2(other.value2) {
  processes.reserve(other.processes.size());
  for (const auto& process : other.processes) processes.push_back(process->Clone());
}

GeneratorParticle& GeneratorParticle::operator=(const GeneratorParticle& other) {
  if (this != &other) *this = GeneratorParticle(other);
  return *this;
}


void DS_ParticleGenerator::VisitFields(Archive& archive, uint32_t version) {
  if (version > 1) {
    VisitRecords(archive, "particles", particles, [](Archive& a, GeneratorParticle& particle) {
      a.Value("x", particle.position.x);
      a.Value("y", particle.position.y);
      a.Value("z", particle.position.z);
    });
  }
  VisitBase<DS_ABObj_Constructor>(archive, *this);
}

void DS_TexParticleGenerator::VisitFields(Archive& archive, uint32_t version) {
  VisitRecords(archive, "images", images, [](Archive& a, DS_ImageFileLink& link) {
    a.Value("path", link.value.path);
    a.Value("key", link.value.key);
  });
  LinkField(archive, "effect", effect);
  Direct(archive, "primaryColor", primaryColor);
  ReadSet(archive, "primaryTransparency", primaryColor.transparency);
  Direct(archive, "secondaryColor", secondaryColor);
  ReadSet(archive, "secondaryTransparency", secondaryColor.transparency);
  Direct(archive, "blendMode", blendMode);
  if (version >= 2) {
    Direct(archive, "verticalMirror", verticalMirror);
    Direct(archive, "horizontalMirror", horizontalMirror);
  } else if (archive.Loading()) {
    verticalMirror.Ref() = 0;
    horizontalMirror.Ref() = 0;
  }
  VisitBase<DS_ParticleGenerator>(archive, *this);
}

void DS_StaticGenerator::VisitFields(Archive& archive, uint32_t) {
  Direct(archive, "origin", origin);
  VisitBase<DS_TexParticleGenerator>(archive, *this);
}

void DS_ParticleOriginGenerator::VisitFields(Archive& archive, uint32_t) {
  ReadSet(archive, "lifetime", lifetime);
  ReadSet(archive, "emissionRate", emissionRate);
  ReadSet(archive, "thirdSetting", thirdSetting);
  ReadSet(archive, "sector", sector);
  ReadSet(archive, "speed", speed);
  Direct(archive, "origin", origin);
  VisitBase<DS_TexParticleGenerator>(archive, *this);
}

}  // namespace saverloom
