/*
 * Holds the per-step arithmetic of generator particles and the archiving of generator settings.
 * Stored particles advance through a list of processes, which change life, position and the two
 * value factors and report whether the particle still lives. Emitted particles run a list of
 * behaviours instead, whose fades compare against the remaining lifetime, so one kind of life
 * counts up and the other counts down. Each field visitor handles its own class's settings and
 * then passes on to a base.
 */
#include "generators/generator_bases.h"

#include <cmath>

#include "params/param_fields.h"
#include "params/random.h"

namespace saverloom {

namespace {
constexpr float kPi = 3.1415927f;

Vector3 TurnedAboutZ(const Vector3& v, float radians) {
  const float c = std::cos(radians), s = std::sin(radians);
  return {v.x * c - v.y * s, v.x * s + v.y * c, v.z};
}
}  // namespace

uint8_t ChannelByte(float value) {
  if (!(value > 0.0f)) return 0;  // NaN and negatives
  if (value >= 1.0f) return 255;
  // The half added before truncation rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
  return static_cast<uint8_t>(value * 255.0f + 0.5f);
}

// Red and blue change places: 0x00332211 with alpha 1 splits into r 0x11, g 0x22, b 0x33 and gives
// 0xFF112233.
uint32_t VertexColor(uint32_t colorref, float alpha) {
  const float r = static_cast<float>(colorref & 0xFF) / 255.0f;
  const float g = static_cast<float>((colorref >> 8) & 0xFF) / 255.0f;
  const float b = static_cast<float>((colorref >> 16) & 0xFF) / 255.0f;
  return (static_cast<uint32_t>(ChannelByte(alpha)) << 24) | (static_cast<uint32_t>(ChannelByte(r)) << 16) |
         (static_cast<uint32_t>(ChannelByte(g)) << 8) | ChannelByte(b);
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

bool GeneratorParticle::ApplyProcesses(float dt, Random& random) {
  bool alive = true;
  // Apply stands left of && so that later processes still step after one has reported death. An
  // empty list counts as alive.
  for (const auto& process : processes) alive = process->Apply(dt, *this, random) && alive;
  return alive;
}

bool PLifeConst::Apply(float dt, GeneratorParticle& particle, Random&) {
  particle.life += rate * dt;
  return particle.life < 1.0f;
}

bool PSteady::Apply(float dt, GeneratorParticle& particle, Random&) {
  // Life is read as the earlier processes left it, so list order matters: a PLifeConst placed
  // first has already aged the particle.
  if (low < particle.life && particle.life < high) {
    if (float* field = particle.Field(index)) *field += rate * dt;
  }
  return true;
}

bool PTwinkle::Apply(float dt, GeneratorParticle& particle, Random& random) {
  timer += dt;
  // next starts at 0, so the first positive dt already triggers a draw.
  if (timer > next) {
    float* field = particle.Field(index);
    // Two draws in three rest at base for 0.2 to 2.5; the others flash at 1 to 1.5 times base for
    // 0.2. Both branches draw even without a field, so the index does not alter the random
    // sequence.
    if (random.Next() % 3 != 0) {
      if (field) *field = base;
      next = random.Range(0.2f, 2.5f);
    } else {
      const float flash = random.Range(1.0f, 1.5f);
      if (field) *field = flash * base;
      next = 0.2f;
    }
    timer = 0.0f;
  }
  return true;
}

bool PKinetic::Apply(float dt, GeneratorParticle& particle, Random&) {
  Vector3& p = particle.position;
  // Position moves before velocity changes, which keeps constant acceleration exact: from rest
  // with acceleration 2, two steps of 1 give 1 + 3 = 4, the same as one step of 2.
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
    // A behaviour with too little data reads 0 for the rest, so a Grow without data changes
    // nothing.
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
        // life is the time left, so this fade runs from birth until only at(1) remains.
        if (at(1) < life) alpha += at(0) * dt;
        break;
      case ParticleBehaviourKind::FadeOut:
        if (at(1) > life) alpha -= at(0) * dt;
        break;
      case ParticleBehaviourKind::Spin: {
        // Degrees per unit of time: 90 with dt 0.5 turns both axes by 45 degrees, about 0.785
        // radians, and keeps the angle between them.
        const float radians = dt * at(0) * kPi / 180.0f;
        axisA = TurnedAboutZ(axisA, radians);
        axisB = TurnedAboutZ(axisB, radians);
        break;
      }
    }
  }
}

GeneratorParticle::GeneratorParticle(const GeneratorParticle& other)
    : position(other.position), life(other.life), value1(other.value1), value2(other.value2) {
  processes.reserve(other.processes.size());
  for (const auto& process : other.processes) processes.push_back(process->Clone());
}

GeneratorParticle& GeneratorParticle::operator=(const GeneratorParticle& other) {
  // The copy is complete before it is moved in, so a throw while cloning leaves this particle as
  // it was.
  if (this != &other) *this = GeneratorParticle(other);
  return *this;
}


void DS_ParticleGenerator::VisitFields(Archive& archive, uint32_t version) {
  if (version > 1) {
    // Only the position is visited; life, the value factors and the processes are not archived.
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
  ReadSet(archive, "primaryTransparency", primaryColor.transparency, kPercentRange);
  Direct(archive, "secondaryColor", secondaryColor);
  ReadSet(archive, "secondaryTransparency", secondaryColor.transparency, kPercentRange);
  Direct(archive, "blendMode", blendMode);
  if (version >= 2) {
    Direct(archive, "verticalMirror", verticalMirror);
    Direct(archive, "horizontalMirror", horizontalMirror);
  } else if (archive.Loading()) {
    // Data before version 2 has no mirror settings, so loading turns both off, while saving leaves
    // them untouched.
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
  // Visited here because the base visit below goes past DS_StaticGenerator, whose own visitor
  // handles origin.
  Direct(archive, "origin", origin);
  VisitBase<DS_TexParticleGenerator>(archive, *this);
}

}  // namespace saverloom
