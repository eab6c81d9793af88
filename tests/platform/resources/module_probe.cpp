// Prints the program's own module, one entry a line ("DDS 5 9 linked-in"), so that a test can
// run a copy of this program with an archive appended and see which module it got.
#include <cstdio>

#include "platform/resources/module_resources.h"

int main() {
  const auto& module = saverloom::resources::ProgramModule();
  for (const auto& entry : module.entries()) {
    auto bytes = module.Find(entry.type, entry.number);
    std::printf("%s %d %u ", entry.type.c_str(), entry.number, entry.size);
    if (bytes) std::fwrite(bytes->data(), 1, bytes->size(), stdout);
    std::printf("\n");
  }
  return 0;
}
