/*
 * Writes a single object as a complete frame: tag, current version, then the fields its own Visit
 * lists.
 */
#include "document/document_object.h"

namespace saverloom {

bool DS_IOF_Item::Save(DS_IOF_Virtual& out) {
  BinaryWriteArchive archive(out);
  ds_string tag = FromUtf8(Tag());
  uint32_t version = CurrentVersion();
  archive.BeginObject(nullptr, tag, version, version);
  Visit(archive, version);
  archive.EndObject();
  return true;
}

}  // namespace saverloom
