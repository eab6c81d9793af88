// Feeds arbitrary text to the JSON load of `pack`: text that is not JSON ends with
// one of nlohmann's exceptions, JSON that is not a scene with JsonLoadError; nothing else may
// escape and nothing may crash. Asset files are asked of a reader confined to an empty
// folder made for the run, which refuses names that would lead out of it (and aborts
// should one ever get through). A scene that loads must write a document that loads
// again and writes back the same bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_support.h"

namespace {

namespace fs = std::filesystem;
using namespace saverloom;

fs::path g_assets;

void RemoveAssetFolder() {
  std::error_code ignored;
  fs::remove_all(g_assets, ignored);
}

std::vector<uint8_t> ReadAsset(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) throw std::runtime_error("not a file name");
  const fs::path relative(name);
  if (relative.has_root_path()) throw std::runtime_error("an absolute path");
  for (const auto& part : relative) {
    if (part == "..") throw std::runtime_error("leads out of the folder");
  }
  const fs::path full = (g_assets / relative).lexically_normal();
  const auto [end, ignored] = std::mismatch(g_assets.begin(), g_assets.end(), full.begin(), full.end());
  if (end != g_assets.end()) fuzz::Broken("an asset name led out of the asset folder");
  std::error_code error;
  if (!fs::is_regular_file(full, error)) throw std::runtime_error("no such asset file");
  std::ifstream in(full, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/saverloom-fuzz-assets-XXXXXX";
  if (!::mkdtemp(pattern.data())) fuzz::Broken("cannot make the asset folder");
  g_assets = fs::canonical(pattern);
  std::atexit(RemoveAssetFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nlohmann::ordered_json root;
  try {
    root = nlohmann::ordered_json::parse(data, data + size);
  } catch (const nlohmann::ordered_json::exception&) {
    return 0;  // not JSON (a syntax error, or a number beyond a double: out_of_range 406)
  }
  try {
    Document document = DocumentFromJson(root, ReadAsset);
    (void)DocumentToJson(document).dump();
    fuzz::CheckWriteBack(document);
  } catch (const JsonLoadError&) {
  }
  return 0;
}
