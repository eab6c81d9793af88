// The saver's entry point. Until the host exists it loads the scene and reports
// whether it could.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "document/document.h"
#include "document/load_error.h"

int main(int argc, char** argv) {
  const char* scene = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::puts("saverloom 0.1.0");
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0) {
      std::puts("usage: saverloom --scene FILE\n\nLoads the scene document FILE.");
      return 0;
    }
    if (std::strcmp(argv[i], "--scene") == 0 && i + 1 < argc) scene = argv[++i];
  }
  if (!scene) {
    std::fputs("saverloom: no scene given (--scene FILE); the player host is not built yet\n", stderr);
    return 2;
  }
  std::ifstream in(scene, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    saverloom::Document document = saverloom::LoadDocument(bytes);
    std::printf("%s: %zu slides\n", scene, document.show->slides.size());
    return 0;
  } catch (const saverloom::LoadError& error) {
    std::fprintf(stderr, "%s\n%s\n", saverloom::kMediaNotLoadedText, error.what());
    return 1;
  }
}
