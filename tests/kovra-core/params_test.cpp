// ctest-labels: unit asan
#include "kovra-core/src/params.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace kovra {
namespace {

// NaN and the infinities check that non-finite inputs land on the ends of the range instead of
// passing through.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ParamConversion, SteppedRangesRoundAndClamp) {
  struct Case {
    ParamRange range;
    double normalized;
    double plain;
  };
  // -1.5 (0.125 on -2..2) rounds away from zero to -2.
  const std::vector<Case> to_plain = {
      {{-2, 2}, 0.5, 0.0},
      {{-2, 2}, 0.0, -2.0},
      {{-2, 2}, 0.125, -2.0},
      {{-2, 2}, kNaN, -2.0},
      {{-2, 2}, kInf, 2.0},
      {{-2, 2}, -kInf, -2.0},
      {{0, 0}, 0.7, 0.0},
      {{std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()},
       1.0,
       2147483647.0},
  };
  // On -2..2 a normalized 0.5 gives -2 + 0.5 * 4 = 0, NaN gives the minimum, {0, 0} always gives
  // 0, and the full int32 range reaches its maximum exactly at 1.0.
  for (const Case& c : to_plain) {
    SCOPED_TRACE(std::to_string(c.range.min) + ".." + std::to_string(c.range.max) + " " +
                 std::to_string(c.normalized));
    EXPECT_EQ(normalized_to_plain(c.range, c.normalized), c.plain);
  }
  const std::vector<Case> to_normalized = {
      {{-2, 2}, 0.75, 1.0}, {{-2, 2}, 0.0, -2.0},  {{-2, 2}, 1.0, 9.0}, {{-2, 2}, 0.0, kNaN},
      {{-2, 2}, 1.0, kInf}, {{-2, 2}, 0.0, -kInf}, {{0, 0}, 0.0, 0.0},  {{3, 1}, 0.0, 2.0},
  };
  // A plain 1 on -2..2 gives (1 + 2) / 4 = 0.75 and 9 clamps to 1; the empty {0, 0} and the
  // reversed {3, 1} ranges both give 0.
  for (const Case& c : to_normalized) {
    SCOPED_TRACE(std::to_string(c.range.min) + ".." + std::to_string(c.range.max) + " " +
                 std::to_string(c.plain));
    EXPECT_EQ(plain_to_normalized(c.range, c.plain), c.normalized);
  }
}

// Builds a parameter with only its id set; every other field keeps its default.
ParamInfo info(std::uint32_t id) {
  ParamInfo p;
  p.id = id;
  return p;
}

using ValidateParamIdsDeathTest = ::testing::Test;

TEST(ValidateParamIdsDeathTest, DistinctIdsPass) {
  // The check runs in a child that must come back from it silently: no abort, no message.
  const std::vector<ParamInfo> params = {info(0), info(1), info(2)};
  const std::vector<std::uint32_t> meters = {0x1000000, 0x1000001};
  // EXPECT_EXIT runs the block in a child process; exit code 0 and the "^$" pattern require that
  // none of the three calls, empty lists included, aborts or writes to stderr.
  EXPECT_EXIT(
      {
        validate_param_ids(params, meters);
        validate_param_ids({}, {});
        validate_param_ids(params, {});
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");
}

TEST(ValidateParamIdsDeathTest, CollisionsStopTheProgram) {
  struct Case {
    std::vector<ParamInfo> params;
    std::vector<std::uint32_t> meters;
    std::string message;
  };
  // Duplicates are reported within the parameters, within the meters, and across the two, and each
  // message names the id.
  const std::vector<Case> cases = {
      {{info(0), info(5), info(5)}, {}, "parameter id 5 is declared twice"},
      {{info(0)}, {7, 8, 7}, "meter id 7 is declared twice"},
      {{info(0), info(3)}, {3}, "meter id 3 is also a parameter id"},
  };
  for (const Case& c : cases) {
    EXPECT_DEATH(validate_param_ids(c.params, c.meters), c.message);
  }
}

}  // namespace
}  // namespace kovra
