// Where a font face is found for a FontDesc: fontconfig (font_match.cpp) or the Windows fonts
// folder (win32/font_match.cpp).
#pragma once

#include <string>

#include "platform/gfx/font.h"

namespace saverloom::gfx {

struct FontFaceMatch {
  std::string path;     // the font file
  int index = 0;        // the face within it
  std::string matched;  // "Family Style", for logs
  // What the installed face lacks and FreeType adds, as GDI does.
  bool embolden = false;
  bool oblique = false;
};

// False with *error saying why when no face can be had.
bool MatchFontFace(const FontDesc& desc, FontFaceMatch* match, std::string* error);

}  // namespace saverloom::gfx
