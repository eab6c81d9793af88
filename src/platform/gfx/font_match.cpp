/*
 * Asks fontconfig for the installed face nearest to a FontDesc and reports its file, its index in
 * that file and whether bold or slant must be added by the renderer.
 */
#include "platform/gfx/font_match.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>

namespace saverloom::gfx {

bool MatchFontFace(const FontDesc& desc, FontFaceMatch* out, std::string* error) {
  // fontconfig: family, weight and slant; its aliases map Windows names to installed faces.
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(desc.face.c_str()));
  // A weight of 0 counts as 400, and the clamp keeps the value inside the 1 to 1000 OpenType scale
  // before conversion: 700 becomes FC_WEIGHT_BOLD.
  int weight = FcWeightFromOpenType(static_cast<int>(std::clamp<uint32_t>(desc.weight ? desc.weight : 400, 1, 1000)));
  FcPatternAddInteger(pattern, FC_WEIGHT, weight);
  FcPatternAddInteger(pattern, FC_SLANT, desc.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) {
    if (error) *error = "fontconfig found no face for " + desc.face;
    return false;
  }
  // These strings stay owned by match, so they are copied into out before match is destroyed.
  FcChar8* file = nullptr;
  int index = 0, matched_weight = FC_WEIGHT_REGULAR, matched_slant = FC_SLANT_ROMAN;
  FcChar8* family = nullptr;
  FcChar8* style = nullptr;
  FcPatternGetString(match, FC_FILE, 0, &file);
  FcPatternGetInteger(match, FC_INDEX, 0, &index);
  FcPatternGetInteger(match, FC_WEIGHT, 0, &matched_weight);
  FcPatternGetInteger(match, FC_SLANT, 0, &matched_slant);
  FcPatternGetString(match, FC_FAMILY, 0, &family);
  FcPatternGetString(match, FC_STYLE, 0, &style);
  out->path = file ? reinterpret_cast<const char*>(file) : "";
  out->index = index;
  out->matched = std::string(family ? reinterpret_cast<const char*>(family) : "") + " " +
                 (style ? reinterpret_cast<const char*>(style) : "");
  // Asking for 700 and getting a regular face sets embolden; a demibold match counts as heavy
  // enough and is left alone.
  out->embolden = weight >= FC_WEIGHT_BOLD && matched_weight < FC_WEIGHT_DEMIBOLD;
  out->oblique = desc.italic && matched_slant == FC_SLANT_ROMAN;
  FcPatternDestroy(match);
  return true;
}

}  // namespace saverloom::gfx
