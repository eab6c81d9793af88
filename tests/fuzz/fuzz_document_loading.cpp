// Loads arbitrary bytes the way a display unit does, as far as that works without a
// device: the stream load, every description's clone (what runtime objects start from),
// every slide's runtime objects (InstantiateAll: picture and border lookups, sound
// instances, which parse the WAV files the document carries), the picture placement, and
// a few steps of show time across the slides. A loaded document must also write back the
// same bytes, and its JSON view (embedded files named in memory) must pack back to them,
// as `inspect --extract` and `pack` do.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "document/class_registry.h"
#include "fuzz_support.h"
#include "drawing/layer_globals.h"
#include "drawing/render_context.h"
#include "params/random.h"
#include "playback/show_player.h"

namespace {

using namespace saverloom;

void CheckJsonRoundTrip(Document& document, const std::vector<uint8_t>& bytes) {
  fuzz::MemoryAssets assets;
  const nlohmann::ordered_json json = DocumentToJson(document, assets.Namer());
  // The view is printed and read back as text, as between the two commands.
  const std::string text = json.dump();
  const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(text);
  // Two things the view shows by design in a form that cannot give the same bits back: a
  // lone surrogate in a string (shown as U+FFFD) and a NaN's sign and payload ("NaN").
  // Such a document must still pack; only the bytes may differ.
  const bool lossy = text.find("\xEF\xBF\xBD") != std::string::npos || text.find("\"NaN\"") != std::string::npos;
  try {
    // A stored document may hold a value outside its field's range (the player holds it to
    // its limits); its view packs back as pack --keep-out-of-range writes it.
    Document packed = DocumentFromJson(parsed, assets.Reader(), FieldRanges::Keep);
    if (!lossy && SaveDocument(packed) != bytes) fuzz::Broken("the JSON view does not pack back to the same bytes");
  } catch (const JsonLoadError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    fuzz::Broken("the JSON view of a loaded document does not pack");
  }
}

std::vector<uint8_t> Framed(std::unique_ptr<DS_ABObj_Constructor>& object) {
  DS_IOF_W out;
  BinaryWriteArchive archive(out);
  VisitObject(archive, nullptr, object);
  return out.Take();
}

// What CreateInstance starts from: every description's clone, which recomputes its pixel
// placement from the stored fractions, and must write a frame that reads back.
void CheckClones(DS_SlideShow_Light& show) {
  for (auto& slide : show.slides) {
    for (auto* list : {&slide->effectDescriptions, &slide->soundDescriptions}) {
      for (auto& description : *list) {
        std::unique_ptr<DS_ABObj_Constructor> clone = description->Clone();
        if (!clone) fuzz::Broken("a description gives no clone");
        const std::vector<uint8_t> bytes = Framed(clone);
        try {
          ResourceBuffer buffer(bytes);
          DS_IOF_R<ResourceBuffer> stream(buffer);
          BinaryReadArchive archive(stream);
          std::unique_ptr<DS_ABObj_Constructor> back;
          VisitObject(archive, nullptr, back);
          if (buffer.Remaining() != 0 || Framed(back) != bytes) fuzz::Broken("a clone's frame does not read back");
        } catch (const LoadError&) {
          fuzz::Broken("a clone's frame does not load");
        }
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    Document document = LoadDocument(std::span<const uint8_t>(data, size));
    const std::vector<uint8_t> bytes = fuzz::CheckWriteBack(document);
    CheckJsonRoundTrip(document, bytes);

    UnitContext unit;  // a fresh unit: every run of an input replays the same
    unit.resources = document.resources.get();
    CheckClones(*document.show);
    ShowPlayer player(*document.show, unit);
    player.SetPicturePosition(2);
    // The first frame starts the first slide; the jumps then end a slide each (the longest a
    // slide can last is three times 2^32 seconds, so the last ones pass any slide).
    for (float t : {0.0f, 0.03f, 0.5f, 7.0f, 400.0f, 1e6f, 1e10f, 3e10f, 6e10f}) player.AdvanceTime(t);
  } catch (const LoadError&) {
  }
  return 0;
}
