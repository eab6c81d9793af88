// A folder of pictures played as a slide show: the names are listed first (nothing decoded),
// then each picture is decoded on a worker thread while the one before it shows, so a folder
// of thousands starts as fast as one of four and holds only a few pictures at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/texture_codecs.h"
#include "playback/slide_show.h"

namespace saverloom {

enum class FolderOrder { Shuffled, ByName };

struct PictureFolder {
  std::string root;
  std::vector<std::string> paths;  // in play order
};

// Whether a file name ends in an extension the picture decoders read.
bool HasPictureExtension(const std::string& name);

// Every picture file under `root`, recursively, sorted by path or shuffled with `seed`. False
// with *error when the folder cannot be read or holds no pictures; folders and files it
// cannot enter are passed over.
bool ListPictureFolder(const std::string& root, FolderOrder order, uint64_t seed, PictureFolder* out,
                       std::string* error);

// The slide a folder's picture plays on: fades of 2 s around 10 s shown, the camera panning
// at its usual zoom and speed, the common border.
std::unique_ptr<DS_SlideContainer> MakeFolderSlide(const FileLinkValue& picture);

// Reads and decodes one picture file.
using PictureDecoder = std::function<bool(const std::string& path, gfx::DecodedPicture* out, std::string* error)>;
bool DecodePictureFile(const std::string& path, gfx::DecodedPicture* out, std::string* error);

// The folder's pictures in order, endlessly, each decoded one ahead of the one taken.
class PictureFeed {
 public:
  PictureFeed(PictureFolder folder, PictureDecoder decode = DecodePictureFile);
  ~PictureFeed();  // waits for a decode under way
  PictureFeed(const PictureFeed&) = delete;
  PictureFeed& operator=(const PictureFeed&) = delete;

  struct Picture {
    std::string path;
    gfx::DecodedPicture picture;
  };
  // The next picture that decodes, and starts decoding the one after. Pictures that do not
  // decode are passed over, each with a line in skipped(); false when a whole round of the
  // folder gave none.
  bool Next(Picture* out);

  const PictureFolder& folder() const { return folder_; }
  const std::vector<std::string>& skipped() const { return skipped_; }

 private:
  struct Decoded {
    bool ok = false;
    gfx::DecodedPicture picture;
    std::string error;
  };
  void Start(size_t index);

  PictureFolder folder_;
  PictureDecoder decode_;
  size_t next_ = 0;  // the index of the picture decoding (or to decode) next
  std::future<Decoded> ahead_;
  std::vector<std::string> skipped_;
  std::vector<bool> reported_;  // by index: said in skipped() already
};

}  // namespace saverloom
