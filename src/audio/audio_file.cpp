#include "audio/audio_file.h"

namespace saverloom {

void DS_AudioFile::VisitFields(Archive& archive, uint32_t) {
  archive.Value("name", name);
  archive.Value("", file);
}

}  // namespace saverloom
