// `classes [--markdown] [--examples SCENE.json]...`: every class a scene can name, with its
// fields as pack reads them (JSON name, kind, the value a left-out key keeps), walked from the
// registries and the classes' own field visits, so the scene guide cannot drift from the code.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "document/class_registry.h"
#include "scene/document.h"
#include "scene/json_archive.h"
#include "class_notes.h"
#include "tool_commands.h"

namespace saverloom::tool {

namespace {

using json = nlohmann::ordered_json;

// One row of a class's table. FieldWalk fills it, then CatalogueJson or Markdown prints it. The
// kind is either a readable description or the tag of another class, optionally after "list of ",
// and Markdown turns such a tag into a link. A null default marks a key that must be given.
struct FieldInfo {
  std::string name;
  std::string kind;
  json defaultValue;  // what a left-out key keeps, as the JSON view writes it
  std::string shown;  // the key inspect shows beside it (a mapped value), or empty
  bool top = false;   // beside "tag" rather than in "fields"
};

struct ClassInfo {
  std::string tag;
  std::string base;  // the base-class part visited after the class's own fields
  std::vector<FieldInfo> fields;
  // Set when the first visit of the class ends. Later visits then add nothing, so each field is
  // listed once, with the default seen on the first visit.
  bool done = false;
};

// A marker stored as the default value. Markdown's Cell compares against it to write "a new one".
constexpr const char* kNewGuid = "(a new GUID)";

// The lowest byte is red, so 0x0000FF becomes #FF0000. A value above 0xFFFFFF does not fit six
// digits and is given as a plain decimal number.
std::string ColourText(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
  return v > 0xFFFFFF ? std::to_string(v) : text;
}

// Walks a default object the way pack fills one from a JSON object that gives no keys: every
// value keeps its default, a list of records has one element (to show its fields), lists of
// objects are empty, and an object's own fields are not walked (its class is listed apart).
class FieldWalk final : public Archive {
 public:
  // Keeps a reference to the map, which must outlive the walk. The results build up there over
  // several calls of Walk.
  explicit FieldWalk(std::map<std::string, ClassInfo>& classes) : classes_(classes) {}

  // The object's own visit drives the callbacks below. Visiting with the current version gives the
  // fields of the newest layout.
  void Walk(DS_IOF_Item& item) {
    Enter(item.Tag());
    item.Visit(*this, item.CurrentVersion());
    Leave();
  }

  // Answering as a loading archive lets BeginList set the count and BeginObject set the tag that
  // the visit goes by. The Value overloads only read what they are given, so the object's defaults
  // stay as constructed.
  bool Loading() const override { return true; }
  bool ReadsNewestLayout() const override { return true; }
  void Value(const char* name, int32_t& v) override { Add(name, "integer", v); }
  void Value(const char* name, uint32_t& v) override { Add(name, "whole number", v); }
  void Value(const char* name, int64_t& v) override { Add(name, "64-bit integer", v); }
  void Value(const char* name, float& v) override { Add(name, "number", FloatJson(v)); }
  void Value(const char* name, bool& v) override { Add(name, "true / false", v); }
  void Value(const char* name, Point& v) override { Add(name, "point {x, y}", json{{"x", v.x}, {"y", v.y}}); }
  void Value(const char* name, ds_string& v) override { Add(name, "text", ToUtf8(v)); }
  // A class that makes itself a new GUID has no one default to show.
  void Value(const char* name, Guid& v) override {
    // A GUID made at construction would differ on every run, and the output with it, so the marker
    // is stored in its place.
    Add(name, "GUID", v == Guid{} ? json(ToUtf8(GuidToString(v))) : json(kNewGuid));
  }
  void Value(const char* name, FileData& v) override {
    if (name[0] == '\0') {  // shown in place: the enclosing object holds path and file
      Add("path", "text", ToUtf8(v.path));
      Add("file", "asset file name", "");
      return;
    }
    Add(name, "embedded file {path, file}", json{{"path", ToUtf8(v.path)}, {"size", 0}});
  }
  void Value(const char* name, ModuleFileData& v) override {
    Add(name, "embedded file {number, module, path, file}",
        json{{"number", v.number}, {"module", ToUtf8(v.module)}, {"path", ToUtf8(v.path)}, {"size", 0}});
  }
  using Archive::Value;
  void Colour(const char* name, uint32_t& v) override { Add(name, "colour", ColourText(v)); }
  void Mapped(const char* name, const char* suffix, double) override {
    // Inside a link, a vector or a list element the values went to a record, so the class has no
    // field to change.
    if (skip_ || (!records_.empty() && records_.back().depth == parts_.size())) return;
    // Looks for a field already added, so the visit must report the value before its mapping. A
    // field "wait" with the suffix "Seconds" gets "waitSeconds" as its shown key and "hundredths
    // of a second" as its kind.
    for (auto& field : Current().fields) {
      if (field.name == name) {
        field.shown = std::string(name) + suffix;
        if (std::string(suffix) == "Seconds") field.kind = "hundredths of a second";
        if (std::string(suffix) == "Byte") field.kind = "percent";
      }
    }
  }
  void Name(const char* name, ds_string& v) override { Add(name, "text", ToUtf8(v)); }
  void Title(const char* name, ds_string& v) override { Add(name, "text", ToUtf8(v), true); }

