// Shared by the libFuzzer targets: the checks every loaded document has to pass.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "scene/document.h"
#include "scene/json_archive.h"
#include "scene/json_read_archive.h"
#include "../support/memory_assets.h"
#include "document/load_error.h"

namespace saverloom::fuzz {

[[noreturn]] inline void Broken(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// The bytes the writer gives for `document` must load again and write the very same
// bytes: the writer's layout is the newest one, which the reader reads back unchanged.
inline std::vector<uint8_t> CheckWriteBack(Document& document) {
  std::vector<uint8_t> bytes = SaveDocument(document);
  try {
    Document again = LoadDocument(bytes);
    if (SaveDocument(again) != bytes) Broken("a written document does not write back the same bytes");
  } catch (const LoadError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    Broken("a written document does not load");
  }
  return bytes;
}

using MemoryAssets = test::MemoryAssets;

}  // namespace saverloom::fuzz
