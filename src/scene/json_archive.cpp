/*
 * Turns a scene document into ordered JSON. The show is visited through a write-only archive whose
 * stack of frames mirrors the nesting: a Begin call pushes an unfinished node, and the matching
 * End pops it and puts it into the frame below, so the calls must pair up to leave just the bottom
 * object for Take. The header and the resource table are not visited but built directly. Where a
 * file namer is set, file bytes that are not empty are handed to it and the name it returns is
 * stored with the entry.
 */
#include "scene/json_archive.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "scene/document.h"

namespace saverloom {

using json = nlohmann::ordered_json;

namespace {

// A name outside the visits (the header, a brush picture's name), as PutName shows it.
void NameJson(json& object, const std::string& key, const ds_string& v) {
  // Text behind a NUL would be lost to a reader, so the part before it goes under the plain key
  // and the whole text under a second one. Without a NUL the substr takes everything and no second
  // key is written.
  const size_t nul = v.find(u'\0');
  object[key] = ToUtf8(v.substr(0, nul));
  if (nul != ds_string::npos) object[key + kStoredNameSuffix] = ToUtf8(v);
}

}  // namespace

JsonWriteArchive::JsonWriteArchive() { stack_.push_back({Kind::Flat, "", false, json::object()}); }

// Moves the bottom object out, so it is called once, after the last End.
json JsonWriteArchive::Take() { return std::move(stack_.front().node); }

void JsonWriteArchive::Put(const char* name, json value, bool top) {
  Frame& frame = stack_.back();
  // List elements have no key, so the name is ignored here.
  if (frame.kind == Kind::List) {
    frame.node.push_back(std::move(value));
    return;
  }
  // In an object frame ordinary values go under "fields"; top puts a value beside it, next to the
  // tag and version.
  json& target = frame.kind == Kind::Object && !top ? frame.node["fields"] : frame.node;
  // Base-class parts share one field object: two fields of the same name would hide one.
  if (target.contains(name)) throw std::logic_error(std::string("duplicate field name \"") + name + "\"");
  target[name] = std::move(value);
}

void JsonWriteArchive::Push(Kind kind, const char* name, bool top, json node) {
  // List elements may come with a null name, as the audio files do.
  stack_.push_back({kind, name ? name : "", top, std::move(node)});
}

void JsonWriteArchive::Pop() {
  // The frame has to leave the stack before Put, which writes into whatever is then on top: the
  // parent.
  Frame frame = std::move(stack_.back());
  stack_.pop_back();
  Put(frame.name.c_str(), std::move(frame.node), frame.top);
}

// The shortest decimal that reads back as the same float, so 1.2f shows as 1.2.
double FloatForJson(float v) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, v);
  // Widening 1.2f directly would show 1.2000000476837158. The string is there because to_chars
  // writes no terminating zero and strtod needs one.
  return std::strtod(std::string(text, result.ptr).c_str(), nullptr);
}

json FloatJson(float v) {
  // JSON has no numbers for these, so they are written as strings.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  return FloatForJson(v);
}

void JsonWriteArchive::Value(const char* name, float& v) { Put(name, FloatJson(v)); }

void JsonWriteArchive::Value(const char* name, Point& v) { Put(name, json{{"x", v.x}, {"y", v.y}}); }
void JsonWriteArchive::Value(const char* name, ds_string& v) { Put(name, ToUtf8(v)); }
void JsonWriteArchive::Value(const char* name, Guid& v) { Put(name, ToUtf8(GuidToString(v))); }

void JsonWriteArchive::Value(const char* name, FileData& v) {
  const bool named = namer_ && !v.data.empty();
  // An empty name means the file's parts go straight into the current frame; otherwise they form
  // an object of their own under the name.
  if (name[0] == '\0') {
    Put("path", ToUtf8(v.path));
    Put("size", v.data.size());
    if (named) Put("file", namer_("objects", v.path, v.data));
  } else {
    json value{{"path", ToUtf8(v.path)}, {"size", v.data.size()}};
    if (named) value["file"] = namer_("objects", v.path, v.data);
    Put(name, std::move(value));
  }
}

void JsonWriteArchive::Value(const char* name, ModuleFileData& v) {
  json value{{"number", v.number},
             {"module", ToUtf8(v.module)},
             {"path", ToUtf8(v.path)},
             {"size", v.data.size()}};
  if (namer_ && !v.data.empty()) value["file"] = namer_("objects", v.path, v.data);
  Put(name, std::move(value));
}

void JsonWriteArchive::Mapped(const char* name, const char* suffix, double value) {
  // Narrowed to float so that mapped values show as briefly as the rest: 1.2000000476837158
  // appears as 1.2.
  Put((std::string(name) + suffix).c_str(), FloatJson(static_cast<float>(value)));
}

void JsonWriteArchive::Name(const char* name, ds_string& v) { PutName(name, v, false); }
void JsonWriteArchive::Title(const char* name, ds_string& v) { PutName(name, v, true); }

// Splits at a NUL as NameJson does, but goes through Put, so both keys land where top says and are
// checked for duplicates.
void JsonWriteArchive::PutName(const char* name, const ds_string& v, bool top) {
  const size_t nul = v.find(u'\0');
  Put(name, ToUtf8(v.substr(0, nul)), top);
  if (nul != ds_string::npos) Put((std::string(name) + kStoredNameSuffix).c_str(), ToUtf8(v), top);
}