  // The base is opened as a part of its own, so its fields are stored once under its tag and the
  // derived class keeps just the name.
  void BeginBase(const char* tag, uint32_t&) override {
    if (!skip_ && Current().base.empty() && !Current().done) Current().base = tag;
    Enter(tag);
  }
  void EndBase() override { Leave(); }
  void BeginMember(const char* name, const char* tag, uint32_t&, MemberPlace place) override {
    // An unnamed member directly inside a list is an element. It gives the list its kind, while
    // its fields go to the element's own class.
    if (!records_.empty() && records_.back().depth == parts_.size() && !name) {
      records_.back().kind = std::string("list of ") + tag;
    } else if (name) {
      // The pointer is null when the field is not to be listed, but it is pushed all the same so
      // that EndMember has something to pop.
      members_.push_back(Add(name, tag, json::object(), place == MemberPlace::Top));
    }
    Enter(tag);
  }
  void EndMember() override {
    // Taken before Leave removes the part. The reference stays good because it points into the
    // map, not into the list of open parts.
    const ClassInfo& member = Current();
    Leave();
    if (members_.empty()) return;  // a list element
    FieldInfo* field = members_.back();
    members_.pop_back();
    if (!field) return;
    // The member's default is put together from the defaults of its class and that class's bases,
    // which are complete once its visit has ended.
    json defaults = json::object();
    for (const auto& f : AllFields(member.tag)) defaults[f.name] = f.defaultValue;
    field->defaultValue = std::move(defaults);
  }
  void BeginObject(const char* name, ds_string& tag, uint32_t&, uint32_t) override {
    // The null default makes the guide call this key required.
    Add(name, "image layer (an object with its \"tag\")", json(), true);
    tag = u"DS_2D_Light";  // any layer: its fields are listed with its class
    // Until EndObject, Add drops everything, so the fields of the layer made here are not mixed
    // into the slide. It is a counter so that nested objects work.
    ++skip_;
  }
  void EndObject() override { --skip_; }
  void BeginList(const char* name, uint32_t& count, ListKind kind) override {
    // Objects are listed under their own classes, so the count is 0 and no record is opened.
    if (kind == ListKind::Objects) {
      Add(name, "list of objects", json::array(), true);
      count = 0;
      return;
    }
    FieldInfo* field = Add(name, "list", json::array());
    // One element is enough to learn what fields the elements have.
    count = 1;
    records_.push_back({});
    records_.back().field = field;
    // The depth tells a record's own values from those of a class inside it. With one part open
    // the depth is 1, and values arriving at one open part go to the record. A member element
    // opens a second part, so its values go to its class.
    records_.back().depth = parts_.size();
  }
  void EndList() override {
    if (records_.empty()) return;
    Record record = std::move(records_.back());
    records_.pop_back();
    // No member set the kind, so it is built from the names collected, for example "list of {x,
    // y}".
    if (record.kind.empty()) record.kind = "list of " + record.Shape();
    // The field is null when the class was already listed or the list lies within another record.
    if (record.field) record.field->kind = record.kind;
  }
  void BeginRecord(const char* name) override {
    if (!name) return;  // a list element
    records_.push_back({});
    records_.back().named = name;
    records_.back().depth = parts_.size();
  }
  void EndRecord() override {
    // A list element has no name and leaves the list's record open for EndList to close.
    if (records_.empty() || records_.back().named.empty()) return;
    Record record = std::move(records_.back());
    // Removed before Add below, so that the finished record becomes a field of whatever encloses
    // it and not a value of itself.
    records_.pop_back();
    const std::string shape = record.Shape();
    std::string kind = shape == "{path, key}" ? "file link {path, key}" : shape;
    Add(record.named.c_str(), kind, record.values);
  }

