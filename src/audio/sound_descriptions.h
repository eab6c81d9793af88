// The sound effects of a slide: an embedded MP3 played through its own graph, or a
// WAV from the resource table played from a sound buffer. This is their document
// side; playing them belongs to the runtime sound.
#pragma once

#include <memory>

#include "document/file_link.h"
#include "playback/effect_bases.h"

namespace saverloom {

// Common base of the sound descriptions: volume and pan.
class DS_Sound_Ctrl : public DS_ABObj_Constructor {
  SL_DOCUMENT_CLASS(DS_Sound_Ctrl, 3);

  DS_Sound_Ctrl() = default;
  DS_Sound_Ctrl(const DS_Sound_Ctrl&) = default;

  // The built-in sound icon.
  PreviewInfo& GetPreview(PreviewInfo& out) const override;

  MediaParamT<unsigned int> volume{100};  // 0..100
  MediaParamT<unsigned int> pan{50};      // 0 left, 50 centre, 100 right
};

class DS_MP3_Constructor final : public DS_Sound_Ctrl {
  SL_DOCUMENT_CLASS(DS_MP3_Constructor, 1);
  SL_CLONEABLE(DS_MP3_Constructor)

  DS_MP3_Constructor() = default;
  DS_MP3_Constructor(const DS_MP3_Constructor&) = default;

  FileData mp3File;
  // Where the track is copied for playing; set when the sound is prepared.
  ds_string tempPath;
};

class DS_WAV_Constructor final : public DS_Sound_Ctrl {
  SL_DOCUMENT_CLASS(DS_WAV_Constructor, 1);
  SL_CLONEABLE(DS_WAV_Constructor)

  DS_WAV_Constructor();
  DS_WAV_Constructor(const DS_WAV_Constructor&) = default;

  DS_FileLink3 wavFile;
  int further = 0;
};

}  // namespace saverloom
