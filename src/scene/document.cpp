#include "scene/document.h"

#include "document/load_error.h"

namespace saverloom {

namespace {

Document LoadFrom(ResourceBuffer& buffer) {
  if (buffer.Remaining() == 0) throw LoadError("the document is empty", 0);
  Document document;
  document.header.clear();
  ReadStringFrom(buffer, document.header, true);  // any header is accepted
  DS_IOF_R<ResourceBuffer> stream(buffer);
  BinaryReadArchive archive(stream);
  VisitMember(archive, "show", *document.show);
  VisitMember(archive, "resources", *document.resources);
  return document;
}

}  // namespace

Document LoadDocument(std::span<const uint8_t> bytes) {
  ResourceBuffer buffer(bytes);
  return LoadFrom(buffer);
}

Document LoadDocumentInPlace(const SharedBytes& bytes) {
  ResourceBuffer buffer{std::span<const uint8_t>(bytes)};
  buffer.owner = bytes.Owner();
  return LoadFrom(buffer);
}

std::vector<uint8_t> SaveDocument(Document& document) {
  DS_IOF_W stream;
  stream.WriteString(document.header);
  BinaryWriteArchive archive(stream);
  VisitMember(archive, "show", *document.show);
  VisitMember(archive, "resources", *document.resources);
  return stream.Take();
}

}  // namespace saverloom
