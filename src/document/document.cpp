/*
 * Turns stored bytes into a Document and back, both ways in one order: header string, show,
 * resources.
 */
#include "document/document.h"

#include "document/load_error.h"

namespace saverloom {

Document LoadDocument(std::span<const uint8_t> bytes) {
  if (bytes.empty()) throw LoadError("the document is empty", 0);
  Document document;
  ResourceBuffer buffer(bytes);
  document.header.clear();
  ReadStringFrom(buffer, document.header, true);  // any header is accepted
  DS_IOF_R<ResourceBuffer> stream(buffer);
  BinaryReadArchive archive(stream);
  VisitMember(archive, "show", *document.show);
  VisitMember(archive, "resources", *document.resources);
  // Set last, so an exception while reading either member leaves the previous table current.
  CurrentResourceTable() = document.resources.get();
  return document;
}

std::vector<uint8_t> SaveDocument(Document& document) {
  DS_IOF_W stream;
  stream.WriteString(document.header);
  BinaryWriteArchive archive(stream);
  // Must keep LoadDocument's order: member tags are not examined on reading, so they would not
  // reveal a swap.
  VisitMember(archive, "show", *document.show);
  VisitMember(archive, "resources", *document.resources);
  return stream.Take();
}

}  // namespace saverloom
