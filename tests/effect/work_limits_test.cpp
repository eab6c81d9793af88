// Sharing a slide's work budget among its effects.
#include <gtest/gtest.h>

#include <vector>

#include "effect/work_limits.h"

namespace saverloom {
namespace {

TEST(ShareWork, ThinsOnlyTheEffectsThatAskForMoreThanAnEqualShare) {
  struct Case {
    const char* what;
    std::vector<double> asked;
    double budget;
    std::vector<double> parts;
  };
  const Case cases[] = {
      {"no effects", {}, 4.0, {}},
      {"within the budget", {1.0, 1.0, 0.5, 0.0}, 4.0, {1.0, 1.0, 1.0, 1.0}},
      {"exactly the budget", {1.0, 1.0, 1.0, 1.0}, 4.0, {1.0, 1.0, 1.0, 1.0}},
      {"equal asks over it", {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0}, 4.0, {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5}},
      // The small ones keep all they ask for; the large share what is left.
      {"small beside large", {1.0, 0.1, 1.0, 0.3, 1.0}, 2.0, {1.6 / 3, 1.0, 1.6 / 3, 1.0, 1.6 / 3}},
      {"one large among many small", {0.01, 0.01, 1.0, 0.01}, 0.5, {1.0, 1.0, 0.47, 1.0}},
  };
  for (const Case& c : cases) {
    const std::vector<double> parts = ShareWork(c.asked, c.budget);
    ASSERT_EQ(parts.size(), c.parts.size()) << c.what;
    for (size_t i = 0; i < parts.size(); ++i) EXPECT_NEAR(parts[i], c.parts[i], 1e-12) << c.what << " " << i;
  }
}

TEST(ShareWork, ThinnedCountsAddUpToNoMoreThanTheBudget) {
  constexpr uint32_t kMost = 32768;
  const std::vector<double> asked(100, 1.0);
  const std::vector<double> parts = ShareWork(asked, kSlideWork);
  double total = 0;
  for (double part : parts) total += ThinCount(kMost, part);
  EXPECT_LE(total, kSlideWork * kMost);
  EXPECT_GT(total, (kSlideWork - 0.01) * kMost);
}

TEST(ThinCount, ScalesALimitByItsPart) {
  EXPECT_EQ(ThinCount(500, 1.0), 500u);
  EXPECT_EQ(ThinCount(500, 2.0), 500u);  // more than the whole is the whole
  EXPECT_EQ(ThinCount(500, 0.5), 250u);
  EXPECT_EQ(ThinCount(32768, 2.0 / 6.0), 10922u);
  EXPECT_EQ(ThinCount(500, 1e-9), 1u);  // a thinned effect still draws one
  EXPECT_EQ(ThinCount(0, 0.5), 0u);
  EXPECT_EQ(WorkOf(250, 500), 0.5);
  EXPECT_EQ(WorkOf(1e9, 500), 1.0);
  EXPECT_EQ(WorkOf(0, 500), 0.0);
}

}  // namespace
}  // namespace saverloom
