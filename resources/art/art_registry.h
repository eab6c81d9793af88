// The content generator's registry: every *_art.cpp file of this folder registers the files it
// makes with one SL_ART_ITEM line per file. `content-art --out DIR` writes each item to
// DIR/<folder>/<name> (folders: "common_res" for the shipped module, "gallery" for the gallery
// scenes' pictures, "mistvale" for the built-in scene's masks and sprites). Everything here is deterministic: the same build makes the same bytes.
#pragma once

#include <string>
#include <vector>

#include "../mistvale/mv_common.h"

namespace art {

// Writes the item to `path`; false on failure.
using ArtWriter = bool (*)(const std::string& path);

struct ArtItem {
  const char* folder;
  const char* name;
  ArtWriter write;
};

std::vector<ArtItem>& Items();

struct ArtRegistration {
  ArtRegistration(const char* folder, const char* name, ArtWriter write) { Items().push_back({folder, name, write}); }
};

// Grey levels (0..1) as an 8-bit grey PNG; RGBA floats (0..1, straight alpha) as an RGBA PNG.
bool WriteGreyPng(const std::string& path, int w, int h, const std::vector<float>& grey);
bool WriteRgbaPng(const std::string& path, int w, int h, const std::vector<float>& rgba);

}  // namespace art

#define SL_ART_CONCAT2(a, b) a##b
#define SL_ART_CONCAT(a, b) SL_ART_CONCAT2(a, b)
#define SL_ART_ITEM(folder, name, writer) \
  static const ::art::ArtRegistration SL_ART_CONCAT(art_item_, __LINE__)(folder, name, writer);
