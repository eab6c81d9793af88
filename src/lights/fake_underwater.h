// An image layer with an underwater wobble over the whole slide.
#pragma once

#include <memory>

#include "brushes/brush_base.h"
#include "lights/light_layer.h"

namespace saverloom {

class DS_UnderwaterFX;
class FakeUndervater;

// The wobble's run state: the brush's runtime.
struct UnderwaterLayerRuntime {
  explicit UnderwaterLayerRuntime(FakeUndervater&) {}
  EmbeddedBrush wobble;
};

class FakeUndervater final : public LightLayer<FakeUndervater, UnderwaterLayerRuntime> {
  SL_DOCUMENT_CLASS("FakeUndervater", 2);

  bool MayChangeScreen() const override { return true; }

  FakeUndervater();
  ~FakeUndervater() override;

  void AcquireResources() override;
  void DrawBorders(bool keepTarget) override;
  void AdvanceCamera(float t) override;
  bool NeedsOwnSceneCopy() const override { return true; }

  // Never empty.
  std::unique_ptr<DS_UnderwaterFX> brush;
};

}  // namespace saverloom
