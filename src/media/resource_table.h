// The document's resource table: the bytes of every file the scene uses, keyed by file link,
// and the device objects made from them once the table is given its display unit's device
// (pictures, brush textures, effects, meshes, glow targets, fonts). Reading the stream never
// touches a device, so `inspect` stays device-free. One table per display unit; its device
// objects are made on that unit's device and never handed to another unit.
//
// Pictures are never read from disk by path: a link the document does not carry yields an
// empty entry. Modules are found only among our own archives (platform/resources).
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "document/archive.h"
#include "document/document_object.h"

namespace saverloom {

namespace gfx {
class Device;
class Effect;
class Font;
class Texture;
struct Mesh;
struct DecodedPicture;
}  // namespace gfx
namespace resources {
class ModuleArchive;
class ModuleResources;
}  // namespace resources

class FontMediaParam;

struct BrushPicture {
  ds_string name;
  bool flag = false;
  FileData file;
  bool operator==(const BrushPicture&) const = default;
};

using FileRecords = std::vector<ModuleFileData>;

// A picture's frames as textures. A frame whose texture could not be made stays in its place
// as null and sets the size to 800 x 600.
struct ImageEntry {
  std::vector<std::shared_ptr<gfx::Texture>> textures;
  uint32_t width = 0, height = 0;
  float ratio = 0;               // height / width
  std::vector<float> durations;  // seconds per frame, only for pictures of several frames
};

// A texture made from a record, with the picture's own size.
struct TextureEntry {
  std::shared_ptr<gfx::Texture> texture;
  uint32_t width = 0, height = 0;
  float ratio = 0;
};

// Two 512 x 512 A8R8G8B8 render targets kept under a GUID, first filled with that GUID's
// brush texture. The record stays where it is for the table's life; its textures are
// dropped by ReleaseDeviceObjects and made and filled again by RestoreDeviceState.
struct GlowTargets {
  static constexpr uint32_t kSize = 512;
  std::array<std::shared_ptr<gfx::Texture>, 2> targets;
  uint32_t width = kSize, height = kSize;
  uint32_t index = 0;  // which target its owner draws into
  const std::shared_ptr<gfx::Texture>& Current() const { return targets[index & 1]; }
};

class DS_DocResManager final : public DS_IOF_Item {
  SL_DOCUMENT_CLASS("DS_DocResManager", 3);

  DS_DocResManager() = default;
  ~DS_DocResManager() override;
  DS_DocResManager(const DS_DocResManager&) = delete;
  DS_DocResManager& operator=(const DS_DocResManager&) = delete;

  // Called once after the stream load with the display unit's device: makes a texture for
  // every frame of every picture and every brush picture. Lookups before this make no device
  // objects. The device and the modules must outlive the table.
  void CreateDeviceObjects(gfx::Device& device, resources::ModuleResources& modules);
  // The same with the process-wide modules (the program's own and the shipped archives).
  void CreateDeviceObjects(gfx::Device& device);
  gfx::Device* device() const { return device_; }

  // The decoded picture memory one table may hold (every document's pictures are decoded
  // on every display unit); a picture that would go beyond it counts as missing.
  static constexpr uint64_t kDefaultPictureBudget = uint64_t{1} << 30;
  uint64_t pictureBudget = kDefaultPictureBudget;
  uint64_t pictureMemory() const { return pictureMemory_; }

  // --- lookups: never throw; a lookup that finds nothing yields nothing ---
  // The picture a link names. A picture the document carries was made at load; a module
  // resource (a ".dll" path, or the empty path for the program's own module) is made on first
  // use; a disk path the document does not carry gives an empty entry, and the disk is never read.
  const ImageEntry& GetImage(const FileLinkValue& link);
  std::vector<const ImageEntry*> GetImages(const std::vector<FileLinkValue>& links);
  // A picture that a module stores as a stream of its own: durations, then frame records.
  const ImageEntry& GetModuleImage(const FileLinkValue& link);
  // The effect of a link, made on first request and shared by every user; null when its bytes
  // are neither an effect of ours nor the link's built-in effect.
  std::shared_ptr<gfx::Effect> GetEffect(const FileLinkValue& link);
  // The same, with a class's built-in effect (a module link) when the link yields none.
  std::shared_ptr<gfx::Effect> GetEffect(const FileLinkValue& link, const FileLinkValue& builtIn);
  // The mesh of a link, made on first request; null when its bytes are not a usable X mesh.
  std::shared_ptr<gfx::Mesh> GetMesh(const FileLinkValue& link);
  // A mesh stored as a record, made on first request and kept by (module, number, path): the
  // module's "DDS" resource of that number when the module is there, else the carried bytes.
  // The path is never opened. Null when neither is a usable X mesh.
  std::shared_ptr<gfx::Mesh> GetRecordMesh(const ModuleFileData& record);
  // A texture made from a record by the same rule as a picture's frames (null texture when none).
  TextureEntry GetRecordTexture(const ModuleFileData& record) { return device_ ? TextureFromRecord(record) : TextureEntry{}; }
  // The first stored record for a link (sounds); a ".dll" link the document does not carry is
  // filled from its module's "DDS" resource. An empty record when there is none.
  const ModuleFileData& GetFileData(const FileLinkValue& link);
  // A brush's own picture; null when the document has none for the GUID.
  std::shared_ptr<gfx::Texture> GetBrushTexture(const Guid& guid) const;
  // The glow targets of a GUID, made and filled from its brush texture on first request.
  // Null before CreateDeviceObjects.
  GlowTargets* GetGlowTargets(const Guid& guid);
  // Always a new font with the parameter's settings; any earlier font of the GUID is released.
  std::shared_ptr<gfx::Font> CreateFont(const Guid& guid, const FontMediaParam& param);

