/*
 * Archives a sound and plays it from embedded bytes if it has them, otherwise from its path;
 * Prepare should run before Play, since it settles which source is used.
 */
#include "audio/audio_file.h"

#include "platform/sound/sound.h"

namespace saverloom {

void DS_AudioFile::VisitFields(Archive& archive, uint32_t) {
  archive.Name("name", name);
  archive.Value("", file);
}

void DS_AudioFile::Prepare() {
  if (file.data.empty()) return;
  const bool onDisk = sound::IsRegularFile(ToUtf8(file.path));
  if (onDisk || file.data.size() > kMaxEmbeddedBytes) {
    // Oversized data without a file on disk leaves nothing to play.
    refused_ = !onDisk;
    file.data.clear();
  }
}

bool DS_AudioFile::Play() const {
  if (refused_) return false;
  if (!file.data.empty()) return sound::Music().PlayMemory(file.data);
  return sound::Music().PlayFile(ToUtf8(file.path));
}

}  // namespace saverloom
