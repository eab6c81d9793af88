// The subcommands of saverloom-tool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace saverloom::tool {

// The saver's own scene: "DDS" 107 of its module.
inline constexpr int32_t kProgramSceneNumber = 107;

int Classes(const std::vector<std::string>& args);
int Inspect(const std::vector<std::string>& args);
int MakeSample(const std::vector<std::string>& args);
int NewScene(const std::vector<std::string>& args);
int Pack(const std::vector<std::string>& args);
int Export(const std::vector<std::string>& args);
int Render(const std::vector<std::string>& args);

// Reads a whole file; false (with a message on standard error) when it cannot.
bool ReadFileBytes(const std::string& path, std::vector<unsigned char>& out);
// The bytes of the asset file `name` inside `folder`: refuses absolute names, "..",
// anything that leads outside the folder and anything but a regular file (throws
// std::runtime_error saying which).
std::vector<uint8_t> ReadConfinedAsset(const std::filesystem::path& folder, const std::string& name);
// Writes a whole file through a temporary beside it, with `mode` less the umask; false
// (with a message) when it cannot.
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, unsigned mode = 0666);

}  // namespace saverloom::tool
