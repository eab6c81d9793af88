#include "playback/slide_show.h"

#include <algorithm>

#include "document/class_registry.h"
#include "params/param_fields.h"

namespace saverloom {

DS_SlideContainer::DS_SlideContainer() : layer(std::make_unique<DS_2D_Light>()) {}

float DS_SlideContainer::TotalSeconds() const {
  return static_cast<float>(fadeInSeconds.Get() + showSeconds.Get() + fadeOutSeconds.Get());
}

void DS_SlideContainer::Instantiate(UnitContext& unit) {
  layer->Bind(unit);
  layer->AcquireResources();
  layer->SetTargetSize(1, 1);  // the first slide start gives the real size
  auto instantiate = [&unit](auto& descriptions, auto& runtime) {
    for (auto& description : descriptions) {
      if (auto instance = description->CreateInstance(unit)) runtime.push_back(std::move(instance));
    }
    descriptions.clear();
  };
  instantiate(effectDescriptions, effects);
  instantiate(soundDescriptions, sounds);
}

void DS_SlideContainer::Begin() {
  for (auto& effect : effects) effect->Reset();
  layer->PrepareDevice();
}

void DS_SlideContainer::ReleaseDeviceObjects() {
  layer->ReleaseTargets();
  for (auto& effect : effects) effect->ReleaseDeviceObjects();
}

void DS_SlideContainer::RestoreDeviceObjects() {
  layer->PrepareDevice();
  for (auto& effect : effects) effect->RestoreDeviceObjects(*layer);
}

void DS_SlideContainer::Draw(int a) {
  int copies = layer->NeedsOwnSceneCopy() ? 1 : 0;
  for (auto& effect : effects) copies += effect->NeedsSceneCopy() ? 1 : 0;
  if (copies > 0) layer->BeginSceneCopy();
  layer->DrawPicture(a != 0);
  // The effects from the last to the first; each that asks gets a copy of everything drawn
  // so far as its scene texture.
  layer->SetSceneTexture(layer->pictureTexture());
  for (auto it = effects.rbegin(); it != effects.rend(); ++it) {
    DS_ABObj& effect = **it;
    if (effect.NeedsSceneCopy()) {
      layer->SetSceneTexture(copies >= 2 ? layer->NextSceneTarget() : layer->EndSceneCopy(false));
      --copies;
    }
    if (effect.active()) effect.Render(*layer);
    layer->SetSceneTexture(layer->pictureTexture());
  }
  layer->DrawBorders(a != 0);
}

void DS_SlideContainer::SetSoundsActive(bool on) {
  for (auto& sound : sounds) sound->SetActive(on);
}

void DS_SlideContainer::AdvanceTime(float t) {
  layer->AdvanceCamera(t);
  for (auto* list : {&effects, &sounds}) {
    for (auto& effect : *list) effect->AdvanceTime(effect->description().timeLine.AdvanceLocalTime(t, layer->unit().random));
  }
}

void DS_SlideContainer::VisitFields(Archive& archive, uint32_t version) {
  Direct(archive, "fadeIn", fadeInSeconds);
  Direct(archive, "fadeOut", fadeOutSeconds);
  Direct(archive, "show", showSeconds);
  Direct(archive, "further", further);
  archive.Name("name", name.Ref());
  if (version > 2) {
    ReadSet(archive, "duration", duration);
    if (archive.Loading()) {
      duration.NotifyChanged();
      // Version 3 stored whole seconds.
      if (version == 3 && duration.Get() != 0) duration.SetValue(duration.Get() * 100);
    }
  }
  VisitObject(archive, "layer", layer);
  VisitObjectList(archive, "effects", effectDescriptions);
  if (version > 1) VisitObjectList(archive, "sounds", soundDescriptions);
}

void DS_SlideShow_Light::InstantiateAll(UnitContext& unit) {
  unit_ = &unit;
  for (auto& slide : slides) slide->Instantiate(unit);
}

void DS_SlideShow_Light::SetPicturePositionAll(int mode) {
  for (auto& slide : slides) slide->SetPicturePosition(mode);
}

void DS_SlideShow_Light::Render(int a) {
  if (!currentSlide) return;
  currentSlide->Draw(a);
  if (overlay) currentSlide->layer->DrawFadeQuad(overlay.get());
  renderedSlide_ = currentSlide;
  if (overlay) renderedFade_ = overlay->colors;
  renderedStill_ = !SlideMayChange();
}

bool DS_SlideShow_Light::SlideMayChange() const {
  if (currentSlide->layer->MayChangeScreen()) return true;
  return std::any_of(currentSlide->effects.begin(), currentSlide->effects.end(),
                     [](const std::unique_ptr<DS_ABObj>& effect) { return effect->MayChangeScreen(); });
}

bool DS_SlideShow_Light::MayChangeScreen() const {
  if (!currentSlide || !overlay || currentSlide != renderedSlide_ || overlay->colors != renderedFade_) return true;
  // What moved in the last frame drawn may have stopped elsewhere: one more frame shows where.
  return !renderedStill_ || SlideMayChange();
}

void DS_SlideShow_Light::ReleaseDeviceObjects() {
  for (auto& slide : slides) slide->ReleaseDeviceObjects();
}

void DS_SlideShow_Light::RestoreDeviceState() {
  if (currentSlide) currentSlide->RestoreDeviceObjects();
}

Quad4& DS_SlideShow_Light::GetScreenQuad(Quad4& out) const {
  const RenderContext& context = unit_->render;
  const float w = context.backBufferWidth, h = context.backBufferHeight;
  out = {QuadVertex{0, h, 1, 0, 1}, QuadVertex{0, 0, 1, 0, 0}, QuadVertex{w, h, 1, 1, 1},
         QuadVertex{w, 0, 1, 1, 0}};
  return out;
}

void DS_SlideShow_Light::StartSlide() {
  const RenderContext& context = unit_->render;
  if (context.backBufferWidth > 0) {
    currentSlide->SetViewSize(static_cast<int>(context.backBufferWidth),
                              static_cast<int>(context.backBufferHeight));
  }
  currentSlide->layer->camera.Reset();
  currentSlide->Begin();
  currentSlide->SetSoundsActive(true);
}

void DS_SlideShow_Light::AdvanceTime(float t) {
  if (slides.empty()) return;
  if (!currentSlide || !overlay) {
    currentSlide = slides.front().get();
    slideStartTime = t - static_cast<float>(currentSlide->fadeInSeconds.Get());  // no fade-in at first
    StartSlide();
    overlay = std::make_unique<FadeOverlay>();
    GetScreenQuad(overlay->geometry);
  } else if (slides.size() >= 2) {
    if (t - slideStartTime > currentSlide->TotalSeconds()) {
      currentSlide->SetSoundsActive(false);
      currentSlide = slides[nextSlideIndex].get();
      slideStartTime = t;
      nextSlideIndex = nextSlideIndex + 1 >= slides.size() ? 0 : nextSlideIndex + 1;
      StartSlide();
    }
    const float e = t - slideStartTime;
    const auto fadeIn = static_cast<float>(currentSlide->fadeInSeconds.Get());
    const auto show = static_cast<float>(currentSlide->showSeconds.Get());
    const auto fadeOut = static_cast<float>(currentSlide->fadeOutSeconds.Get());
    float m = 0.0f;
    if (e < fadeIn) m = (fadeIn - e) / fadeIn;
    else if (e > fadeIn + show && fadeOut > 0.0f) m = (e - fadeIn - show) / fadeOut;
    overlay->SetDarkness(m);
  }
  currentSlide->AdvanceTime(t);
}

void DS_SlideShow_Light::VisitFields(Archive& archive, uint32_t) {
  VisitObjectList(archive, "slides", slides);
  uint32_t count = static_cast<uint32_t>(audioFiles.size());
  archive.BeginList("audioFiles", count, ListKind::Records);
  if (archive.Loading()) {
    audioFiles.clear();
    for (uint32_t i = 0; i < count; ++i) {
      auto file = std::make_unique<DS_AudioFile>();
      VisitMember(archive, nullptr, *file);
      audioFiles.push_back(std::move(file));
    }
  } else {
    for (auto& file : audioFiles) VisitMember(archive, nullptr, *file);
  }
  archive.EndList();
}

SL_REGISTER_CLASS(DS_SlideContainer, DS_SlideContainer)

}  // namespace saverloom
