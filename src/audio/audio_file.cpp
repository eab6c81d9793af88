#include "audio/audio_file.h"

#include "platform/sound/sound.h"

namespace saverloom {

void DS_AudioFile::VisitFields(Archive& archive, uint32_t) {
  archive.Value("name", name);
  archive.Value("", file);
}

void DS_AudioFile::Prepare() {
  if (!file.data.empty() && sound::IsRegularFile(ToUtf8(file.path))) {
    file.data.clear();
    file.data.shrink_to_fit();
  }
}

bool DS_AudioFile::Play() const {
  if (!file.data.empty()) return sound::Music().PlayMemory(file.data);
  return sound::Music().PlayFile(ToUtf8(file.path));
}

}  // namespace saverloom
