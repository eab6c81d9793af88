// One track of the background-music playlist.
#pragma once

#include "document/document_object.h"

namespace saverloom {

class DS_AudioFile final : public DS_IOF_Item {
  SL_DOCUMENT_CLASS(DS_AudioFile, 1);

  // When the scene is loaded: a track whose stored path names a regular file on this computer
  // is played from there, and its embedded bytes are dropped. Others play from their bytes.
  void Prepare();
  // Starts the track on the music player: from memory when it holds bytes, else from its path.
  bool Play() const;

  ds_string name;
  FileData file;
};

}  // namespace saverloom
