// One track of the background-music playlist.
#pragma once

#include "document/document_object.h"

namespace saverloom {

class DS_AudioFile final : public DS_IOF_Item {
  SL_DOCUMENT_CLASS(DS_AudioFile, 1);

  ds_string name;
  FileData file;
};

}  // namespace saverloom
