/*
 * Carries the resource table between its maps and an archive, using the same code in both
 * directions. VisitFields walks the maps in a fixed order and chooses by version which ones are
 * present, while VisitLinkMap and VisitRecordsOf handle the nested lists. After a load
 * FillFileStore derives fileStore from the image and other-file maps. GetFileData answers from
 * that derived map alone, so a change to the source maps does not show there until it is filled
 * again.
 */
#include "document/resource_table.h"

namespace saverloom {
namespace {

template <class V, class F>
void VisitLinkMap(Archive& archive, const char* name, std::map<FileLinkValue, V>& map, F visitValue) {
  // Holds the map's size when writing; when loading, BeginList replaces it with the stored count
  // that drives the loop below.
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
      // Map keys are const while Value takes a mutable reference, so a copy is handed over.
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

}  // namespace

DS_DocResManager*& CurrentResourceTable() {
  static DS_DocResManager* current = nullptr;
  return current;
}

ModuleFileData DS_DocResManager::GetFileData(const FileLinkValue& link) const {
  auto it = fileStore.find(link);
  // A link stored with no records is answered like an unknown one, since front() needs an element.
  if (it == fileStore.end() || it->second.empty()) return {};
  return it->second.front();
}

void DS_DocResManager::FillFileStore() {
  fileStore.clear();
  for (const auto& [link, frames] : imageFiles) fileStore[link] = frames;
  // try_emplace leaves an existing entry alone, so the picture wins when a link is in both maps;
  // the images must therefore go in first.
  for (const auto& [link, records] : otherFiles) fileStore.try_emplace(link, records);
}

void DS_DocResManager::VisitFields(Archive& archive, uint32_t version) {
  VisitLinkMap(archive, "images", imageFiles, VisitRecordsOf);
  VisitLinkMap(archive, "frameDurations", frameDurations, [](Archive& a, std::vector<float>& d) {
    VisitRecords(a, "durations", d, [](Archive& b, float& v) { b.Value("duration", v); });
  });
  if (version != 1) VisitLinkMap(archive, "otherFiles", otherFiles, VisitRecordsOf);
  // Version 1 holds images and frame durations, 2 adds otherFiles, and 3 adds the brush pictures.
  if (version != 1 && version != 2) {
    auto visitPicture = [&archive](Guid& guid, BrushPicture& picture) {
      archive.BeginRecord(nullptr);
      archive.Value("guid", guid);
      archive.Value("name", picture.name);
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
  if (archive.Loading()) FillFileStore();
}

}  // namespace saverloom
