// The document's resource table: the bytes of every file the scene uses, keyed
// by file link, and (once a device exists) the device objects made from them.
#pragma once

#include <map>
#include <vector>

#include "document/archive.h"
#include "document/document_object.h"

namespace saverloom {

struct BrushPicture {
  ds_string name;
  bool flag = false;
  FileData file;
  bool operator==(const BrushPicture&) const = default;
};

using FileRecords = std::vector<ModuleFileData>;

class DS_DocResManager final : public DS_IOF_Item {
  SL_DOCUMENT_CLASS(DS_DocResManager, 3);

  // The first stored record for a link, or an empty one.
  ModuleFileData GetFileData(const FileLinkValue& link) const;

  // As read (and as written back): pictures with their frames, the frame
  // durations of animated pictures, other files (effects, meshes, sounds) and
  // the brushes' own pictures by GUID.
  std::map<FileLinkValue, FileRecords> imageFiles;
  std::map<FileLinkValue, std::vector<float>> frameDurations;
  std::map<FileLinkValue, FileRecords> otherFiles;
  std::map<Guid, BrushPicture> brushPictures;
  // Every file's bytes by link: the pictures, then other files not already there.
  std::map<FileLinkValue, FileRecords> fileStore;

 private:
  void FillFileStore();
};

// The table of the display unit being worked on; scene objects look resources up here.
DS_DocResManager*& CurrentResourceTable();

}  // namespace saverloom