  ClassInfo& Current() { return classes_[parts_.back()]; }
  // A class's own fields come first, then those of each base in turn. at() throws for a tag that
  // was not walked.
  std::vector<FieldInfo> AllFields(const std::string& tag) const {
    std::vector<FieldInfo> all;
    for (std::string at = tag; !at.empty();) {
      const ClassInfo& info = classes_.at(at);
      all.insert(all.end(), info.fields.begin(), info.fields.end());
      at = info.base;
    }
    return all;
  }

 private:
  struct Record {
    std::string named;  // a named record (a link, a vector); empty for a list element
    FieldInfo* field = nullptr;  // the list's field
    size_t depth = 0;            // the class parts open when it began
    std::string kind;
    std::vector<std::string> names;
    json values = json::object();
    std::string Shape() const {
      std::string text;
      for (const auto& n : names) text += (text.empty() ? "" : ", ") + n;
      return "{" + text + "}";
    }
  };
  void Enter(const std::string& tag) {
    parts_.push_back(tag);
    classes_[tag].tag = tag;
  }
  void Leave() {
    // While skipping, no fields are stored. Marking the class done then would make its real visit
    // later add nothing.
    if (!skip_) Current().done = true;
    parts_.pop_back();
  }
  // The field added, or null when it belongs to a record or to a class already listed.
  FieldInfo* Add(const char* name, const std::string& kind, json value, bool top = false) {
    if (skip_) return nullptr;
    // Equal depth means the value belongs to the innermost record and not to a class.
    if (!records_.empty() && records_.back().depth == parts_.size()) {
      Record& record = records_.back();
      record.names.push_back(name);
      record.values[name] = std::move(value);
      return nullptr;
    }
    ClassInfo& info = Current();
    if (info.done) return nullptr;
    info.fields.push_back({name, kind, std::move(value), "", top});
    // The pointer holds until the next field is added to the same class. BeginMember and BeginList
    // can keep it because what they enclose is stored in another class or in a record.
    return &info.fields.back();
  }

