#include "generators/brush_generators.h"

#include "document/class_registry.h"
#include "params/param_fields.h"

namespace saverloom {

void DS_AirBrush::VisitFields(Archive& archive, uint32_t) {
  Direct(archive, "brushSize", brushSize);
  // Dabs read from a document are bare points: life 0, both factors 1, no processes.
  VisitRecords(archive, "dabs", dabs, [](Archive& a, GeneratorParticle& dab) {
    a.Value("x", dab.position.x);
    a.Value("y", dab.position.y);
    a.Value("z", dab.position.z);
  });
  VisitBase<DS_TexParticleGenerator>(archive, *this);
}

void DS_CustomAirBrush::VisitFields(Archive& archive, uint32_t) {
  LinkField(archive, "dabImage", dabImage);
  ReadSet(archive, "animationSpeed", animationSpeed);
  VisitBase<DS_AirBrush>(archive, *this);
}

void DS_TwinklingStars::VisitFields(Archive& archive, uint32_t) {
  ReadSet(archive, "twinkleSpeed", twinkleSpeed);
  VisitBase<DS_AirBrush>(archive, *this);
}

void DS_Bling::VisitFields(Archive& archive, uint32_t version) {
  ReadSet(archive, "lifeSpeed", lifeSpeed);
  ReadSet(archive, "shrinkTime", shrinkTime);
  ReadSet(archive, "growTime", growTime);
  if (version > 1) {
    ReadSet(archive, "spinSpeed", spinSpeed);
    ReadSet(archive, "minimumSize", minimumSize);
  }
  VisitBase<DS_AirBrush>(archive, *this);
}

SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_Bling)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_CustomAirBrush)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_TwinklingStars)

}  // namespace saverloom
