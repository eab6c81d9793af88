/*
 * Lists the picture files below a folder and hands them out decoded, one at a time, in an endless
 * round. The listing fixes the play order; the feed then holds one future, ahead_, for the picture
 * at next_, and Next takes its result and sets the following decode going on another thread. That
 * thread uses only the decoder and its own copy of the path, so the index, the reports and the
 * skipped lines belong to the thread that calls Next.
 */
#include "playback/picture_folder.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <random>
#include <string_view>
#include <system_error>

#include "platform/resources/regular_file.h"

namespace saverloom {

namespace {

// The largest picture file read: the decoders refuse more pixels than that holds anyway.
constexpr uint64_t kMaxPictureFileBytes = uint64_t{512} << 20;

}  // namespace

bool HasPictureExtension(const std::string& name) {
  static constexpr std::array<std::string_view, 12> kExtensions = {
      ".jpg", ".jpeg", ".jpe", ".png", ".webp", ".heic", ".heif", ".hif", ".avif", ".bmp", ".tga", ".dds"};
  // Looking for the slash as well keeps a dot in a folder's name from counting: "a.png/b" stops at
  // the slash and is refused.
  const size_t dot = name.find_last_of("./");
  if (dot == std::string::npos || name[dot] != '.') return false;
  std::string extension = name.substr(dot);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return std::find(kExtensions.begin(), kExtensions.end(), extension) != kExtensions.end();
}

bool ListPictureFolder(const std::string& root, FolderOrder order, uint64_t seed, PictureFolder* out,
                       std::string* error) {
  namespace fs = std::filesystem;
  std::error_code code;
  out->root = root;
  out->paths.clear();
  if (!fs::is_directory(root, code)) {
    *error = "\"" + root + "\" is not a folder";
    if (code && code != std::errc::no_such_file_or_directory) *error += " (" + code.message() + ")";
    return false;
  }
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, code);
  if (code) {
    *error = "cannot read the folder \"" + root + "\": " + code.message();
    return false;
  }
  for (const fs::recursive_directory_iterator end; it != end; it.increment(code)) {
    if (code) break;
    std::error_code typeCode;
    // A file whose type cannot be asked is passed over; its separate error code leaves the walk's
    // own untouched.
    if (it->is_regular_file(typeCode) && HasPictureExtension(it->path().filename().string())) {
      out->paths.push_back(it->path().string());
    }
  }
  if (out->paths.empty()) {
    *error = "the folder \"" + root + "\" holds no pictures (JPEG, PNG, WebP, HEIC, AVIF, BMP, TGA or DDS files)";
    return false;
  }
  // Directory order is unspecified, so the paths are sorted even before a shuffle: the same files
  // and seed then start from the same list.
  std::sort(out->paths.begin(), out->paths.end());
  if (order == FolderOrder::Shuffled) {
    std::mt19937_64 engine(seed);
    std::shuffle(out->paths.begin(), out->paths.end(), engine);
  }
  return true;
}

std::unique_ptr<DS_SlideContainer> MakeFolderSlide(const FileLinkValue& picture) {
  auto slide = std::make_unique<DS_SlideContainer>();
  slide->fadeInSeconds.Ref() = 2;
  slide->fadeOutSeconds.Ref() = 2;
  slide->showSeconds.Ref() = 10;
  slide->duration.SetValue(1400);
  slide->layer->picture.value = picture;
  slide->layer->camera.panEnabled.Ref() = 1;
  return slide;
}

bool DecodePictureFile(const std::string& path, gfx::DecodedPicture* out, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!resources::ReadRegularFile(path, kMaxPictureFileBytes, &bytes, error)) return false;
  return gfx::DecodePicture(bytes.data(), bytes.size(), out, error);
}

PictureFeed::PictureFeed(PictureFolder folder, PictureDecoder decode)
    : folder_(std::move(folder)), decode_(std::move(decode)), reported_(folder_.paths.size(), false) {}

// The worker reaches decode_ through this, so the members must outlive it.
PictureFeed::~PictureFeed() {
  if (ahead_.valid()) ahead_.wait();
}

void PictureFeed::Start(size_t index) {
  ahead_ = std::async(std::launch::async, [this, path = folder_.paths[index]] {
    Decoded decoded;
    decoded.ok = decode_(path, &decoded.picture, &decoded.error);
    return decoded;
  });
}

bool PictureFeed::Next(Picture* out) {
  const size_t count = folder_.paths.size();
  for (size_t tries = 0; tries < count; ++tries) {
    if (!ahead_.valid()) Start(next_);
    // Blocks until the decode ends and leaves ahead_ invalid, free for the next Start.
    Decoded decoded = ahead_.get();
    const size_t index = next_;
    next_ = (next_ + 1) % count;
    // A folder of one good picture is not decoded ahead; the next call finds ahead_ invalid and
    // starts it then.
    if (count > 1 || !decoded.ok) Start(next_);
    if (decoded.ok) {
      out->path = folder_.paths[index];
      out->picture = std::move(decoded.picture);
      return true;
    }
    // The feed comes round again, so each bad picture is reported only the first time.
    if (reported_[index]) continue;
    reported_[index] = true;
    skipped_.push_back("picture \"" + folder_.paths[index] + "\" cannot be read (" + decoded.error +
                       "); it is passed over");
  }
  return false;
}

}  // namespace saverloom
