// Replays through the fuzz bodies every input kept under fuzz/regressions/<target>/ (each one
// made a target fail once), the seed inputs, and the smallest inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "fuzz_targets.h"

namespace zemo {

// Test names show a target by its name.
void PrintTo(const FuzzTarget& target, std::ostream* os) {
  *os << target.name;
}

namespace {

namespace fs = std::filesystem;

int run_body(const FuzzTarget& target, std::string_view input) {
  return target.body(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

class FuzzTargetTest : public testing::TestWithParam<FuzzTarget> {};

TEST_P(FuzzTargetTest, ReplaysEveryRegressionInput) {
  const fs::path folder = source_folder() / "fuzz" / "regressions" / GetParam().name;
  std::vector<fs::path> inputs;
  if (fs::is_directory(folder)) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
  }
  std::sort(inputs.begin(), inputs.end());
  for (const fs::path& input : inputs) {
    const std::optional<std::string> bytes = read_file(input.string());
    ASSERT_TRUE(bytes.has_value()) << input;
    EXPECT_EQ(run_body(GetParam(), *bytes), 0) << input;
  }
}

TEST_P(FuzzTargetTest, TakesTheSmallestInputs) {
  for (const std::string& input : {std::string(), std::string(1, '\0'), std::string("\xff"),
                                   std::string("\n"), std::string(2, '\0')}) {
    EXPECT_EQ(run_body(GetParam(), input), 0) << '"' << escaped(input) << '"';
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzTargetTest,
                         testing::ValuesIn(fuzz_targets().begin(), fuzz_targets().end()),
                         [](const testing::TestParamInfo<FuzzTarget>& info) {
                           return std::string(info.param.name);
                         });

// The seeds come from the e2e cases and the bundled files: each target has some, and every
// one passes its target's checks.
TEST(FuzzSeeds, EveryTargetHasSeedsThatPass) {
  const std::vector<FuzzSeed> seeds = fuzz_seeds(source_folder());
  for (const FuzzTarget& target : fuzz_targets()) {
    const bool some = std::any_of(seeds.begin(), seeds.end(),
                                  [&](const FuzzSeed& s) { return s.target == target.name; });
    EXPECT_TRUE(some) << "no seed for " << target.name;
  }
  for (const FuzzSeed& seed : seeds) {
    const auto target = std::find_if(fuzz_targets().begin(), fuzz_targets().end(),
                                     [&](const FuzzTarget& t) { return t.name == seed.target; });
    ASSERT_NE(target, fuzz_targets().end()) << seed.target;
    EXPECT_EQ(run_body(*target, seed.bytes), 0) << seed.target << "/" << seed.name;
  }
}

}  // namespace
}  // namespace zemo
