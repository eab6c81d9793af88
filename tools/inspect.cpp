// `inspect FILE`: the loaded document as JSON on standard output.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "document/document.h"
#include "document/json_archive.h"
#include "document/load_error.h"
#include "tool_commands.h"

namespace saverloom::tool {

bool ReadFileBytes(const std::string& path, std::vector<unsigned char>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "saverloom-tool: cannot open \"%s\"\n", path.c_str());
    return false;
  }
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

int Inspect(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fputs("usage: saverloom-tool inspect FILE\n", stderr);
    return 2;
  }
  std::vector<unsigned char> bytes;
  if (!ReadFileBytes(args[0], bytes)) return 1;
  try {
    Document document = LoadDocument(bytes);
    std::cout << DocumentToJson(document).dump(2) << '\n';
    return 0;
  } catch (const LoadError& error) {
    std::fprintf(stderr, "%s\n%s\n", kMediaNotLoadedText, error.what());
    return 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s\nnot enough memory for the document\n", kMediaNotLoadedText);
    return 1;
  }
}

}  // namespace saverloom::tool
