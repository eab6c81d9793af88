#include "scene/document.h"

#include "document/file_kind.h"
#include "document/load_error.h"

namespace saverloom {

namespace {

Document ReadDocument(ResourceBuffer& buffer) {
  Document document;
  document.header.clear();
  ReadStringFrom(buffer, document.header, true);  // any header is accepted
  DS_IOF_R<ResourceBuffer> stream(buffer);
  BinaryReadArchive archive(stream);
  VisitMember(archive, "show", *document.show);
  VisitMember(archive, "resources", *document.resources);
  return document;
}

// A file that does not begin as a document and looks like something we know is said to be
// that; one that looks like nothing is read (any header is accepted) and says so if it fails.
Document LoadFrom(ResourceBuffer& buffer) {
  if (buffer.Remaining() == 0) throw LoadError("the document is empty", 0);
  const std::span<const uint8_t> whole(buffer.cursor, buffer.Remaining());
  const bool marked = StartsAsDocument(whole);
  if (!marked) {
    const std::string kind = DescribeFileKind(whole);
    if (!kind.empty()) throw LoadError("this is not a scene document: it looks like " + kind, 0);
  }
  try {
    return ReadDocument(buffer);
  } catch (const LoadError&) {
    if (marked) throw;
    throw LoadError("this is not a scene document: it does not begin as one does", 0);
  }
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
