#include "layers/flame_light.h"

#include "brushes/light_brushes.h"
#include "document/class_registry.h"
#include "params/param_fields.h"

namespace saverloom {

DS_FlameLight::DS_FlameLight() : fire(std::make_unique<DS_FireFX>()) {
  // The layer's flames use their own pattern image.
  fire->patternImage.value = FileLinkValue{u"common_res.dll", 7};
  fire->noiseImage.value = FileLinkValue{u"common_res.dll", 8};
}

DS_FlameLight::~DS_FlameLight() = default;

void DS_FlameLight::VisitFields(Archive& archive, uint32_t version) {
  Direct(archive, "flameOn", flameOn);
  Direct(archive, "distortionOn", distortionOn);
  Direct(archive, "flameOffset", flameOffset);
  if (version < 2) ReadSet(archive, "fireSpeed", fire->speed);
  LinkField(archive, "bumpImage", bumpImage);
  LinkField(archive, "distortionEffect", distortionEffect);
  ReadSet(archive, "distortionSpeed", distortionSpeed);
  ReadSet(archive, "distortionStrength", distortionStrength);
  ReadSet(archive, "bumpScale", bumpScale);
  if (version < 2) {
    // Two images of the old flames, no longer used.
    DS_ImageFileLink unused;
    LinkField(archive, "oldImage1", unused);
    LinkField(archive, "oldImage2", unused);
  } else if (archive.Loading()) {
    // The document's fire brush replaces the embedded one as a whole.
    auto read = std::make_unique<DS_FireFX>();
    VisitMember(archive, "fire", *read);
    // Swapped in only after the read has finished, so a read that throws leaves the old brush in
    // place. The new brush has no resources yet; AcquireResources attaches them, so it must run
    // after loading.
    fire = std::move(read);
  } else {
    VisitMember(archive, "fire", *fire);
  }
  VisitBase<DS_2D_Light>(archive, *this);
}

SL_REGISTER_CLASS(DS_2D_Light, DS_FlameLight)

}  // namespace saverloom
