// What each scene class is for and what its fields mean, for the scene guide that
// `saverloom-tool classes --markdown` writes. The kinds and defaults come from the code;
// these words are written by hand, and the command refuses a note for a field that is gone.
#pragma once

#include <utility>
#include <vector>

namespace saverloom::tool {

struct ClassNote {
  const char* tag;
  const char* summary;
  std::vector<std::pair<const char*, const char*>> fields;
};

const std::vector<ClassNote>& ClassNotes();

}  // namespace saverloom::tool
