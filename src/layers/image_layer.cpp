#include "layers/image_layer.h"

#include "document/class_registry.h"
#include "params/param_fields.h"

namespace saverloom {

void DSM_Camera::VisitFields(Archive& archive, uint32_t version) {
  Direct(archive, "panEnabled", panEnabled);
  ReadSet(archive, "zoom", zoom);
  ReadSet(archive, "speed", speed);
  if (version >= 2) LinkField(archive, "borderImage", borderImage);
}

void DS_2D_Light::VisitFields(Archive& archive, uint32_t version) {
  if (version >= 2) LinkField(archive, "picture", picture);
  if (version >= 3) VisitMember(archive, "camera", camera);
}

SL_REGISTER_CLASS(DS_2D_Light, DS_2D_Light)

}  // namespace saverloom
