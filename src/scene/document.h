// A whole scene document: the header text, the slide show and the resource table.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "media/resource_table.h"
#include "playback/slide_show.h"

namespace saverloom {

struct Document {
  ds_string header = u"KRL v 4.0.0";
  std::unique_ptr<DS_SlideShow_Light> show = std::make_unique<DS_SlideShow_Light>();
  std::unique_ptr<DS_DocResManager> resources = std::make_unique<DS_DocResManager>();
};

// Reads a document from its bytes. Throws LoadError (0x8200000B) on anything it
// cannot read: a short read, an unknown tag or a tag in the wrong registry.
// On success the new resource table is the current one.
Document LoadDocument(std::span<const uint8_t> bytes);
// The same, with the files' bytes left where they are in `bytes` (kept alive by the records).
Document LoadDocumentInPlace(const SharedBytes& bytes);
// Writes the newest layout of every object.
std::vector<uint8_t> SaveDocument(Document& document);

}  // namespace saverloom
