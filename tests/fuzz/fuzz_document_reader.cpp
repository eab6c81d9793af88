// Feeds arbitrary bytes to the document reader: it must either load or end
// with LoadError, never read outside the buffer or crash. A loaded document must
// also survive the JSON dump and writing back.
#include <cstddef>
#include <cstdint>
#include <span>

#include "document/document.h"
#include "document/json_archive.h"
#include "document/load_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    saverloom::Document document = saverloom::LoadDocument(std::span<const uint8_t>(data, size));
    (void)saverloom::DocumentToJson(document).dump();
    (void)saverloom::SaveDocument(document);
  } catch (const saverloom::LoadError&) {
  }
  saverloom::CurrentResourceTable() = nullptr;
  return 0;
}
