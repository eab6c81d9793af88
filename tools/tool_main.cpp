// saverloom-tool: looks into, writes and renders scene documents.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tool_commands.h"

namespace {

// Picks a subcommand by the first argument and hands it the remaining ones, returning its result
// as the exit code of the process. The usage text here is printed both for help and for an unknown
// command. Each subcommand parses its own options, so a new one needs a declaration in
// tool_commands.h, a line in the chain of comparisons and an entry in this text.
constexpr const char* kUsage =
    "usage: saverloom-tool COMMAND [ARGS]\n"
    "\n"
    "commands:\n"
    "  inspect FILE [--extract DIR]\n"
    "                        print the document as JSON; with --extract, also write\n"
    "                        every embedded file to DIR and name it in the JSON\n"
    "  pack SCENE.json -o FILE [--assets DIR]... [--keep-out-of-range]\n"
    "                        write a document from its JSON, taking asset files from\n"
    "                        the JSON file's folder (or DIR); a value outside its\n"
    "                        field's range is refused unless kept\n"
    "  export FILE -o PROGRAM [--saver PATH]\n"
    "                        copy the saver (beside the tool, or PATH) with FILE as its\n"
    "                        own scene\n"
    "  render [--scene FILE] [--size WxH] [--time T | --from T0 --to T1 --fps F]\n"
    "         [--placement stretch|fit|fill] [--clock HH:MM:SS] -o OUT.png\n"
    "                        draw the scene (the built-in one without --scene) headless;\n"
    "                        a range writes OUT-0000.png, OUT-0001.png, ...; --clock\n"
    "                        sets the time the clocks show\n"
    "  new DIR -o SCENE.json write a scene of every picture under DIR, one plain slide\n"
    "                        each in name order, as the JSON pack reads\n"
    "  make-sample -o FILE   write the sample document\n"
    "  classes [--markdown] [--examples SCENE.json]...\n"
    "                        list every class a scene can name with its fields, kinds\n"
    "                        and defaults (as JSON, or as the scene guide's tables)\n";

}  // namespace

// The argc test comes first, so argv[1] is not read when it is missing. Asked-for help goes to
// standard output with code 0; a call without a command is an error, with the same text on
// standard error and code 2.
int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  const std::string command = argv[1];
  // Drops the program and command names: "saverloom-tool render -o a.png" passes on "-o" and
  // "a.png". argc is at least 2 here, so the range is valid and may be empty.
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "inspect") return saverloom::tool::Inspect(args);
  if (command == "pack") return saverloom::tool::Pack(args);
  if (command == "export") return saverloom::tool::Export(args);
  if (command == "render") return saverloom::tool::Render(args);
  if (command == "make-sample") return saverloom::tool::MakeSample(args);
  if (command == "new") return saverloom::tool::NewScene(args);
  if (command == "classes") return saverloom::tool::Classes(args);
  std::fprintf(stderr, "saverloom-tool: unknown command \"%s\"\n\n%s", command.c_str(), kUsage);
  return 2;
}
