// Feeds arbitrary bytes to the document reader: it must either load or end
// with LoadError, never read outside the buffer or crash. A loaded document must
// also survive the JSON dump and writing back, and the written bytes must load
// again and write the same bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    saverloom::Document document = saverloom::LoadDocument(std::span<const uint8_t>(data, size));
    (void)saverloom::DocumentToJson(document).dump();
    saverloom::fuzz::CheckWriteBack(document);
  } catch (const saverloom::LoadError&) {
  }
  return 0;
}