  std::map<std::string, ClassInfo>& classes_;
  std::vector<std::string> parts_;
  std::vector<Record> records_;
  std::vector<FieldInfo*> members_;
  int skip_ = 0;
};


struct Catalogue {
  std::map<std::string, ClassInfo> classes;
  std::vector<std::string> slides, layers, effects;
  // Holds just the registered classes. The guide takes a missing entry to mean that the class has
  // no tag of its own in a scene.
  std::map<std::string, uint32_t> versions;
};

// Makes one default object for each registered tag and walks it, noting the tag for its section
// and the version for its heading.
template <class Base>
void WalkRegistry(FieldWalk& walk, Catalogue& catalogue, std::vector<std::string>& tags) {
  for (const ds_string& tag : ClassRegistry<Base>::Instance().Tags()) {
    auto object = ClassRegistry<Base>::Instance().Find(tag)();
    walk.Walk(*object);
    tags.push_back(ToUtf8(tag));
    catalogue.versions[tags.back()] = object->CurrentVersion();
  }
}

// The order matters for shared parts: a base or member class met in several objects keeps the
// defaults of the first one walked. The show goes first and, not coming from a registry, gets no
// version.
Catalogue Collect() {
  Catalogue catalogue;
  FieldWalk walk(catalogue.classes);
  DS_SlideShow_Light show;
  walk.Walk(show);
  WalkRegistry<DS_SlideContainer>(walk, catalogue, catalogue.slides);
  WalkRegistry<DS_2D_Light>(walk, catalogue, catalogue.layers);
  WalkRegistry<DS_ABObj_Constructor>(walk, catalogue, catalogue.effects);
  return catalogue;
}

// Classes come out sorted by tag, as the map holds them, and the keys of each entry in the order
// written here. The keys base, shown and besideTag appear just where they apply.
json CatalogueJson(const Catalogue& catalogue) {
  json out = json::array();
  for (const auto& [tag, info] : catalogue.classes) {
    json fields = json::array();
    for (const auto& f : info.fields) {
      json field{{"name", f.name}, {"kind", f.kind}, {"default", f.defaultValue}};
      if (!f.shown.empty()) field["shown"] = f.shown;
      if (f.top) field["besideTag"] = true;
      fields.push_back(std::move(field));
    }
    json entry{{"tag", tag}};
    if (!info.base.empty()) entry["base"] = info.base;
    entry["fields"] = std::move(fields);
    out.push_back(std::move(entry));
  }
  return out;
}

// The first object of each tag in the scenes, as an example of the class.
void FindExamples(const json& node, const std::string& from, std::map<std::string, std::pair<json, std::string>>& out) {
  if (node.is_array()) {
    for (const auto& element : node) FindExamples(element, from, out);
    return;
  }
  if (!node.is_object()) return;
  if (const auto tag = node.find("tag"); tag != node.end() && tag->is_string()) {
    // try_emplace keeps the first object found, so earlier files win over later ones and an outer
    // object over those inside it.
    out.try_emplace(tag->get<std::string>(), node, from);
  }
  // Goes on below an object that has a tag, since a slide holds its layer and effects within it.
  for (const auto& [key, value] : node.items()) FindExamples(value, from, out);
}

// `value` without what equals `defaults` (recursively for objects) and without keys the
// defaults do not have (mapped values).
json WithoutDefaults(const json& value, const json& defaults) {
  // Anything but two objects is returned whole, so an array that differs in one element is shown
  // in full. For example, {a: 1, b: 2} against {a: 1, b: 3} leaves {b: 2}.
  if (!value.is_object() || !defaults.is_object()) return value;
  json out = json::object();
  for (const auto& [key, v] : value.items()) {
    const auto d = defaults.find(key);
    if (d == defaults.end() || *d == v) continue;
    json kept = WithoutDefaults(v, *d);
    // An object whose contents all matched is dropped. An empty object stays when the default is
    // something else, as it then differs.
    if (kept.is_object() && kept.empty() && d->is_object()) continue;
    out[key] = std::move(kept);
  }
  return out;
}

class Markdown {
 public:
  Markdown(const Catalogue& catalogue, std::map<std::string, std::pair<json, std::string>> examples)
      : catalogue_(catalogue), examples_(std::move(examples)) {}

  // Empty when every note names a class and field that exist; else what is stale.
  std::string StaleNotes() const {
    // Gathers all stale notes in one text, so they can be put right in one go.
    std::string stale;
    for (const auto& note : ClassNotes()) {
      const auto found = catalogue_.classes.find(note.tag);
      if (found == catalogue_.classes.end()) {
        stale += std::string("a note for the class ") + note.tag + ", which no scene can name\n";
        continue;
      }
      for (const auto& [field, text] : note.fields) {
        bool known = false;
        // Looks at the class's own fields alone. A note for an inherited field belongs under the
        // base class that holds it.
        for (const auto& f : found->second.fields) known = known || f.name == field;
        if (!known) stale += std::string("a note for ") + note.tag + "." + field + ", which the class does not have\n";
      }
    }
    return stale;
  }

  // Meant for one call per object, since the text and the set of written classes build up in
  // members.
  std::string Write() {
    Section("The scene", {"DS_SlideShow_Light", "DS_AudioFile"});
    Section("Slides", catalogue_.slides);
    std::vector<std::string> layers = catalogue_.layers;
    // Added by name to the registered layers. Class looks it up with at(), which throws unless a
    // walk has met this class.
    layers.push_back("DSM_Camera");
    Section("Image layers", layers);
    std::map<std::string, std::vector<std::string>> families;
    for (const auto& tag : catalogue_.effects) families[Family(tag)].push_back(tag);
    for (const auto& [base, title] : kFamilies) {
      // Two bases share the title for 3D objects. Erasing the family once it is written keeps that
      // section from appearing twice.
      if (const auto f = families.find(title); f != families.end()) {
        Section(title, f->second);
        families.erase(f);
      }
    }
    // What is left has a title outside kFamilies, such as "Effects: others".
    for (const auto& [title, tags] : families) Section(title, tags);
    std::vector<std::string> parts;
    for (const auto& [tag, info] : catalogue_.classes) {
      // Has to come after the other sections, because it takes whatever they did not write.
      if (!written_.contains(tag)) parts.push_back(tag);
    }
    Section("Shared parts", parts);
    return out_.str();
  }