void JsonWriteArchive::BeginMember(const char* name, const char*, uint32_t&, MemberPlace place) {
  Push(Kind::Flat, name, place == MemberPlace::Top, json::object());
}
void JsonWriteArchive::EndMember() { Pop(); }

void JsonWriteArchive::BeginObject(const char* name, ds_string& tag, uint32_t&, uint32_t shownVersion) {
  // Being top, a nested object stands beside its parent's "fields", not inside. Its own "fields"
  // is made now, so it is present even when nothing is put in it.
  Push(Kind::Object, name, true,
       json{{"tag", ToUtf8(tag)}, {"version", shownVersion}, {"fields", json::object()}});
}
void JsonWriteArchive::EndObject() { Pop(); }

void JsonWriteArchive::BeginList(const char* name, uint32_t&, ListKind kind) {
  // In an object frame a list of objects stands beside "fields", while a list of records such as
  // audioFiles goes inside.
  Push(Kind::List, name, kind == ListKind::Objects, json::array());
}
void JsonWriteArchive::EndList() { Pop(); }

void JsonWriteArchive::BeginRecord(const char* name) { Push(Kind::Flat, name, false, json::object()); }
void JsonWriteArchive::EndRecord() { Pop(); }

namespace {

json LinkJson(const FileLinkValue& link) {
  return json{{"path", ToUtf8(link.path)}, {"key", link.key}};
}

// With a namer: the records behind the sizes, each as the asset file's name when it is
// a plain picture of the link's own path, else as an object with its record details.
json FilesJson(const FileNamer& namer, const char* group, const FileLinkValue& link, const FileRecords& records) {
  // Gets one element for each record, in record order, so the array lines up with the "sizes"
  // written by the caller.
  json files = json::array();
  for (const auto& record : records) {
    // A record with number 0, no module and the link's own path adds nothing to the link, so the
    // file name alone will do.
    const bool plain = record.number == 0 && record.module.empty() && record.path == link.path;
    if (plain && !record.data.empty()) {
      files.push_back(namer(group, record.path, record.data));
      continue;
    }
    // A plain record without bytes also comes here and is written without a "file", which keeps
    // its place in the array.
    json element{{"path", ToUtf8(record.path)}, {"number", record.number}, {"module", ToUtf8(record.module)}};
    if (!record.data.empty()) {
      // A record without a path is named after its module.
      element["file"] = namer(group, record.path.empty() ? record.module : record.path, record.data);
    }
    files.push_back(std::move(element));
  }
  return files;
}

json ResourcesToJson(const DS_DocResManager& table, const FileNamer& namer) {
  json images = json::array();
  for (const auto& [link, frames] : table.imageFiles) {
    json entry = LinkJson(link);
    entry["frames"] = frames.size();
    entry["sizes"] = json::array();
    for (const auto& frame : frames) entry["sizes"].push_back(frame.data.size());
    if (namer) entry["files"] = FilesJson(namer, "images", link, frames);
    images.push_back(std::move(entry));
  }
  json durations = json::array();
  for (const auto& [link, list] : table.frameDurations) {
    json entry = LinkJson(link);
    entry["durations"] = json::array();
    for (float d : list) entry["durations"].push_back(FloatJson(d));
    durations.push_back(std::move(entry));
  }
  json others = json::array();
  for (const auto& [link, records] : table.otherFiles) {
    json entry = LinkJson(link);
    entry["sizes"] = json::array();
    for (const auto& record : records) entry["sizes"].push_back(record.data.size());
    if (namer) entry["files"] = FilesJson(namer, "otherFiles", link, records);
    others.push_back(std::move(entry));
  }
  json brushes = json::array();
  for (const auto& [guid, picture] : table.brushPictures) {
    json entry{{"guid", ToUtf8(GuidToString(guid))}};
    NameJson(entry, "name", picture.name);
    entry["size"] = picture.file.data.size();
    // Flag and path are written only with a namer; without one a brush shows its guid, name and
    // size.
    if (namer) {
      entry["flag"] = picture.flag;
      entry["path"] = ToUtf8(picture.file.path);
      if (!picture.file.data.empty()) entry["file"] = namer("brushPictures", picture.file.path, picture.file.data);
    }
    brushes.push_back(std::move(entry));
  }
  return json{{"version", table.ShownVersion()},
              {"images", std::move(images)},
              {"frameDurations", std::move(durations)},
              {"otherFiles", std::move(others)},
              {"brushPictures", std::move(brushes)}};
}

}  // namespace

json DocumentToJson(Document& document, const FileNamer& namer) {
  JsonWriteArchive archive;
  archive.SetFileNamer(namer);
  document.show->Visit(archive, document.show->CurrentVersion());
  // Keys keep the order in which they are added, so the output reads header, show, resources.
  json root = json::object();
  NameJson(root, "header", document.header);
  root["show"] = archive.Take();
  root["resources"] = ResourcesToJson(*document.resources, namer);
  return root;
}

}  // namespace saverloom
