// The document's root: an endless loop over slides, each one picture (its image
// layer), the visual effects drawn over it and the sounds that play with it. A display unit
// plays it through its ShowPlayer (show_player.h).
#pragma once

#include <memory>
#include <vector>

#include "audio/audio_file.h"
#include "document/document_object.h"
#include "drawing/image_layer.h"
#include "params/media_param.h"
#include "effect/effect_bases.h"

namespace saverloom {

class DS_SlideContainer : public DS_IOF_Item {
  SL_DOCUMENT_CLASS("DS_SlideContainer", 4);

  DS_SlideContainer();
  DS_SlideContainer(const DS_SlideContainer&) = delete;
  DS_SlideContainer& operator=(const DS_SlideContainer&) = delete;

  // Seconds from the start of the fade-in to the end of the fade-out.
  float TotalSeconds() const;

  MediaParamT<unsigned int> fadeInSeconds{1};
  MediaParamT<unsigned int> fadeOutSeconds{1};
  MediaParamT<unsigned int> showSeconds{10};
  MediaParamT<int> further{0};
  MediaParamTB<ds_string> name;
  TimeParam duration{1000};
  std::unique_ptr<DS_2D_Light> layer;
  std::vector<std::unique_ptr<DS_ABObj_Constructor>> effectDescriptions;
  std::vector<std::unique_ptr<DS_ABObj_Constructor>> soundDescriptions;
};

class DS_SlideShow_Light final : public DS_IOF_Item {
  SL_DOCUMENT_CLASS("DS_SlideShow_Light", 1);

  std::vector<std::unique_ptr<DS_SlideContainer>> slides;
  std::vector<std::unique_ptr<DS_AudioFile>> audioFiles;
};

}  // namespace saverloom