  // --- device events ---
  // After a device reset: OnResetDevice on every effect and font; the glow targets are made
  // again where they were dropped and refilled from their brush textures.
  void RestoreDeviceState();
  // Before a device reset and when the table is destroyed: OnLostDevice on every effect and
  // font, and the glow targets' textures are dropped.
  void ReleaseDeviceObjects();

  // --- as read (and as written back); kept after the load for the JSON view ---
  // Pictures with their frames, the frame durations of animated pictures, other files
  // (effects, meshes, sounds) and the brushes' own pictures by GUID.
  std::map<FileLinkValue, FileRecords> imageFiles;
  std::map<FileLinkValue, std::vector<float>> frameDurations;
  std::map<FileLinkValue, FileRecords> otherFiles;
  std::map<Guid, BrushPicture> brushPictures;
  // Every file's bytes by link: the pictures, then other files not already there; lookups add
  // the records they fetch from modules.
  std::map<FileLinkValue, FileRecords> fileStore;

  // --- device objects and caches (filled by CreateDeviceObjects and the lookups) ---
  std::map<FileLinkValue, ImageEntry> imageMap;
  std::map<Guid, std::shared_ptr<gfx::Texture>> brushTextures;
  std::map<FileLinkValue, std::shared_ptr<gfx::Effect>> effectMap;  // null: could not be made
  std::map<FileLinkValue, std::shared_ptr<gfx::Mesh>> meshMap;      // null: could not be made
  std::map<std::tuple<ds_string, int32_t, ds_string>, std::shared_ptr<gfx::Mesh>> recordMeshMap;
  std::map<Guid, GlowTargets> glowTargetMap;
  std::map<Guid, std::shared_ptr<gfx::Font>> fontMap;

  // The per-table module cache: modules by name ("" is the program's own), the textures made
  // from module resources by number, and those made from carried bytes when the module was
  // not there, by (module name, number).
  struct ModuleCache {
    std::map<ds_string, const resources::ModuleArchive*> modules;
    std::map<ds_string, std::map<int32_t, TextureEntry>> moduleTextures;
    std::map<std::pair<ds_string, int32_t>, TextureEntry> embeddedTextures;
  };
  ModuleCache moduleCache;

 private:
  void FillFileStore();
  // Texture from a record: carried bytes for a record with a path; for a module resource the
  // module's "DDS" resource when the module is there, else the carried bytes.
  TextureEntry TextureFromRecord(const ModuleFileData& record);
  TextureEntry TextureFromBytes(std::span<const uint8_t> bytes);
  // Uploads a picture decoded elsewhere, within the same budget.
  TextureEntry TextureFromPicture(gfx::DecodedPicture&& picture);
  TextureEntry TextureFromBytes(const uint8_t* bytes, size_t size);
  const resources::ModuleArchive* CachedModule(const ds_string& name);
  // A record for (module, number) filled from the module's resource of the type, if it has one.
  ModuleFileData RecordFromModule(const ds_string& module, int32_t number, std::string_view type);
  static void AddFrame(ImageEntry& entry, const TextureEntry& texture);
  void FillGlowTargets(const Guid& guid, GlowTargets& record);

  gfx::Device* device_ = nullptr;
  resources::ModuleResources* modules_ = nullptr;
  uint64_t pictureMemory_ = 0;  // decoded memory of the pictures made since CreateDeviceObjects
};

}  // namespace saverloom
