/*
 * Keeps the files a document carries and the device objects made from them: textures, effects,
 * meshes, fonts and glow targets. VisitFields loads or saves the carried records, and
 * CreateDeviceObjects builds the pictures from them and must run before lookups can make anything.
 * The lookups then fill the maps on demand, from carried bytes or from module resources. Texture
 * creation here shares one memory budget. ReleaseDeviceObjects and RestoreDeviceState bracket a
 * device reset.
 */
#include "media/resource_table.h"

#include <algorithm>

#include "document/load_error.h"
#include "params/media_param.h"
#include "platform/gfx/decode_ahead.h"
#include "platform/gfx/device.h"
#include "platform/gfx/effect.h"
#include "platform/gfx/font.h"
#include "platform/gfx/mesh.h"
#include "platform/gfx/texture_codecs.h"
#include "platform/resources/module_resources.h"

namespace saverloom {
namespace {

// The size an image entry takes when a frame's texture cannot be made.
constexpr uint32_t kMissingWidth = 800;
constexpr uint32_t kMissingHeight = 600;

// Serves loading and saving with one layout: the link comes first in each record, then whatever
// visitValue handles. The two branches must keep the same order, or saved documents no longer
// load.
template <class V, class F>
void VisitLinkMap(Archive& archive, const char* name, std::map<FileLinkValue, V>& map, F visitValue) {
  uint32_t count = static_cast<uint32_t>(map.size());
  archive.BeginList(name, count, ListKind::Records);
  if (archive.Loading()) {
    map.clear();
    for (uint32_t i = 0; i < count; ++i) {
      FileLinkValue link;
      archive.BeginRecord(nullptr);
      archive.Value("link", link);
      V value{};
      visitValue(archive, value);
      archive.EndRecord();
      map[std::move(link)] = std::move(value);  // a repeated link replaces the earlier entry
    }
  } else {
    for (auto& [link, value] : map) {
      // Map keys are const, so a copy goes to the archive.
      FileLinkValue key = link;
      archive.BeginRecord(nullptr);
      archive.Value("link", key);
      visitValue(archive, value);
      archive.EndRecord();
    }
  }
  archive.EndList();
}

void VisitRecordsOf(Archive& archive, FileRecords& records) {
  VisitRecords(archive, "records", records,
               [](Archive& a, ModuleFileData& record) { a.Value("record", record); });
}

// The text from the last "." of a path, in lower case.
ds_string Extension(const ds_string& path) {
  // Takes the last dot anywhere in the path, and only ASCII letters are folded, so "X.DLL" yields
  // ".dll". A path without a dot yields an empty string.
  const size_t dot = path.rfind(u'.');
  if (dot == ds_string::npos) return {};
  ds_string ext = path.substr(dot);
  for (char16_t& c : ext) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return ext;
}

bool NamesModule(const FileLinkValue& link) { return Extension(link.path) == u".dll"; }

// A static object, so that lookups can return a reference even when there is no entry to refer to.
const ImageEntry& EmptyImage() {
  static const ImageEntry empty;
  return empty;
}

}  // namespace

// Effects and fonts hear of the loss before the maps that hold them are destroyed.
DS_DocResManager::~DS_DocResManager() { ReleaseDeviceObjects(); }

void DS_DocResManager::FillFileStore() {
  fileStore.clear();
  for (const auto& [link, frames] : imageFiles) fileStore[link] = frames;
  // try_emplace lets an image's records win when the same link also appears among the other files.
  for (const auto& [link, records] : otherFiles) fileStore.try_emplace(link, records);
}

void DS_DocResManager::VisitFields(Archive& archive, uint32_t version) {
  VisitLinkMap(archive, "images", imageFiles, VisitRecordsOf);
  VisitLinkMap(archive, "frameDurations", frameDurations, [](Archive& a, std::vector<float>& d) {
    VisitRecords(a, "durations", d, [](Archive& b, float& v) { b.Value("duration", v); });
  });
  // Version 1 ends after the durations, version 2 adds the other files, and later versions add
  // brush pictures. The same tests apply when saving, so the version passed in decides what is
  // written.
  if (version != 1) VisitLinkMap(archive, "otherFiles", otherFiles, VisitRecordsOf);
  if (version != 1 && version != 2) {
    auto visitPicture = [&archive](Guid& guid, BrushPicture& picture) {
      archive.BeginRecord(nullptr);
      archive.Value("guid", guid);
      archive.Name("name", picture.name);
      archive.Value("flag", picture.flag);
      archive.Value("file", picture.file);
      archive.EndRecord();
    };
    uint32_t count = static_cast<uint32_t>(brushPictures.size());
    archive.BeginList("brushPictures", count, ListKind::Records);
    if (archive.Loading()) {
      brushPictures.clear();
      for (uint32_t i = 0; i < count; ++i) {
        Guid guid;
        BrushPicture picture;
        visitPicture(guid, picture);
        brushPictures[guid] = std::move(picture);
      }
    } else {
      for (auto& [guid, picture] : brushPictures) {
        Guid key = guid;
        visitPicture(key, picture);
      }
    }
    archive.EndList();
  }
  // The file store is not archived itself; it is derived from the two maps just read. Records that
  // lookups add to it are therefore not saved by this method.
  if (archive.Loading()) FillFileStore();
}

// ---- device objects ----

void DS_DocResManager::CreateDeviceObjects(gfx::Device& device) {
  CreateDeviceObjects(device, resources::DefaultModules());
}

void DS_DocResManager::CreateDeviceObjects(gfx::Device& device, resources::ModuleResources& modules) {
  // Runs first, while the old effects and fonts are still in their maps and can be told. The
  // clearing below ends the life of image entries and glow records, so references and pointers
  // handed out earlier must not be used afterwards.
  ReleaseDeviceObjects();
  // Both are kept as plain pointers for later lookups, so the device and the modules must outlive
  // their use here.
  device_ = &device;
  modules_ = &modules;
  pictureMemory_ = 0;
  imageMap.clear();
  brushTextures.clear();
  effectMap.clear();
  meshMap.clear();
  recordMeshMap.clear();
  glowTargetMap.clear();
  fontMap.clear();
  moduleCache = {};

  // Carried pictures that fit the budget (if every one before them loads) decode on worker
  // threads while the ones before them upload; the rest load one by one below, as lookups do.
  std::vector<const ModuleFileData*> ahead;
  std::vector<std::span<const uint8_t>> aheadBytes;
  uint64_t predicted = 0;
  for (const auto& [link, frames] : imageFiles) {
    for (const ModuleFileData& frame : frames) {
      gfx::PictureInfo info;
      // Frames without a path are left out because TextureFromRecord may find them in a module.
      // The min keeps the unsigned subtraction from wrapping. With a budget of 100 and 70
      // predicted, a picture of 40 is passed over, yet a later one of 20 still joins.
      if (frame.path.empty() || frame.data.empty() || !gfx::ProbePicture(frame.data.data(), frame.data.size(), &info) ||
          info.bytes > pictureBudget - std::min(pictureBudget, predicted))
        continue;
      predicted += info.bytes;
      // Points into imageFiles, which must stay unchanged until the second loop below has compared
      // these addresses.
      ahead.push_back(&frame);
      aheadBytes.push_back(frame.data);
    }
  }
  const unsigned threads = gfx::DecodeAhead::DefaultThreads(ahead.size());
  gfx::DecodeAhead decoder(std::move(aheadBytes), threads, threads);
  size_t nextAhead = 0;
  auto texture = [&](const ModuleFileData& frame) {
    // Both loops walk imageFiles in the same order, so comparing with the next waiting frame is
    // enough to tell whether this one was decoded ahead.
    if (nextAhead == ahead.size() || ahead[nextAhead] != &frame) return TextureFromRecord(frame);
    gfx::DecodedPicture picture;
    // The index moves on even when decoding fails; otherwise every later frame would miss its
    // match.
    if (!decoder.Take(nextAhead++, &picture)) return TextureEntry{};
    return TextureFromPicture(std::move(picture));
  };

  for (const auto& [link, frames] : imageFiles) {
    fileStore[link] = frames;
    ImageEntry entry;
    for (const ModuleFileData& frame : frames) AddFrame(entry, texture(frame));
    // A single picture has no use for frame times, so its entry keeps none.
    if (frames.size() > 1) {
      if (auto it = frameDurations.find(link); it != frameDurations.end()) entry.durations = it->second;
    }
    imageMap[link] = std::move(entry);
  }
  // Brush pictures draw on what the images left of the budget. One that fails gets no entry, and
  // GetBrushTexture then returns null.
  for (const auto& [guid, picture] : brushPictures) {
    TextureEntry made = TextureFromBytes(picture.file.data);
    if (made.texture) brushTextures[guid] = made.texture;
  }
}

// A failed frame still adds a null texture, which keeps the frame positions in step with the
// durations. The entry's size is that of the last frame added; a missing one counts as 800 x 600,
// ratio 0.75.
void DS_DocResManager::AddFrame(ImageEntry& entry, const TextureEntry& texture) {
  entry.textures.push_back(texture.texture);
  if (texture.texture) {
    entry.width = texture.width;
    entry.height = texture.height;
  } else {
    entry.width = kMissingWidth;
    entry.height = kMissingHeight;
  }
  entry.ratio = entry.width ? static_cast<float>(entry.height) / static_cast<float>(entry.width) : 0.0f;
}

TextureEntry DS_DocResManager::TextureFromBytes(const uint8_t* bytes, size_t size) {
  TextureEntry made;
  if (!device_ || !bytes || size == 0) return made;
  gfx::PictureInfo info;
  // Probing reads the size before anything is decoded, so a picture over the remaining budget
  // costs no decoding.
  if (!gfx::ProbePicture(bytes, size, &info) || info.bytes > pictureBudget - std::min(pictureBudget, pictureMemory_))
    return made;
  gfx::DecodedPicture picture;
  if (!gfx::DecodePicture(bytes, size, &picture)) return made;
  return TextureFromPicture(std::move(picture));
}

TextureEntry DS_DocResManager::TextureFromPicture(gfx::DecodedPicture&& picture) {
  TextureEntry made;
  uint64_t bytes = 0;
  // Counts the decoded levels themselves and checks the budget again, since pictures decoded ahead
  // arrive here having been checked only against the prediction.
  for (const auto& level : picture.levels) bytes += level.size();
  if (!device_ || bytes > pictureBudget - std::min(pictureBudget, pictureMemory_)) return made;
  // Copied out now because the picture is moved into the texture call.
  const uint32_t width = picture.width, height = picture.height;
  made.texture = gfx::CreateTextureFromPicture(*device_, std::move(picture), 1);
  if (!made.texture) return made;
  // Charged only once the texture exists, so failures use up no budget. CreateDeviceObjects sets
  // the total back to zero.
  pictureMemory_ += bytes;
  made.width = width;
  made.height = height;
  made.ratio = width ? static_cast<float>(height) / static_cast<float>(width) : 0.0f;
  return made;
}

TextureEntry DS_DocResManager::TextureFromBytes(std::span<const uint8_t> bytes) {
  return TextureFromBytes(bytes.data(), bytes.size());
}

// The returned archive belongs to the module loader; the cache merely remembers the pointer, and a
// rebuild of the device objects forgets it.
const resources::ModuleArchive* DS_DocResManager::CachedModule(const ds_string& name) {
  if (auto it = moduleCache.modules.find(name); it != moduleCache.modules.end()) return it->second;
  if (!modules_) return nullptr;
  const resources::ModuleArchive* module = modules_->LoadModule(name);
  if (module) moduleCache.modules[name] = module;  // a missing module is asked for again next time
  return module;
}

TextureEntry DS_DocResManager::TextureFromRecord(const ModuleFileData& record) {
  // A file the author took from disk: only the carried bytes; the path is never opened.
  if (!record.path.empty()) return TextureFromBytes(record.data);

  // A module's own picture comes before the bytes carried in the record, which serve as the
  // fallback. Textures are cached by module and number, so two records agreeing in both share the
  // first one made, whatever bytes they carry.
  if (const resources::ModuleArchive* module = CachedModule(record.module)) {
    auto& byNumber = moduleCache.moduleTextures[record.module];
    if (auto it = byNumber.find(record.number); it != byNumber.end()) return it->second;
    TextureEntry made;
    if (auto bytes = module->Find(resources::kTypeDds, record.number)) made = TextureFromBytes(bytes->data(), bytes->size());
    if (!made.texture) made = TextureFromBytes(record.data);
    if (made.texture) byNumber[record.number] = made;
    return made;
  }
  // Without the module, the carried bytes are the only source. Just successes are cached, so a
  // failed record is tried again on its next use.
  const auto key = std::make_pair(record.module, record.number);
  if (auto it = moduleCache.embeddedTextures.find(key); it != moduleCache.embeddedTextures.end()) return it->second;
  TextureEntry made = TextureFromBytes(record.data);
  if (made.texture) moduleCache.embeddedTextures[key] = made;
  return made;
}

// Always returns a record, with empty data when the module or the resource is absent; callers test
// the data. The bytes are copied so that the record does not lean on the archive's memory.
ModuleFileData DS_DocResManager::RecordFromModule(const ds_string& module, int32_t number, std::string_view type) {
  ModuleFileData record;
  record.module = module;
  record.number = number;
  if (modules_) {
    if (const resources::ModuleArchive* archive = modules_->LoadModule(module)) {
      if (auto bytes = archive->Find(type, number)) record.data = SharedBytes::Copy(*bytes);
    }
  }
  return record;
}

// ---- lookups ----

const ImageEntry& DS_DocResManager::GetImage(const FileLinkValue& link) {
  // An entry without textures counts as not made yet. One holding a null texture counts as made,
  // so a built-in picture that failed is not tried again on every lookup.
  if (auto it = imageMap.find(link); it != imageMap.end() && !it->second.textures.empty()) return it->second;
  // Leaves before touching the map, so a lookup made too early records nothing and can succeed
  // later.
  if (!device_) return EmptyImage();
  ImageEntry& entry = imageMap[link];
  if (link.path.empty() || NamesModule(link)) {
    // The path stays empty and the link's path becomes the module name, which sends
    // TextureFromRecord to the module and not to the disk-file case.
    ModuleFileData record;
    record.number = static_cast<int32_t>(link.key);
    record.module = link.path;
    FileRecords& stored = fileStore[link];
    if (stored.empty()) stored.push_back(record);
    entry = ImageEntry{};
    AddFrame(entry, TextureFromRecord(record));
    return entry;
  }
  fileStore[link];  // a disk picture the document does not carry: known, empty, never read
  return entry;
}

// One pointer per link, in the same order; a repeated link gives the same pointer twice. The
// entries stay the table's property and last until the image map is next cleared.
std::vector<const ImageEntry*> DS_DocResManager::GetImages(const std::vector<FileLinkValue>& links) {
  std::vector<const ImageEntry*> entries;
  entries.reserve(links.size());
  for (const FileLinkValue& link : links) entries.push_back(&GetImage(link));
  return entries;
}

// Reads an animated picture from one module resource: a count and that many durations, then a
// count and that many file records, each becoming a frame. Every early return leaves an entry
// without textures, so the next call tries again.
const ImageEntry& DS_DocResManager::GetModuleImage(const FileLinkValue& link) {
  if (auto it = imageMap.find(link); it != imageMap.end() && !it->second.textures.empty()) return it->second;
  if (!device_ || !modules_) return EmptyImage();
  ImageEntry& entry = imageMap[link];
  const resources::ModuleArchive* module = modules_->LoadModule(link.path);
  if (!module) return entry;
  auto bytes = module->Find(resources::kTypeDds, static_cast<int32_t>(link.key));
  if (!bytes) return entry;
  // The stream is read into locals first, so one that breaks off midway leaves no half-filled
  // entry.
  std::vector<float> durations;
  FileRecords records;
  try {
    ResourceBuffer buffer(*bytes);
    DS_IOF_R<ResourceBuffer> stream(buffer);
    uint32_t count = 0;
    stream.ReadULong(count);
    for (uint32_t i = 0; i < count; ++i) {  // one at a time: a hostile count runs out of bytes first
      float duration = 0;
      stream.ReadFloat(duration);
      durations.push_back(duration);
    }
    stream.ReadULong(count);
    for (uint32_t i = 0; i < count; ++i) {
      ModuleFileData record;
      stream.ReadModuleFileData(record);
      records.push_back(std::move(record));
    }
  } catch (const LoadError&) {
    return entry;  // a resource that is not such a stream yields nothing
  }
  entry = ImageEntry{};
  entry.durations = std::move(durations);
  for (const ModuleFileData& record : records) AddFrame(entry, TextureFromRecord(record));
  // Moved only after the loop above has used the records.
  fileStore[link] = std::move(records);
  return entry;
}

std::shared_ptr<gfx::Effect> DS_DocResManager::GetEffect(const FileLinkValue& link) {
  if (auto it = effectMap.find(link); it != effectMap.end()) return it->second;
  if (!device_) return nullptr;
  FileRecords& stored = fileStore[link];
  // A link with no carried record gets one from the module, and it stays in the file store for the
  // next lookup.
  if (stored.empty()) stored.push_back(RecordFromModule(link.path, static_cast<int32_t>(link.key), resources::kTypeRcData));
  const ModuleFileData& record = stored.back();
  std::shared_ptr<gfx::Effect> effect;
  if (gfx::IsEffectSource(record.data.data(), record.data.size())) {
    effect = gfx::CreateEffect(*device_, record.data.data(), record.data.size());
  } else {
    // A compiled effect of the original format: ours of the same module and number instead.
    const bool recordNamesModule = !record.module.empty();
    // The record's own module and number take precedence over the link, which may be a disk path
    // when the record came from elsewhere.
    const ds_string& module = recordNamesModule ? record.module : link.path;
    const int32_t number = recordNamesModule ? record.number : static_cast<int32_t>(link.key);
    ModuleFileData builtIn = RecordFromModule(module, number, resources::kTypeRcData);
    if (gfx::IsEffectSource(builtIn.data.data(), builtIn.data.size())) {
      effect = gfx::CreateEffect(*device_, builtIn.data.data(), builtIn.data.size());
    }
  }
  // A null result is stored as well, so an effect that cannot be made is not attempted on each
  // draw. The table must be rebuilt before it is tried again.
  effectMap[link] = effect;
  return effect;
}

std::shared_ptr<gfx::Effect> DS_DocResManager::GetEffect(const FileLinkValue& link, const FileLinkValue& builtIn) {
  std::shared_ptr<gfx::Effect> effect = GetEffect(link);
  // The second link is tried only if it names a module and differs from the first; repeating the
  // same link would just return the cached null.
  if (!effect && NamesModule(builtIn) && !(builtIn == link)) effect = GetEffect(builtIn);
  return effect;
}

std::shared_ptr<gfx::Mesh> DS_DocResManager::GetMesh(const FileLinkValue& link) {
  if (auto it = meshMap.find(link); it != meshMap.end()) return it->second;
  if (!device_) return nullptr;
  FileRecords& stored = fileStore[link];
  if (stored.empty()) stored.push_back(RecordFromModule(link.path, static_cast<int32_t>(link.key), resources::kTypeDds));
  const ModuleFileData& record = stored.front();
  std::shared_ptr<gfx::Mesh> mesh;
  if (!record.data.empty()) {
    mesh = std::make_shared<gfx::Mesh>();
    // A mesh that cannot be read becomes null and is cached that way, as with effects.
    if (!gfx::CreateMeshFromX(*device_, record.data.data(), record.data.size(), mesh.get())) mesh.reset();
  }
  meshMap[link] = mesh;
  return mesh;
}

std::shared_ptr<gfx::Mesh> DS_DocResManager::GetRecordMesh(const ModuleFileData& record) {
  // The path is part of the key so that disk files, which may share an empty module and number, do
  // not get each other's mesh.
  const auto key = std::make_tuple(record.module, record.number, record.path);
  if (auto it = recordMeshMap.find(key); it != recordMeshMap.end()) return it->second;
  if (!device_) return nullptr;
  auto make = [&](const uint8_t* bytes, size_t size) {
    auto mesh = std::make_shared<gfx::Mesh>();
    if (size == 0 || !gfx::CreateMeshFromX(*device_, bytes, size, mesh.get())) mesh.reset();
    return mesh;
  };
  std::shared_ptr<gfx::Mesh> mesh;
  // As with textures, a record with a path uses its carried bytes alone, and one without a path
  // prefers the module's resource.
  if (record.path.empty()) {
    if (const resources::ModuleArchive* module = CachedModule(record.module)) {
      if (auto bytes = module->Find(resources::kTypeDds, record.number)) mesh = make(bytes->data(), bytes->size());
    }
  }
  if (!mesh) mesh = make(record.data.data(), record.data.size());
  recordMeshMap[key] = mesh;
  return mesh;
}

// Needs no device, but modules are known only after CreateDeviceObjects. The reference points into
// the file store and lasts until that store is cleared or the link's records are replaced.
const ModuleFileData& DS_DocResManager::GetFileData(const FileLinkValue& link) {
  static const ModuleFileData kEmpty;
  if (auto it = fileStore.find(link); it != fileStore.end() && !it->second.empty()) return it->second.front();
  if (!NamesModule(link) || !modules_) return kEmpty;
  FileRecords& stored = fileStore[link];
  // Stored even when the module had nothing, so the resource is sought once and later calls return
  // the same empty record.
  stored.push_back(RecordFromModule(link.path, static_cast<int32_t>(link.key), resources::kTypeDds));
  return stored.front();
}

std::shared_ptr<gfx::Texture> DS_DocResManager::GetBrushTexture(const Guid& guid) const {
  auto it = brushTextures.find(guid);
  return it == brushTextures.end() ? nullptr : it->second;
}

void DS_DocResManager::FillGlowTargets(const Guid& guid, GlowTargets& record) {
  if (!device_) return;
  std::shared_ptr<gfx::Texture> brush = GetBrushTexture(guid);
  // Serves first use and device reset alike: targets that are missing are created, those still
  // there are kept, and each gets the brush's top level copied in. Without a brush texture the
  // targets exist but nothing is copied.
  for (auto& target : record.targets) {
    if (!target) {
      target = device_->CreateTexture(GlowTargets::kSize, GlowTargets::kSize, 1, gfx::usage::kRenderTarget,
                                      gfx::Format::A8R8G8B8, gfx::Pool::Default);
    }
    if (target && brush) device_->CopySurface(*target->SurfaceLevel(0), *brush->SurfaceLevel(0));
  }
}

GlowTargets* DS_DocResManager::GetGlowTargets(const Guid& guid) {
  if (!device_) return nullptr;
  auto [it, made] = glowTargetMap.try_emplace(guid);
  // Filled only when the record is new, so later lookups do not overwrite what the targets hold by
  // then.
  if (made) FillGlowTargets(guid, it->second);
  return &it->second;
}

std::shared_ptr<gfx::Font> DS_DocResManager::CreateFont(const Guid& guid, const FontMediaParam& param) {
  if (!device_) return nullptr;
  // Someone still holding the earlier font keeps it alive, but once out of the map it is no longer
  // told of device loss or reset.
  fontMap.erase(guid);  // the earlier font goes before the new one is made
  gfx::FontDesc desc;
  desc.height = param.height;
  desc.weight = static_cast<uint32_t>(param.weight);
  desc.italic = param.italic != 0;
  desc.face = ToUtf8(param.faceName);
  std::shared_ptr<gfx::Font> font = gfx::CreateFont(*device_, desc);
  fontMap[guid] = font;
  return font;
}

// ---- device events ----

void DS_DocResManager::RestoreDeviceState() {
  // The counterpart of ReleaseDeviceObjects, to be called once the device works again. Null checks
  // are needed because failed effects and fonts stay in their maps.
  for (auto& [link, effect] : effectMap) {
    if (effect) effect->OnResetDevice();
  }
  for (auto& [guid, font] : fontMap) {
    if (font) font->OnResetDevice();
  }
  // The targets were dropped at release, so this makes them anew and copies the brushes in again.
  for (auto& [guid, record] : glowTargetMap) FillGlowTargets(guid, record);
}

// Keeps every map entry: effects and fonts are told of the loss but not destroyed, and textures
// and meshes are left alone. Safe to repeat in the sense that already empty targets simply stay
// empty.
void DS_DocResManager::ReleaseDeviceObjects() {
  for (auto& [link, effect] : effectMap) {
    if (effect) effect->OnLostDevice();
  }
  for (auto& [guid, font] : fontMap) {
    if (font) font->OnLostDevice();
  }
  // Only the targets go, not their records, so pointers from GetGlowTargets remain valid across a
  // reset, though the targets inside are null until RestoreDeviceState runs.
  for (auto& [guid, record] : glowTargetMap) {
    for (auto& target : record.targets) target.reset();
  }
}

}  // namespace saverloom
