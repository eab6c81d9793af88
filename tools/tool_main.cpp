// saverloom-tool: looks into, writes and renders scene documents.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tool_commands.h"

namespace {

constexpr const char* kUsage =
    "usage: saverloom-tool COMMAND [ARGS]\n"
    "\n"
    "commands:\n"
    "  inspect FILE          print the document as JSON\n"
    "  make-sample -o FILE   write the sample document\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "inspect") return saverloom::tool::Inspect(args);
  if (command == "make-sample") return saverloom::tool::MakeSample(args);
  std::fprintf(stderr, "saverloom-tool: unknown command \"%s\"\n\n%s", command.c_str(), kUsage);
  return 2;
}