 private:
  // The effect families by the base part their classes share, in the order the guide shows them.
  static constexpr std::pair<const char*, const char*> kFamilies[] = {
      {"DS_FX_Constructor", "Effects: shader brushes"},
      {"DS_BaseSpriteProp", "Effects: sprite particle systems, text and explosion"},
      {"DS_ParticleGenerator", "Effects: particle generators"},
      {"DS_3D_Obj_Ctrl", "Effects: 3D objects"},
      {"DS_3D_in_2D_array_Constructor", "Effects: 3D objects"},
      {"DS_Sound_Ctrl", "Effects: sounds"}};

  std::string Family(const std::string& tag) const {
    // Starts with the class itself and climbs through its bases, so the nearest match decides. A
    // class can therefore be listed in kFamilies directly.
    for (std::string at = tag; !at.empty(); at = catalogue_.classes.at(at).base) {
      for (const auto& [base, title] : kFamilies) {
        if (at == base) return title;
      }
    }
    return "Effects: others";
  }

  const ClassNote* Note(const std::string& tag) const {
    for (const auto& note : ClassNotes()) {
      if (note.tag == tag) return &note;
    }
    return nullptr;
  }

  // The order of the tests counts. A member's default is an object too, so the check for a known
  // class must come before the one for objects, or the whole object would be printed where a link
  // already leads to its fields.
  std::string Cell(const FieldInfo& field) const {
    const json& value = field.defaultValue;
    if (value.is_null()) return "required";
    if (value.is_array()) return value.empty() ? "empty" : value.dump();
    if (catalogue_.classes.contains(field.kind)) return "its defaults";
    if (value.is_object()) return "`" + value.dump() + "`";
    if (value == kNewGuid) return "a new one";
    std::string text = value.dump();
    // dump() writes strings with their quotes, so an empty text appears as two quotes and is given
    // as "empty".
    return text == "\"\"" ? "empty" : "`" + text + "`";
  }

  void Section(const std::string& title, const std::vector<std::string>& tags) {
    out_ << "### " << title << "\n\n";
    for (const auto& tag : tags) Class(tag);
  }

  void Class(const std::string& tag) {
    // Noted so that Write does not list the class again among the shared parts.
    written_.insert(tag);
    const ClassInfo& info = catalogue_.classes.at(tag);
    const ClassNote* note = Note(tag);
    out_ << "#### " << tag << "\n\n";
    if (note && note->summary[0]) out_ << note->summary << "\n\n";
    if (const auto v = catalogue_.versions.find(tag); v != catalogue_.versions.end()) {
      out_ << "Tag `" << tag << "`, newest version " << v->second << ".";
    } else if (tag == "DS_SlideShow_Light") {
      out_ << "The scene's `show`: it has no tag or fields of its own, only these two lists.";
    } else {
      out_ << "Shared by the classes that name it, in their `fields` (no tag of its own in a scene).";
    }
    if (!info.base.empty()) out_ << " Then the fields of [" << info.base << "](#" << Anchor(info.base) << ").";
    out_ << "\n\n";
    if (!info.fields.empty()) {
      out_ << "| key | kind | default | notes |\n|---|---|---|---|\n";
      for (const auto& field : info.fields) {
        std::string notes;
        if (note) {
          for (const auto& [name, text] : note->fields) {
            if (field.name == name) notes = text;
          }
        }
        // Appends to the handwritten note with a space between, or starts the text when there is
        // no note.
        auto add = [&notes](const std::string& more) { notes += (notes.empty() ? "" : " ") + more; };
        if (field.top) add("Beside `tag`, not in `fields`.");
        if (!field.shown.empty()) add("Inspect shows `" + field.shown + "` beside it.");
        std::string kind = field.kind;
        const std::string listOf = "list of ";
        const bool list = kind.starts_with(listOf);
        // The prefix is cut off to look up the class: in "list of DSM_Camera" just the tag becomes
        // a link and "list of " stays in front. A kind that is no known class stays plain text.
        const std::string element = list ? kind.substr(listOf.size()) : kind;
        if (catalogue_.classes.contains(element)) {
          kind = (list ? listOf : "") + "[" + element + "](#" + Anchor(element) + ")";
        }
        out_ << "| `" << field.name << "` | " << kind << " | " << Cell(field) << " | " << notes
             << " |\n";
      }
      out_ << "\n";
    }
    const auto example = examples_.find(tag);
    // An example is shown just for classes with a version, that is, those from a registry.
    if (example == examples_.end() || !catalogue_.versions.contains(tag)) return;
    json defaults = json::object();
    // The fields of a class and its bases lie together in one "fields" object in a scene, so their
    // defaults are gathered the same way.
    for (std::string at = tag; !at.empty(); at = catalogue_.classes.at(at).base) {
      for (const auto& f : catalogue_.classes.at(at).fields) defaults[f.name] = f.defaultValue;
    }
    const json& node = example->second.first;
    json shown{{"tag", tag}};
    for (const auto& [key, value] : node.items()) {
      if (key == "tag" || key == "version") continue;
      if (key == "fields") {
        shown["fields"] = WithoutDefaults(value, defaults);
      } else if (value.is_string()) {
        shown[key] = value;
      } else if (key == "layer") {
        // The layer is cut down to its tag, because its class has an example of its own to show.
        shown[key] = json{{"tag", value.value("tag", "")}};
      } else if (key == "timeLine") {
        // If the class has no such field, the lookup gives null and the time line is shown whole.
        json kept = WithoutDefaults(value, defaults["timeLine"]);
        if (!kept.empty()) shown[key] = std::move(kept);
      }
    }
    // Having a layer is what marks the example as a slide for the remark below.
    const bool slide = shown.contains("layer");
    out_ << "From `" << example->second.second << "`" << (slide ? " (its layer and effects left out)" : "")
         << ", with the keys that keep their defaults left out:\n\n```json\n"
         << shown.dump(2) << "\n```\n\n";
  }

