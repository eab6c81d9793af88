#include "layers/image_layer.h"

#include "document/class_registry.h"
#include "params/param_fields.h"
#include "playback/random.h"

#include <cmath>
#include <tuple>
#include <vector>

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

void DSM_Camera::Reset() {
  running.SetValue(1);
  fromX = toX = fromY = toY = 0.0f;
  moveStart = moveEnd = 0.0f;
  speed.ResetClock();
}

DSM_Camera::View DSM_Camera::Advance(float t) {
  speed.Advance(t);
  if (panEnabled.Get() == 0 || running.Get() != 1) return {};
  const float phase = speed.phase;
  if (phase >= moveEnd) {
    moveStart = phase;
    fromX = toX;
    fromY = toY;
    const int r = StdRandom();
    if (r % 2 == 0) {
      moveEnd = moveStart + 0.5f;  // a pause: the view stays where it is
    } else {
      toX = 2.0f * static_cast<float>(StdRandom()) / 32767.0f - 1.0f;
      toY = 2.0f * static_cast<float>(StdRandom()) / 32767.0f - 1.0f;
      moveEnd = moveStart + 2.0f * static_cast<float>(StdRandom()) / 32767.0f + 5.0f;
    }
  }
  const float f = (1.0f - std::cos((phase - moveStart) * gfx::kPi / (moveEnd - moveStart))) * 0.5f;
  return {zoom.Mapped(), fromX + f * (toX - fromX), fromY + f * (toY - fromY)};
}

namespace {
// Sizes saved by PushTarget, shared by every layer (one layer draws at a time).
std::vector<std::pair<int, int>>& TargetSizeStack() {
  static std::vector<std::pair<int, int>> stack;
  return stack;
}
}  // namespace

void DS_2D_Light::SetPictureSize(unsigned int w, unsigned int h) {
  width = w;
  height = h;
}

void DS_2D_Light::Publish() {
  RenderContext& context = CurrentRenderContext();
  LayerGlobals& globals = CurrentLayerGlobals();
  globals.width = static_cast<float>(width);
  globals.height = static_cast<float>(height);
  globals.scaleX = targetWidth > 0 ? context.backBufferWidth / static_cast<float>(targetWidth) : 1.0f;
  globals.scaleY = targetHeight > 0 ? context.backBufferHeight / static_cast<float>(targetHeight) : 1.0f;
  const float l = context.fitLeft, t = context.fitTop;
  const float r = l + context.fitWidth, b = t + context.fitHeight;
  globals.fittedQuad = {QuadVertex{l, b, 0, 0, 1}, QuadVertex{l, t, 0, 0, 0}, QuadVertex{r, b, 0, 1, 1},
                        QuadVertex{r, t, 0, 1, 0}};
}

void DS_2D_Light::SetTargetSize(int w, int h) {
  if (!redirected) {
    targetWidth = w;
    targetHeight = h;
  }
  RenderContext& context = CurrentRenderContext();
  context.pictureWidth = static_cast<float>(width);
  context.pictureHeight = static_cast<float>(height);
  context.SetupPlacement(static_cast<float>(targetWidth), static_cast<float>(targetHeight),
                         context.placement, false);
  Publish();
}

void DS_2D_Light::SetPlacement(int mode) {
  copyPlacement = mode;
  RenderContext& context = CurrentRenderContext();
  context.pictureWidth = static_cast<float>(width);
  context.pictureHeight = static_cast<float>(height);
  context.SetupPlacement(static_cast<float>(targetWidth), static_cast<float>(targetHeight), mode, false);
  SetTargetSize(targetWidth, targetHeight);
}

void DS_2D_Light::AdvanceCamera(float t) {
  const DSM_Camera::View view = camera.Advance(t);
  CurrentRenderContext().SetCamera(view.zoom, view.x, view.y);
}

void DS_2D_Light::PushTarget(int w, int h) {
  RenderContext& context = CurrentRenderContext();
  pushPlacement = context.placement;
  TargetSizeStack().emplace_back(targetWidth, targetHeight);
  redirected = true;
  targetWidth = w;
  targetHeight = h;
  context.SetupPlacement(static_cast<float>(w), static_cast<float>(h), context.placement, true);
}

void DS_2D_Light::PopTarget() {
  auto& stack = TargetSizeStack();
  if (stack.empty()) return;  // a pop without a push: nothing to restore
  std::tie(targetWidth, targetHeight) = stack.back();
  stack.pop_back();
  if (stack.empty()) redirected = false;
  CurrentRenderContext().SetupPlacement(static_cast<float>(targetWidth), static_cast<float>(targetHeight),
                                        pushPlacement, false);
}

SL_REGISTER_CLASS(DS_2D_Light, DS_2D_Light)

}  // namespace saverloom
