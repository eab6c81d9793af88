// An image layer with an underwater wobble over the whole slide.
#pragma once

#include <memory>

#include "brushes/brush_base.h"
#include "lights/light_layer.h"

namespace saverloom {

class DS_UnderwaterFX;

class FakeUndervater final : public DS_2D_Light {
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

 private:
  EmbeddedBrush wobble_;  // the brush's runtime: run state, not stored
};

}  // namespace saverloom
