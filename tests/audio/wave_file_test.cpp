/*
 * Checks that ParseWave finds the format and the sample data in a RIFF file held in memory, and
 * that WaveHundredths turns a byte count and a byte rate into a length. The parse cases are put
 * together from chunks, some then damaged by hand, and one test loops over them all. The length
 * cases are a plain table of inputs and rounded results.
 */
#include "audio/wave_file.h"

#include <gtest/gtest.h>

#include "platform/sound/sound_test_support.h"

namespace saverloom {
namespace {

namespace st = sound::test;

struct ParseCase {
  const char* what;
  std::vector<uint8_t> bytes;
  bool found;
  size_t samples = 0;        // bytes of sample data found
  uint32_t rate = 0;
  uint16_t extraSize = 0;
};

std::vector<ParseCase> ParseCases() {
  const sound::WaveFormat mono = st::Pcm16(8000, 1);
  const auto fmt = st::Chunk("fmt ", st::FormatBody(mono));
  // Offsets below are counted back from the end of the file; they hold because 1000 is even, so no
  // padding byte follows.
  const std::vector<uint8_t> pcm(1000, 7);
  const auto data = st::Chunk("data", pcm);
  sound::WaveFormat withExtra = st::Pcm16(11025, 2);
  withExtra.extraSize = 22;

  std::vector<ParseCase> cases;
  cases.push_back({"plain", st::Riff({fmt, data}), true, 1000, 8000});
  cases.push_back({"data before fmt", st::Riff({data, fmt}), true, 1000, 8000});
  // A walk that ignored the padding after the 7-byte or 3-byte chunk would read the next id one
  // byte early and miss it.
  cases.push_back({"other chunks between, odd sizes padded",
                   st::Riff({st::Chunk("LIST", std::vector<uint8_t>(7, 1)), fmt, st::Chunk("fact", {1, 2, 3}), data}),
                   true, 1000, 8000});
  cases.push_back({"18-byte format", st::Riff({st::Chunk("fmt ", st::FormatBody(withExtra, true)), data}), true,
                   1000, 11025, 22});
  cases.push_back({"odd data size", st::Riff({fmt, st::Chunk("data", std::vector<uint8_t>(999, 3))}), true, 999,
                   8000});
  cases.push_back({"empty data", st::Riff({fmt, st::Chunk("data", {})}), true, 0, 8000});
  {
    // A data chunk claiming more than the file holds ends with the file.
    auto bytes = st::Riff({fmt, data});
    bytes.resize(bytes.size() - 400);
    cases.push_back({"truncated data", bytes, true, 600, 8000});
  }
  {
    // A hostile size: the walk stops at the end of the bytes.
    auto bytes = st::Riff({fmt, data});
    // With data last, its little-endian size field starts 1004 bytes from the end. Setting the
    // lowest and highest bytes turns 0x000003E8 (1000) into 0xFF0003FF.
    bytes[bytes.size() - 1000 - 4] = 0xFF;
    bytes[bytes.size() - 1000 - 1] = 0xFF;
    cases.push_back({"huge data size", bytes, true, 1000, 8000});
  }
  {
    // A first RIFF of another form is passed over.
    auto bytes = st::Chunk("RIFF", {'A', 'V', 'I', ' ', 1, 2});
    const auto wave = st::Riff({fmt, data});
    bytes.insert(bytes.end(), wave.begin(), wave.end());
    cases.push_back({"second RIFF", bytes, true, 1000, 8000});
  }
  cases.push_back({"no data", st::Riff({fmt}), false});
  cases.push_back({"no fmt", st::Riff({data}), false});
  cases.push_back({"short fmt", st::Riff({st::Chunk("fmt ", std::vector<uint8_t>(14, 1)), data}), false});
  {
    auto bytes = st::Riff({fmt, data});
    bytes[8] = 'X';  // form "XAVE"
    cases.push_back({"not WAVE", bytes, false});
  }
  {
    auto bytes = st::Riff({fmt, data});
    bytes[0] = 'J';
    cases.push_back({"not RIFF", bytes, false});
  }
  cases.push_back({"empty", {}, false});
  cases.push_back({"header only", {'R', 'I', 'F', 'F', 4, 0, 0, 0}, false});
  {
    // The fmt chunk runs past the end of the file.
    auto bytes = st::Riff({data, fmt});
    // fmt comes last here, so the six lost bytes are its own. Unlike shortened data, a shortened
    // format is refused, even though the data chunk is whole.
    bytes.resize(bytes.size() - 6);
    cases.push_back({"cut fmt", bytes, false});
  }
  return cases;
}

TEST(WaveFileTest, FindsFormatAndDataWithinTheBytes) {
  for (const ParseCase& c : ParseCases()) {
    const auto wave = ParseWave(c.bytes);
    ASSERT_EQ(wave.has_value(), c.found) << c.what;
    if (!wave) continue;
    EXPECT_EQ(wave->samples.size(), c.samples) << c.what;
    EXPECT_EQ(wave->format.samplesPerSec, c.rate) << c.what;
    EXPECT_EQ(wave->format.extraSize, c.extraSize) << c.what;
    EXPECT_EQ(wave->format.formatTag, sound::kFormatPcm) << c.what;
    // The samples must lie inside the input buffer, so ParseWave has to return a view and not a
    // copy. An empty result is left out, as its pointer need not point there.
    if (!wave->samples.empty()) {
      EXPECT_GE(wave->samples.data(), c.bytes.data()) << c.what;
      EXPECT_LE(wave->samples.data() + wave->samples.size(), c.bytes.data() + c.bytes.size()) << c.what;
    }
  }
}

TEST(WaveFileTest, LengthInHundredthsIsRounded) {
  struct Case {
    uint64_t bytes;
    uint32_t perSecond;
    std::optional<unsigned int> hundredths;
  };
  // The count is bytes times 100 over the rate. Four billion bytes at one per second would give
  // 400,000,000,000, which does not fit in 32 bits, hence the cap.
  const Case cases[] = {
      {32000, 16000, 200},          // exactly twice the bytes per second: 2 s
      {16079, 16000, 100},          // 100.49
      {16080, 16000, 101},          // 100.5 rounds up
      {1, 44100, 0},                //
      {0, 16000, 0},                //
      {88200, 176400, 50},          //
      {4'000'000'000, 1, 4294967295u},  // held at the largest count
      {1000, 0, std::nullopt},      // no bytes per second: no length
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WaveHundredths(c.bytes, c.perSecond), c.hundredths) << c.bytes << " / " << c.perSecond;
  }
}

}  // namespace
}  // namespace saverloom
