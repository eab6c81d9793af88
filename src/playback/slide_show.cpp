/*
 * Loads and saves slides and the show through one visit for both directions, asking which way it
 * goes only where loading has extra work. The calls follow the stored order, so they must not be
 * rearranged, and a field that older versions lack sits behind a version test.
 */
#include "playback/slide_show.h"

#include <algorithm>

#include "document/class_registry.h"
#include "params/param_fields.h"

namespace saverloom {

DS_SlideContainer::DS_SlideContainer() : layer(std::make_unique<DS_2D_Light>()) {}

float DS_SlideContainer::TotalSeconds() const {
  return static_cast<float>(fadeInSeconds.Get() + showSeconds.Get() + fadeOutSeconds.Get());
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

void DS_SlideShow_Light::VisitFields(Archive& archive, uint32_t) {
  VisitObjectList(archive, "slides", slides);
  // Carries the size out when saving; when loading, BeginList replaces it with the stored count.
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
