// ctest-labels: unit asan
#include "src/plugin_state.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "kovra-core/src/state.hpp"
#include "src/descriptor.hpp"

namespace quorvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes a blob with the library writer from raw id/value pairs, so tests can feed values the
// parameter setters would not produce; the identity can be changed to make a blob from another
// plug-in.
Bytes blob_of(const std::vector<kovra::ParamValue>& entries,
              std::uint64_t identity = kPluginIdentity) {
  return kovra::state_write(identity, entries, {}, {});
}

TEST(PluginState, SavesEightyFourBytesThatRestoreExactly) {
  RecorderParams source;
  source.set_plain(kBufferLengthId, 3.0);
  source.set_plain(kRecordPauseId, 1.0);
  source.set_plain(kAuditionLoopId, 1.0);
  const Bytes blob = save_state(source);
  ASSERT_EQ(blob.size(), 84u);
  // Magic, version 1, then the identity's little-endian bytes.
  EXPECT_EQ(std::string(blob.begin(), blob.begin() + 8), std::string("OAST\x01\0\0\0", 8));
  EXPECT_EQ(std::string(blob.begin() + 8, blob.begin() + 16), "rouQcRvQ");

  RecorderParams target;
  ASSERT_TRUE(load_state(target, blob).ok());
  // Restoring reproduces every id/value pair, and saving the restored set gives back the same
  // bytes, so the round trip holds in both directions.
  EXPECT_EQ(target.param_ids_and_values(), source.param_ids_and_values());
  EXPECT_EQ(save_state(target), blob);
}

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(PluginState, EntriesAreClampedSkippedAndOverridden) {
  struct Case {
    std::string name;
    std::vector<kovra::ParamValue> entries;
    std::vector<kovra::ParamValue> expected;
  };
  // Each expected list gives all four ids in order, with defaults filling ids the blob leaves out:
  // 1.0 for id 0 and 0 for the rest. For example, 7.0 for id 0 clamps to 4.0, and 1.5 rounds to
  // 2.0.
  const std::vector<Case> cases = {
      {"index above range", {{0, 7.0}}, {{0, 4.0}, {1, 0}, {2, 0}, {3, 0}}},
      {"negative index", {{0, -2.0}}, {{0, 0.0}, {1, 0}, {2, 0}, {3, 0}}},
      {"half rounds away from zero", {{0, 1.5}}, {{0, 2.0}, {1, 0}, {2, 0}, {3, 0}}},
      {"switch at 0.5 stays off", {{1, 0.5}, {2, 0.51}}, {{0, 1.0}, {1, 0}, {2, 1}, {3, 0}}},
      {"unknown id ignored", {{9, 1.0}}, {{0, 1.0}, {1, 0}, {2, 0}, {3, 0}}},
      {"later entry wins",
       {{3, 1.0}, {0, 4.0}, {3, 0.0}, {0, 2.0}},
       {{0, 2.0}, {1, 0}, {2, 0}, {3, 0}}},
      {"no entries", {}, {{0, 1.0}, {1, 0}, {2, 0}, {3, 0}}},
      {"values that are not finite ignored",
       {{0, 3.0}, {1, 1.0}, {0, kNan}, {0, kInf}, {0, -kInf}, {1, kNan}, {2, kInf}},
       {{0, 3.0}, {1, 1}, {2, 0}, {3, 0}}},
  };
  // A fresh RecorderParams per case makes sure the defaults, not an earlier case's values, fill in
  // the missing ids.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecorderParams params;
    ASSERT_TRUE(load_state(params, blob_of(c.entries)).ok());
    EXPECT_EQ(params.param_ids_and_values(), c.expected);
  }
}

TEST(PluginState, RefusedBlobsChangeNothing) {
  RecorderParams reference;
  reference.set_plain(kBufferLengthId, 0.0);
  reference.set_plain(kAuditionId, 1.0);
  const Bytes valid = blob_of({{0, 4.0}, {1, 1.0}, {2, 0.0}, {3, 1.0}});

  std::vector<std::pair<std::string, Bytes>> refused = {
      {"other plug-in", blob_of({{0, 4.0}, {1, 1.0}}, kPluginIdentity ^ 1)},
      {"wrong magic",
       [&] {
         Bytes b = valid;
         // Corrupts the first magic byte.
         b.at(0) = 'X';
         return b;
       }()},
      {"version 2",
       [&] {
         Bytes b = valid;
         // Byte 4 is the version field, after the four magic bytes, so this changes version 1 to
         // 2.
         b.at(4) = 2;
         return b;
       }()},
  };
  // Every prefix that loses more than the optional second section.
  for (std::size_t length = 0; length < valid.size() - 8; ++length) {
    // Cuts the blob at every length from empty up to just before the point where only the trailing
    // eight bytes would be lost.
    refused.emplace_back("prefix " + std::to_string(length),
                         Bytes(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(length)));
  }
  for (const auto& [name, blob] : refused) {
    SCOPED_TRACE(name);
    RecorderParams params;
    // Starting from the reference values instead of defaults lets the final comparison catch a
    // refused load that applied any of its entries.
    params.set_plain_values(reference.param_ids_and_values());
    const kovra::Status status = load_state(params, blob);
    ASSERT_FALSE(status.ok());
    // Each refusal must give a non-empty message.
    EXPECT_FALSE(status.error().empty());
    EXPECT_EQ(params.param_ids_and_values(), reference.param_ids_and_values());
  }
}

}  // namespace
}  // namespace quorvane
