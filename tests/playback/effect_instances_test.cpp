// That every registered effect class plays (makes a runtime object that draws), and that every default "common_res" link a registered class names resolves in the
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

// The exact set of registered classes is the registry test's; here each must play.
TEST(EffectInstances, EveryRegisteredEffectClassMakesAnActiveRuntimeObject) {
  UnitContext unit;  // no device and no resource table
  const auto tags = ClassRegistry<DS_ABObj_Constructor>::Instance().Tags();
  ASSERT_FALSE(tags.empty());
  for (const ds_string& tag : tags) {
    auto description = ClassRegistry<DS_ABObj_Constructor>::Instance().Find(tag)();
    auto instance = description->CreateInstance(unit);
    ASSERT_TRUE(instance) << ToUtf8(tag);
    EXPECT_TRUE(instance->active()) << ToUtf8(tag);
  }
}

// Every {"path", "key"} link with a "common_res" module in a JSON view.
void CollectCommonResLinks(const nlohmann::ordered_json& node, std::set<int64_t>* keys) {
  // A link counts only if it has both members with the right types: a text path and an integer
  // key. Other objects are merely searched for nested links.
  if (node.is_object()) {
    auto path = node.find("path");
    auto key = node.find("key");
    if (path != node.end() && key != node.end() && path->is_string() && key->is_number_integer()) {
      std::string lower = path->get<std::string>();
      // The cast to unsigned char is needed because std::tolower is undefined for negative values,
      // which a char of a non-ASCII path can have.
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // A substring match on the lowered path accepts any letter case, folder or extension. The
      // set merges a number that one object names several times.
      if (lower.find("common_res") != std::string::npos) keys->insert(key->get<int64_t>());
    }
    // Goes on into the members even after a match, so links at any depth are found. Plain values
    // end the recursion.
    for (const auto& [name, value] : node.items()) CollectCommonResLinks(value, keys);
  } else if (node.is_array()) {
    for (const auto& value : node) CollectCommonResLinks(value, keys);
  }
}

// Builds a default object of each class registered under Base and searches its JSON view, so no
// class has to list its own links. The result maps a resource number to the tags that name it, and
// calls for several bases add to the same map.
template <class Base>
void CollectDefaults(std::map<int64_t, std::set<std::string>>* users) {
  for (const ds_string& tag : ClassRegistry<Base>::Instance().Tags()) {
    auto object = ClassRegistry<Base>::Instance().Find(tag)();
    JsonWriteArchive archive;
    VisitObject(archive, "object", object);
    std::set<int64_t> keys;
    CollectCommonResLinks(archive.Take(), &keys);
    // Two classes with the same default link share one entry, so the number is checked once and a
    // failure can name both.
    for (int64_t key : keys) (*users)[key].insert(ToUtf8(tag));
  }
}

// Resource numbers whose built-in content comes with its family, and which classes name them.
const std::map<int64_t, std::string> kStillToCome = {
};

// Works through the links of the effect and the layer classes, then checks the to-come list
// against them from both sides.
TEST(BuiltInContent, EveryDefaultCommonResLinkResolvesInTheShippedArchive) {
  std::map<int64_t, std::set<std::string>> users;
  CollectDefaults<DS_ABObj_Constructor>(&users);
  CollectDefaults<DS_2D_Light>(&users);
  // Without any links the loop below would pass without having checked a thing.
  ASSERT_FALSE(users.empty());
  const resources::ModuleArchive* module = resources::DefaultModules().LoadModule(u"common_res.dll");
  ASSERT_NE(module, nullptr) << "the shipped common_res archive is missing";
  for (const auto& [key, tags] : users) {
    const auto number = static_cast<int32_t>(key);
    const auto effect = module->Find(resources::kTypeRcData, number);
    const auto picture = module->Find(resources::kTypeDds, number);
    // Raw data must also look like effect source to count, while a DDS picture counts by being
    // present. The effect is tested for presence before its bytes are read.
    const bool resolves = (effect && gfx::IsEffectSource(effect->data(), effect->size())) || picture;
    std::string names;
    for (const std::string& tag : tags) names += " " + tag;
    // A listed number must not resolve yet. This makes the test fail as soon as the content is
    // added, so that the entry gets removed and the number is checked like the others from then
    // on.
    if (kStillToCome.count(key)) {
      EXPECT_FALSE(resolves) << "common_res " << key << " is shipped now: take it off the to-come list";
    } else {
      EXPECT_TRUE(resolves) << "common_res " << key << " (named by" << names << ") is not in the shipped archive";
    }
  }
  // The opposite check: an entry that no default link names any more is out of date too.
  for (const auto& [key, family] : kStillToCome) {
    EXPECT_TRUE(users.count(key)) << "no class names common_res " << key << " by default any more";
  }
}

}  // namespace
}  // namespace saverloom
