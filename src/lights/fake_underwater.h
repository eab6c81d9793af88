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
  // Without effects over it the picture itself is drawn wobbling, with no scene copy.
  void DrawPicture(bool keepTarget) override;
  void DrawBorders(bool keepTarget) override;
  void AdvanceCamera(float t) override;
  bool NeedsOwnSceneCopy() const override { return !Direct(); }

  // Never empty.
  std::unique_ptr<DS_UnderwaterFX> brush;

 private:
  // Our effect with its technique set and its parameters for this frame, or null (an effect
  // of the document's own draws as a brush does).
  gfx::Effect* LayerEffect() const;
  // This frame draws the picture through our effect straight into the target.
  bool Direct() const;
};

}  // namespace saverloom
