// Which registered effect classes play (make a runtime object that draws) and which still only
// load; and that every default "common_res" link a registered class names resolves in the
// shipped archive, except the ones listed as still to come with their family.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "document/class_registry.h"
#include "scene/json_archive.h"
#include "drawing/image_layer.h"
#include "platform/gfx/effect.h"
#include "platform/resources/module_resources.h"
#include "effect/effect_bases.h"

namespace saverloom {
namespace {

// tag -> whether it makes a runtime object. Each family flips its rows as its classes draw.
const std::map<std::string, bool> kPlays = {
    // sounds
    {"DS_MP3_Constructor", true}, {"DS_WAV_Constructor", true},
    // shader brushes
    {"DS_BackgroundCopy", true}, {"DS_MoveFX", true}, {"DS_BendFX", true}, {"DS_CloudFX", true},
    {"DS_ExpandFX", true}, {"DS_FireFX", true}, {"DS_LightFX", true}, {"DS_LightFX_II", true},
    {"DS_PatternBrush", true}, {"DS_PatternBrushC", true}, {"DS_RadialWaveFX", true},
    {"DS_RotationFX", true}, {"DS_WaterFX", true}, {"DS_WaterfallFX", true}, {"DS_WavesFX", true},
    // sprite particle systems, text and the explosion
    {"DS_BirdConstructor", true}, {"DS_DischargeConstructor", true}, {"DS_DischargeFXConstructor", true},
    {"DS_ExplosionConstructor", true}, {"DS_FishConstructor", true}, {"DS_FlowConstructor", true},
    {"DS_FlowerConstructor", true}, {"DS_FogConstructor", true}, {"DS_GhostConstructor", true},
    {"DS_GodRayConstructor", true}, {"DS_GrassConstructor", true}, {"DS_LightingConstructor", true},
    {"DS_RainConstructor", true}, {"DS_ScrollingTextConstructor", true}, {"DS_SparkleConstructor", true},
    {"DS_StatObjConstructor", true}, {"DS_StaticTextConstructor", true},
    // particle generators
    {"DS_Bling", true}, {"DS_CustomAirBrush", true}, {"DS_FireworkSimple", true}, {"DS_LightningGN", true},
    {"DS_Plant", true}, {"DS_RadialRays", true}, {"DS_Smoke", true}, {"DS_StaticAnimation", true},
    {"DS_TwinklingStars", true},
    // 3D objects
    {"DS_3D_in_2D_array_Constructor", true}, {"DS_ButterflyConstructor", true}, {"DS_ClockConstructor", true},
};

TEST(EffectInstances, EveryRegisteredEffectClassIsInTheTable) {
  std::set<std::string> registered;
  for (const ds_string& tag : ClassRegistry<DS_ABObj_Constructor>::Instance().Tags()) registered.insert(ToUtf8(tag));
  std::set<std::string> listed;
  for (const auto& [tag, plays] : kPlays) listed.insert(tag);
  EXPECT_EQ(registered, listed);
}

TEST(EffectInstances, ClassesThatPlayMakeARuntimeObjectAndTheOthersNone) {
  UnitContext unit;  // no device and no resource table
  for (const auto& [tag, plays] : kPlays) {
    auto factory = ClassRegistry<DS_ABObj_Constructor>::Instance().Find(FromUtf8(tag));
    ASSERT_TRUE(factory) << tag;
    auto description = factory();
    auto instance = description->CreateInstance(unit);
    EXPECT_EQ(instance != nullptr, plays) << tag;
    if (instance) {
      EXPECT_TRUE(instance->active()) << tag;
    }
  }
}

// Every {"path", "key"} link with a "common_res" module in a JSON view.
void CollectCommonResLinks(const nlohmann::ordered_json& node, std::set<int64_t>* keys) {
  if (node.is_object()) {
    auto path = node.find("path");
    auto key = node.find("key");
    if (path != node.end() && key != node.end() && path->is_string() && key->is_number_integer()) {
      std::string lower = path->get<std::string>();
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower.find("common_res") != std::string::npos) keys->insert(key->get<int64_t>());
    }
    for (const auto& [name, value] : node.items()) CollectCommonResLinks(value, keys);
  } else if (node.is_array()) {
    for (const auto& value : node) CollectCommonResLinks(value, keys);
  }
}

template <class Base>
void CollectDefaults(std::map<int64_t, std::set<std::string>>* users) {
  for (const ds_string& tag : ClassRegistry<Base>::Instance().Tags()) {
    auto object = ClassRegistry<Base>::Instance().Find(tag)();
    JsonWriteArchive archive;
    VisitObject(archive, "object", object);
    std::set<int64_t> keys;
    CollectCommonResLinks(archive.Take(), &keys);
    for (int64_t key : keys) (*users)[key].insert(ToUtf8(tag));
  }
}

// Resource numbers whose built-in content comes with its family, and which classes name them.
const std::map<int64_t, std::string> kStillToCome = {
};

TEST(BuiltInContent, EveryDefaultCommonResLinkResolvesInTheShippedArchive) {
  std::map<int64_t, std::set<std::string>> users;
  CollectDefaults<DS_ABObj_Constructor>(&users);
  CollectDefaults<DS_2D_Light>(&users);
  ASSERT_FALSE(users.empty());
  const resources::ModuleArchive* module = resources::DefaultModules().LoadModule(u"common_res.dll");
  ASSERT_NE(module, nullptr) << "the shipped common_res archive is missing";
  for (const auto& [key, tags] : users) {
    const auto number = static_cast<int32_t>(key);
    const auto effect = module->Find(resources::kTypeRcData, number);
    const auto picture = module->Find(resources::kTypeDds, number);
    const bool resolves = (effect && gfx::IsEffectSource(effect->data(), effect->size())) || picture;
    std::string names;
    for (const std::string& tag : tags) names += " " + tag;
    if (kStillToCome.count(key)) {
      EXPECT_FALSE(resolves) << "common_res " << key << " is shipped now: take it off the to-come list";
    } else {
      EXPECT_TRUE(resolves) << "common_res " << key << " (named by" << names << ") is not in the shipped archive";
    }
  }
  for (const auto& [key, family] : kStillToCome) {
    EXPECT_TRUE(users.count(key)) << "no class names common_res " << key << " by default any more";
  }
}

}  // namespace
}  // namespace saverloom