  static std::string Anchor(const std::string& tag) {
    std::string out;
    for (char c : tag) {
      // isalnum and tolower are undefined for negative values, which a plain char outside ASCII
      // can have. DS_2D_Light becomes ds_2d_light, the form in which common Markdown renderers
      // name a heading.
      const auto u = static_cast<unsigned char>(c);
      if (c == '_' || c == '-' || std::isalnum(u)) out += static_cast<char>(std::tolower(u));
    }
    return out;
  }

  const Catalogue& catalogue_;
  std::map<std::string, std::pair<json, std::string>> examples_;
  std::set<std::string> written_;
  std::ostringstream out_;
};

}  // namespace

// Returns 0 on success, 1 when a scene file or the notes fail, and 2 for wrong arguments.
int Classes(const std::vector<std::string>& args) {
  bool markdown = false;
  std::vector<std::string> examples;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--markdown") {
      markdown = true;
    } else if (args[i] == "--examples" && i + 1 < args.size()) {
      examples.push_back(args[++i]);
    } else {
      std::fputs("usage: saverloom-tool classes [--markdown] [--examples SCENE.json]...\n", stderr);
      return 2;
    }
  }
  const Catalogue catalogue = Collect();
  // Without --markdown the result is JSON, and any example files named are not opened.
  if (!markdown) {
    std::cout << CatalogueJson(catalogue).dump(2) << '\n';
    return 0;
  }
  std::map<std::string, std::pair<json, std::string>> found;
  for (const auto& file : examples) {
    std::vector<unsigned char> text;
    if (!ReadFileBytes(file, text)) return 1;
    try {
      const std::filesystem::path path(file);
      // Keeps the last folder and the file name, so /data/scenes/rain/scene.json becomes
      // rain/scene.json and the guide does not depend on where the files lie.
      const std::string label = (path.parent_path().filename() / path.filename()).generic_string();
      FindExamples(json::parse(text.begin(), text.end()), label, found);
    } catch (const json::exception& error) {
      std::fprintf(stderr, "saverloom-tool: %s: not valid JSON: %s\n", file.c_str(), error.what());
      return 1;
    }
  }
  Markdown writer(catalogue, std::move(found));
  // Checked before anything is printed, so stale notes leave standard output empty and not half a
  // guide.
  if (const std::string stale = writer.StaleNotes(); !stale.empty()) {
    std::fprintf(stderr, "saverloom-tool: the class notes are out of date:\n%s", stale.c_str());
    return 1;
  }
  std::cout << writer.Write();
  return 0;
}

}  // namespace saverloom::tool
