/*
 * Checks the class registries that turn a stored tag into an object: one for layers, one for
 * slides, one for effects and sounds together. Three hand-written tag lists are the reference, and
 * the tests compare them with what each registry holds, what its factories make and what its
 * lookups refuse. The same lists then drive a document with an object of every tag through saving,
 * loading and the JSON view, and a clone of every effect through a byte comparison. A new or
 * renamed class therefore needs its list changed too.
 */
#include <gtest/gtest.h>

#include "document/class_registry.h"
#include "scene/document.h"
#include "scene/json_archive.h"
#include "support/document_fixtures.h"

namespace saverloom {
namespace {

// Lookups match exactly, so odd spellings such as FakeUndervater must stay as they are. The first
// tag also decides which slide comes first in EveryTagDocument, the one that receives all the
// effects.
const std::vector<std::string> kLayerTags = {"DS_2D_Light",       "DS_FlameLight", "DS_GlassBallLight",
                                             "DS_MatrixCodeLight", "FakeUndervater", "FakeLake2D",
                                             "DS_WaterRingLight"};
const std::vector<std::string> kSlideTags = {"DS_SlideContainer"};
// The two sound classes at the end share this registry with the visual effects, although a slide
// keeps them in a separate list.
const std::vector<std::string> kEffectTags = {
    "DS_GodRayConstructor", "DS_SparkleConstructor", "DS_FlowConstructor", "DS_FishConstructor",
    "DS_GhostConstructor", "DS_FogConstructor", "DS_LightingConstructor", "DS_GrassConstructor",
    "DS_RainConstructor", "DS_StatObjConstructor", "DS_FlowerConstructor", "DS_BirdConstructor",
    "DS_DischargeConstructor", "DS_DischargeFXConstructor", "DS_ButterflyConstructor",
    "DS_ClockConstructor", "DS_Bling", "DS_CustomAirBrush", "DS_TwinklingStars", "DS_BackgroundCopy",
    "DS_WavesFX", "DS_LightFX", "DS_PatternBrush", "DS_PatternBrushC", "DS_WaterFX", "DS_MoveFX",
    "DS_FireFX", "DS_ExpandFX", "DS_RadialWaveFX", "DS_RotationFX", "DS_WaterfallFX", "DS_BendFX",
    "DS_LightFX_II", "DS_CloudFX", "DS_ExplosionConstructor", "DS_FireworkSimple", "DS_LightningGN",
    "DS_Plant", "DS_RadialRays", "DS_Smoke", "DS_StaticAnimation", "DS_StaticTextConstructor",
    "DS_ScrollingTextConstructor", "DS_3D_in_2D_array_Constructor", "DS_MP3_Constructor",
    "DS_WAV_Constructor"};

// Sorting makes the result independent of the order in which the registry lists its tags. Repeats
// are kept, so a tag listed twice would make the comparison with the expected list fail.
template <class Base>
std::vector<std::string> Registered() {
  std::vector<std::string> tags;
  for (const auto& tag : ClassRegistry<Base>::Instance().Tags()) tags.push_back(ToUtf8(tag));
  std::sort(tags.begin(), tags.end());
  return tags;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(RegistryTest, EachRegistryHoldsExactlyItsOwnClasses) {
  EXPECT_EQ(Registered<DS_2D_Light>(), Sorted(kLayerTags));
  EXPECT_EQ(Registered<DS_SlideContainer>(), Sorted(kSlideTags));
  EXPECT_EQ(Registered<DS_ABObj_Constructor>(), Sorted(kEffectTags));
  // 7 layers, 1 slide and 46 effects and sounds make 54. Adding a class to both its registry and
  // its list still fails here until the total is raised.
  EXPECT_EQ(kLayerTags.size() + kSlideTags.size() + kEffectTags.size(), 54u);
}

TEST(RegistryTest, EveryFactoryMakesAnObjectOfItsOwnTag) {
  for (const auto& tag : kLayerTags) {
    auto factory = ClassRegistry<DS_2D_Light>::Instance().Find(FromUtf8(tag));
    // Ends the test at the first tag without a factory, before the null result could be called on
    // the next line.
    ASSERT_NE(factory, nullptr) << tag;
    EXPECT_EQ(factory()->Tag(), tag);
  }
  for (const auto& tag : kEffectTags) {
    auto factory = ClassRegistry<DS_ABObj_Constructor>::Instance().Find(FromUtf8(tag));
    ASSERT_NE(factory, nullptr) << tag;
    EXPECT_EQ(factory()->Tag(), tag);
  }
}

TEST(RegistryTest, LookupsAreExactAndPerRegistry) {
  struct Miss {
    const char16_t* tag;
  };
  const auto& effects = ClassRegistry<DS_ABObj_Constructor>::Instance();
  // The misses include tags that frames inside an effect carry, such as DS_ParticleGenerator and
  // DS_Sound_Ctrl, tags of the other two registries, and DS_WavesFX in lower case or with a
  // trailing space.
  for (const char16_t* tag : {u"DS_Firework", u"DS_FX_Constructor", u"DS_ParticleGenerator",
                              u"DS_Sound_Ctrl", u"DS_3D_Obj_Ctrl", u"DS_SlideContainer", u"DS_2D_Light",
                              u"ds_wavesfx", u"DS_WavesFX ", u""}) {
    EXPECT_EQ(effects.Find(tag), nullptr) << ToUtf8(tag);
  }
  EXPECT_EQ(ClassRegistry<DS_2D_Light>::Instance().Find(u"DS_WavesFX"), nullptr);
  EXPECT_EQ(ClassRegistry<DS_2D_Light>::Instance().Find(u"ds_2d_light"), nullptr);
  EXPECT_EQ(ClassRegistry<DS_SlideContainer>::Instance().Find(u"DS_2D_Light"), nullptr);
}

// One document that holds every tag: each layer class on a slide of its own, every
// effect class in a slide's effect list (and the sounds in its sound list).
Document EveryTagDocument() {
  Document document;
  for (const auto& tag : kLayerTags) {
    auto slide = std::make_unique<DS_SlideContainer>();
    slide->name.Ref() = FromUtf8(tag);
    slide->layer = ClassRegistry<DS_2D_Light>::Instance().Find(FromUtf8(tag))();
    document.show->slides.push_back(std::move(slide));
  }
  auto& slide = *document.show->slides.front();
  for (const auto& tag : kEffectTags) {
    // Each tag must be registered, because the factory is called without a null check.
    auto effect = ClassRegistry<DS_ABObj_Constructor>::Instance().Find(FromUtf8(tag))();
    effect->name = FromUtf8(tag);
    auto& list = tag == "DS_MP3_Constructor" || tag == "DS_WAV_Constructor" ? slide.soundDescriptions
                                                                             : slide.effectDescriptions;
    list.push_back(std::move(effect));
  }
  return document;
}

TEST(RegistryTest, DocumentWithEveryTagWritesBackItsOwnBytes) {
  Document document = EveryTagDocument();
  const auto bytes = SaveDocument(document);
  Document back = LoadDocument(bytes);
  EXPECT_EQ(SaveDocument(back), bytes);
  const auto& slide = *back.show->slides.front();
  // The front slide holds all 46: 44 visual effects and 2 sounds.
  EXPECT_EQ(slide.effectDescriptions.size() + slide.soundDescriptions.size(), kEffectTags.size());
  // The JSON view names every effect and shows no duplicate field.
  const auto json = DocumentToJson(back);
  const auto& effects = json["show"]["slides"][0]["effects"];
  ASSERT_EQ(effects.size(), kEffectTags.size() - 2);
  for (const auto& effect : effects) {
    // EveryTagDocument named each effect after its tag, so a name that ended up on another effect
    // after loading would show here.
    EXPECT_EQ(effect["name"], effect["tag"]);
    EXPECT_TRUE(effect.contains("timeLine")) << effect["tag"];
    EXPECT_TRUE(effect["fields"].is_object()) << effect["tag"];
  }
}

TEST(RegistryTest, EveryEffectCloneWritesTheSameBytes) {
  for (const auto& tag : kEffectTags) {
    auto effect = ClassRegistry<DS_ABObj_Constructor>::Instance().Find(FromUtf8(tag))();
    effect->name = u"original";
    // Set before cloning, so the clone has to carry the name and mode over to write the same
    // bytes.
    effect->timeLine.mode.Ref() = 1;
    auto clone = effect->Clone();
    ASSERT_NE(clone, nullptr) << tag;
    if (tag == "DS_PatternBrushC") {
      // Its clone is a plain pattern brush; both play alike.
      EXPECT_STREQ(clone->Tag(), "DS_PatternBrush");
      // The checks below expect the clone to keep its source's tag, which this class does not.
      continue;
    }
    EXPECT_STREQ(clone->Tag(), effect->Tag());
    EXPECT_EQ(test::WriteFramed(*clone), test::WriteFramed(*effect)) << tag;
  }
}

}  // namespace
}  // namespace saverloom
