#include "generators/generator_bases.h"

#include <random>

#include "params/param_fields.h"

namespace saverloom {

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
