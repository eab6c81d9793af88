// Font faces by face name from the Windows fonts folders (the system's and the user's), read
// with FreeType; a name that no face carries goes through the registry's FontSubstitutes.
#include "platform/gfx/font_match.h"

#include <windows.h>
#include <shlobj.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/win32/wide_text.h"

namespace saverloom::gfx {

namespace {

// Picks a font file and face index for a requested name, weight and slant, and says which styles
// the renderer must imitate. The first request scans the folders once into a process-wide list,
// which later requests only read, so fonts installed afterwards are not seen. MatchFontFace scores
// the faces of one family at a time and tries another name only while nothing has matched.
struct InstalledFace {
  std::string path;
  int index = 0;
  std::string family, style;
  int weight = 400;
  bool italic = false;
};

// The casts matter because tolower is undefined for negative char values, which bytes of non-ASCII
// UTF-8 names can be.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::vector<std::filesystem::path> FontFolders() {
  std::vector<std::filesystem::path> folders;
  for (const bool user : {false, true}) {
    PWSTR path = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(user ? FOLDERID_LocalAppData : FOLDERID_Fonts, 0, nullptr, &path))) {
      std::filesystem::path folder(path);
      if (user) folder = folder / L"Microsoft" / L"Windows" / L"Fonts";
      folders.push_back(folder);
    }
    // Freed on failure too, as SHGetKnownFolderPath requires; a null pointer is accepted.
    CoTaskMemFree(path);
  }
  return folders;
}

void AddFaces(FT_Library library, const std::filesystem::path& file, std::vector<InstalledFace>* faces) {
  const std::string path = win32::PathToUtf8(file);
  // One face is assumed until the first opens and gives the real count, so a .ttc holding four
  // faces is opened at indexes 0 to 3. A face that fails to open ends the file but keeps those
  // already added.
  FT_Long count = 1;
  for (FT_Long index = 0; index < count; ++index) {
    FT_Face face = nullptr;
    if (FT_New_Face(library, path.c_str(), index, &face) != 0) return;
    count = face->num_faces;
    InstalledFace record;
    record.path = path;
    record.index = static_cast<int>(index);
    record.family = face->family_name ? face->family_name : "";
    record.style = face->style_name ? face->style_name : "";
    record.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    record.weight = (face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
    // The OS/2 weight is finer than the bold flag, for example 300 or 600; zero or a missing table
    // leaves 700 or 400. The table belongs to the face, so it is read before FT_Done_Face.
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->usWeightClass)
      record.weight = os2->usWeightClass;
    FT_Done_Face(face);
    // Nameless faces are dropped, so an empty result from Substitute can never match one.
    if (!record.family.empty()) faces->push_back(std::move(record));
  }
}

const std::vector<InstalledFace>& InstalledFaces() {
  static std::vector<InstalledFace> faces;
  static std::once_flag once;
  std::call_once(once, [] {
    FT_Library library = nullptr;
    // A failed start leaves the list empty for the whole process, since call_once does not run
    // again after a normal return.
    if (FT_Init_FreeType(&library) != 0) return;
    for (const std::filesystem::path& folder : FontFolders()) {
      std::error_code ec;
      // With the error code, a folder that cannot be opened, such as a missing per-user one,
      // yields no entries instead of throwing.
      for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::wstring ext = entry.path().extension().native();
        for (wchar_t& c : ext) c = static_cast<wchar_t>(std::towlower(c));
        if (ext == L".ttf" || ext == L".otf" || ext == L".ttc") AddFaces(library, entry.path(), &faces);
      }
    }
    FT_Done_FreeType(library);
  });
  return faces;
}

// The FontSubstitutes entry for a face name ("Arial" -> "Liberation Sans"); empty when none.
std::string Substitute(const std::string& face) {
  wchar_t value[256] = {};
  // The size is in bytes, not characters; a value too long for the buffer fails and counts as no
  // substitute.
  DWORD size = sizeof value;
  const std::wstring name = win32::Widen(face);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes",
                   name.c_str(), RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
    return {};
  std::string text = win32::Narrow(value);
  if (auto comma = text.find(','); comma != std::string::npos) text.resize(comma);  // "Name,charset"
  return text;
}

}  // namespace

bool MatchFontFace(const FontDesc& desc, FontFaceMatch* out, std::string* error) {
  const std::vector<InstalledFace>& faces = InstalledFaces();
  const int wanted = static_cast<int>(std::clamp<uint32_t>(desc.weight ? desc.weight : 400, 1, 1000));
  const InstalledFace* best = nullptr;
  auto pick = [&](const std::string& family) {
    int bestScore = 0;
    for (const InstalledFace& face : faces) {
      if (!SameName(face.family, family)) continue;
      // Slant outweighs ordinary weight differences: for 700 italic, a 400 italic scores 300 and a
      // 700 upright 10000, so the italic wins. Equal scores keep the earlier face.
      const int score = std::abs(face.weight - wanted) + (face.italic != desc.italic ? 10000 : 0);
      if (!best || score < bestScore) best = &face, bestScore = score;
    }
    return best != nullptr;
  };
  if (!pick(desc.face)) {
    const std::string substitute = Substitute(desc.face);
    if (substitute.empty() || !pick(substitute)) {
      // As GDI, any face rather than none: the usual sans-serif faces first.
      for (const char* fallback : {"Arial", "Liberation Sans", "Tahoma", "DejaVu Sans"})
        if (pick(fallback) || pick(Substitute(fallback))) break;
      if (!best && !faces.empty()) best = &faces.front();
    }
  }
  // Reached only when no faces were found at all; out is left untouched.
  if (!best) {
    if (error) *error = "no font face in the Windows fonts folder for " + desc.face;
    return false;
  }
  out->path = best->path;
  out->index = best->index;
  out->matched = best->family + " " + best->style;
  // Asking for 700 and getting 400 sets this, while a 600 face is already heavy enough.
  out->embolden = wanted >= 700 && best->weight < 600;
  out->oblique = desc.italic && !best->italic;
  return true;
}

}  // namespace saverloom::gfx
