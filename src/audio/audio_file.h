// One track of the background-music playlist.
#pragma once

#include "document/document_object.h"

namespace saverloom {

class DS_AudioFile final : public DS_IOF_Item {
  SL_DOCUMENT_CLASS("DS_AudioFile", 1);

  // Embedded tracks larger than this are refused (played as missing).
  static constexpr size_t kMaxEmbeddedBytes = size_t{64} << 20;

  // When the scene is loaded: a track whose stored path names a regular file on this computer
  // is played from there, and its embedded bytes are dropped. Others play from their bytes.
  void Prepare();
  // Starts the track on the music player: from memory when it holds bytes, else from its
  // stored path (streamed, regular files only). False for a refused or missing track.
  bool Play() const;

  ds_string name;
  FileData file;

 private:
  bool refused_ = false;  // embedded bytes above kMaxEmbeddedBytes, dropped at Prepare
};

}  // namespace saverloom
