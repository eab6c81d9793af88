// State blocks: SetStates sets exactly a block's states, in order, and leaves every other state of
// the device as it was.
#include <vector>

#include "gfx_test_support.h"
#include "platform/gfx/device_state.h"
#include "platform/gfx/device.h"

namespace saverloom::gfx::testing {
namespace {

// Every state slot of the device, render states first, then samplers, then stages.
std::vector<uint32_t> Snapshot(const Device& device) {
  std::vector<uint32_t> all;
  for (uint32_t i = 0; i < kRenderStateSlots; ++i) all.push_back(device.GetRenderState(static_cast<RenderState>(i)));
  for (uint32_t s = 0; s < kSamplerCount; ++s)
    for (uint32_t i = 0; i < kSamplerStateSlots; ++i) all.push_back(device.GetSamplerState(s, static_cast<SamplerState>(i)));
  for (uint32_t s = 0; s < kStageCount; ++s)
    for (uint32_t i = 0; i < kStageStateSlots; ++i) all.push_back(device.GetTextureStageState(s, static_cast<StageState>(i)));
  return all;
}

// Finds where a state entry sits in the vector that Snapshot builds, so its arithmetic must follow
// the push order there: render slots, then samplers unit by unit, then stages unit by unit. A
// Sampler entry for unit 2 lands at kRenderStateSlots + 2 * kSamplerStateSlots + its state number.
// Changing one function without the other makes the test compare the wrong slots.
size_t SlotOf(const StateEntry& e) {
  switch (e.kind) {
    case StateEntry::Kind::Render:
      return e.state;
    case StateEntry::Kind::Sampler:
      return kRenderStateSlots + e.unit * kSamplerStateSlots + e.state;
    case StateEntry::Kind::Stage:
      // Leaves the switch for the stage formula below, which also gives the function a return
      // value on the path after the switch.
      break;
  }
  return kRenderStateSlots + kSamplerCount * kSamplerStateSlots + e.unit * kStageStateSlots + e.state;
}

struct BlockCase {
  const char* name;
  StateBlock block;
};

class RenderStates : public GfxTest, public ::testing::WithParamInterface<BlockCase> {};

// Predicts the whole device state by patching a snapshot with the block's entries, then applies
// the block and compares slot by slot. A missing write and a stray write to some other state both
// show up as a differing slot.
TEST_P(RenderStates, ApplySetsExactlyTheBlocksStates) {
  Device& dev = device();
  // Away from the defaults, so that a value a block merely happens to share is still seen.
  dev.SetRenderState(RenderState::AlphaBlendEnable, 1);
  // One differs from the InvSrcAlpha that kAlphaBlend sets, so an apply that skipped this entry
  // would leave a visible difference.
  dev.SetRenderState(RenderState::DestBlend, static_cast<uint32_t>(Blend::One));
  dev.SetTextureStageState(0, StageState::ColorOp, static_cast<uint32_t>(TextureOp::Add));
  dev.SetSamplerState(1, SamplerState::AddressU, static_cast<uint32_t>(Address::Clamp));
  // Taken after the changes above and before SetStates, so those changes count as states that the
  // block must leave alone.
  std::vector<uint32_t> expected = Snapshot(dev);
  for (const StateEntry& e : GetParam().block) expected[SlotOf(e)] = e.value;  // the last entry wins
  dev.SetStates(GetParam().block);
  const std::vector<uint32_t> after = Snapshot(dev);
  ASSERT_EQ(after.size(), expected.size());
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], expected[i]) << GetParam().name << ", slot " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, RenderStates,
    ::testing::Values(
        BlockCase{"empty", StateBlock{}},
        BlockCase{"alpha_blend", states::kAlphaBlend},
        BlockCase{"modulate_texture", states::kModulateTexture},
        BlockCase{"samplers", states::LinearFilter(1) + states::Addressing(3, Address::Mirror)},
        BlockCase{"mixed_kinds", StateBlock{Render(RenderState::CullMode, Cull::None),
                                            Stage(1, StageState::TexCoordIndex, tci::kCameraSpacePosition | 1),
                                            Sampler(2, SamplerState::MipFilter, Filter::Point)}},
        BlockCase{"later_entry_wins", states::kAlphaBlend + states::kBlendOff}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StateBlocks, JoiningKeepsEveryEntryInOrder) {
  // Being constexpr, the join has to work at compile time. The entries number 3 + 1 + 3 = 7: the
  // repeated kAlphaBlend is appended again, not merged with the first.
  constexpr StateBlock joined = states::kAlphaBlend + states::kCullNone + states::kAlphaBlend;
  static_assert(joined.size() == 7);
  const StateEntry* e = joined.begin();
  // Indices 0 to 2 hold the first alpha block, 3 the cull entry and 4 to 6 the second alpha block,
  // so e[2] and e[6] are the same DestBlend entry.
  EXPECT_EQ(e[0], Render(RenderState::AlphaBlendEnable, 1));
  EXPECT_EQ(e[2], Render(RenderState::DestBlend, Blend::InvSrcAlpha));
  EXPECT_EQ(e[3], Render(RenderState::CullMode, Cull::None));
  EXPECT_EQ(e[6], Render(RenderState::DestBlend, Blend::InvSrcAlpha));
  EXPECT_EQ(Stage(1, StageState::ColorOp, TextureOp::Disable).unit, 1);
  EXPECT_EQ(Sampler(3, SamplerState::AddressV, Address::Mirror).state, static_cast<uint32_t>(SamplerState::AddressV));
}

}  // namespace
}  // namespace saverloom::gfx::testing
