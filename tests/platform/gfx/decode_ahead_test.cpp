// Pictures decoded ahead on worker threads come back in order, exactly as a decode on the
// caller's thread gives them, bad ones with their reason, however many threads and waiting
// places there are; a queue dropped half-taken ends cleanly.
#include "platform/gfx/decode_ahead.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace saverloom::gfx {
namespace {

std::vector<std::vector<uint8_t>> Pictures() {
  std::vector<std::vector<uint8_t>> pictures;
  for (uint32_t i = 0; i < 7; ++i) {
    const uint32_t w = 16 + 8 * i, h = 8 + 4 * i;
    std::vector<uint32_t> argb(w * h);
    for (uint32_t p = 0; p < argb.size(); ++p) argb[p] = 0xFF000000u | (p * 2654435761u >> 8);
    pictures.push_back(i % 2 ? EncodePng(argb, w, h, false) : EncodeJpeg(argb, w, h, 85));
  }
  pictures[3] = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'};
  pictures[5].resize(pictures[5].size() / 3);  // a PNG cut short
  return pictures;
}

struct QueueCase {
  unsigned threads;
  size_t window;
};

class DecodeAheadTest : public testing::TestWithParam<QueueCase> {};

TEST_P(DecodeAheadTest, GivesWhatADecodeOnTheCallersThreadGives) {
  const auto pictures = Pictures();
  std::vector<std::span<const uint8_t>> spans(pictures.begin(), pictures.end());
  DecodeAhead queue(spans, GetParam().threads, GetParam().window);
  for (size_t i = 0; i < pictures.size(); ++i) {
    DecodedPicture expected, got;
    std::string expectedError, gotError;
    const bool ok = DecodePicture(pictures[i].data(), pictures[i].size(), &expected, &expectedError);
    ASSERT_EQ(queue.Take(i, &got, &gotError), ok) << "picture " << i;
    EXPECT_EQ(gotError, expectedError) << "picture " << i;
    EXPECT_EQ(got.width, expected.width);
    EXPECT_EQ(got.height, expected.height);
    EXPECT_EQ(got.format, expected.format);
    EXPECT_TRUE(got.levels == expected.levels) << "picture " << i;
  }
}

TEST_P(DecodeAheadTest, ADroppedQueueEndsItsWorkers) {
  const auto pictures = Pictures();
  std::vector<std::span<const uint8_t>> spans(pictures.begin(), pictures.end());
  DecodeAhead queue(spans, GetParam().threads, GetParam().window);
  DecodedPicture first;
  EXPECT_TRUE(queue.Take(0, &first));
  EXPECT_GT(first.width, 0u);
}  // the destructor joins workers that wait for room or are still decoding

INSTANTIATE_TEST_SUITE_P(Queues, DecodeAheadTest,
                         testing::Values(QueueCase{0, 1}, QueueCase{1, 1}, QueueCase{3, 1}, QueueCase{3, 2},
                                         QueueCase{8, 16}));

}  // namespace
}  // namespace saverloom::gfx
