// Prints every folder the program would search for shipped archives, in order, one a line,
// each followed by a tab and whether common_res.slra there is a whole archive ("valid"), a
// broken one ("invalid") or absent ("missing"). The install tests copy this program to where
// the saver is installed and run it there.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/resources/module_resources.h"

int main() {
  using namespace saverloom::resources;
  for (const std::filesystem::path& dir : ShippedArchiveDirs()) {
    std::error_code ec;
    const char* state = "missing";
    if (std::filesystem::exists(dir / (std::string("common_res") + kShippedArchiveExtension), ec)) {
      ArchiveModules one(ModuleArchive(), {dir});
      state = one.LoadModule(u"common_res.dll") ? "valid" : "invalid";
    }
    std::printf("%s\t%s\n", dir.string().c_str(), state);
  }
  return 0;
}
