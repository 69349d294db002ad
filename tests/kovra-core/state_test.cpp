// ctest-labels: unit asan
#include "kovra-core/src/state.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace kovra {
namespace {

// The identity every test reads with, so a blob written with any other identity comes back as
// IdentityMismatch.
constexpr std::uint64_t kIdentity = 0x0123456789ABCDEFULL;
using Bytes = std::vector<std::uint8_t>;

// Writes v little-endian, lowest byte first at b[at], into bytes that must already exist; for
// example 0x01020304 at 0 gives 04 03 02 01.
void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// The 8-byte form of put_u32, with the same little-endian order and the same need for b to already
// reach at + 8.
void put_u64(Bytes& b, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Header, entries and sections written by hand, to pin the layout independently of the writer.
Bytes handmade(std::uint64_t identity, std::uint32_t count, const std::vector<ParamValue>& entries,
               const Bytes& extra, const std::optional<Bytes>& second) {
  // The four magic bytes, then version 1 as a little-endian u32; resizing to 20 leaves room for
  // the identity at offset 8 and the entry count at 16.
  Bytes b = {'O', 'A', 'S', 'T', 1, 0, 0, 0};
  b.resize(20);
  put_u64(b, 8, identity);
  // The count is written as passed, not taken from entries.size(), so a case can claim more
  // entries than follow.
  put_u32(b, 16, count);
  for (const ParamValue& e : entries) {
    // Each entry takes 12 bytes: the u32 id, then the value's raw bits, which keeps -0.0 and NaN
    // payloads exact.
    b.resize(b.size() + 12);
    put_u32(b, b.size() - 12, e.id);
    put_u64(b, b.size() - 8, std::bit_cast<std::uint64_t>(e.value));
  }
  // The extra section's 8-byte length is always written, even for an empty section.
  b.resize(b.size() + 8);
  put_u64(b, b.size() - 8, extra.size());
  b.insert(b.end(), extra.begin(), extra.end());
  // The second section, with its length, is written only when present; without it the blob ends
  // right after the extra bytes.
  if (second) {
    b.resize(b.size() + 8);
    put_u64(b, b.size() - 8, second->size());
    b.insert(b.end(), second->begin(), second->end());
  }
  return b;
}

TEST(StateBlob, WriterLayoutAndByteIdenticalRoundTrip) {
  // The ids are unsorted and include the largest u32, and one value is -0.0, so the writer must
  // keep the given order and the exact bits.
  const std::vector<ParamValue> entries = {{0, 2.0}, {7, -0.0}, {3, 1e-300}, {0xFFFFFFFF, 0.25}};
  const Bytes extra = {1, 2, 3};
  const Bytes second = {9, 8};
  const Bytes blob = state_write(kIdentity, entries, extra, second);
  EXPECT_EQ(blob, handmade(kIdentity, 4, entries, extra, second));
  // 20 header bytes + 4 × 12 entry bytes + 8 + 3 for the extra section + 8 + 2 for the second
  // section = 89.
  EXPECT_EQ(blob.size(), 20u + 48u + 8u + 3u + 8u + 2u);

  const std::vector<std::uint32_t> ids = {0, 7, 3, 0xFFFFFFFF};
  const std::vector<double> values = {2.0, -0.0, 1e-300, 0.25};
  // The overload taking parallel id and value lists must produce the very same bytes.
  EXPECT_EQ(state_write(kIdentity, ids, values, extra, second), blob);

  const StateReadResult read = state_read(blob, kIdentity);
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(read.identity, kIdentity);
  EXPECT_EQ(read.state.entries, entries);
  // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign is checked on its own.
  EXPECT_TRUE(std::signbit(read.state.entries[1].value));
  EXPECT_EQ(read.state.extra_state, extra);
  EXPECT_EQ(read.state.second_section, second);
  // Writing the parsed state again must reproduce the blob byte for byte.
  const Bytes again = state_write(kIdentity, read.state.entries, *read.state.extra_state,
                                  read.state.second_section);
  EXPECT_EQ(again, blob);
}

TEST(StateBlob, NaNValuesKeepTheirBitPattern) {
  // NaN never compares equal to itself, so the value is checked through its bit pattern after the
  // round trip.
  const double odd_nan = std::bit_cast<double>(0x7FF8DEADBEEF0001ULL);
  const std::vector<ParamValue> entries = {{1, odd_nan}};
  const Bytes blob = state_write(kIdentity, entries, {}, {});
  const StateReadResult read = state_read(blob, kIdentity);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(std::bit_cast<std::uint64_t>(read.state.entries[0].value), 0x7FF8DEADBEEF0001ULL);
}

// version is checked for every case, so the reader must report 0 except where a case sets it.
struct ReadCase {
  std::string name;
  Bytes blob;
  StateReadStatus status;
  std::uint32_t version = 0;
};

TEST(StateBlob, ReaderOutcomes) {
  // 20 header bytes plus the 8-byte zero length of the extra section make 28 bytes.
  const Bytes empty_28 = handmade(kIdentity, 0, {}, {}, std::nullopt);
  Bytes version2 = empty_28;
  // Offset 4 is the version field.
  put_u32(version2, 4, 2);
  // This blob is only 8 bytes, yet it must be reported as UnsupportedVersion and not Truncated, so
  // the version is checked before the rest of the header is needed.
  Bytes version0_short = {'O', 'A', 'S', 'T', 0, 0, 0, 0};
  Bytes bad_magic = empty_28;
  bad_magic.at(3) = 't';
  Bytes huge_extra = empty_28;
  // Offset 20 is the extra section's length field when there are no entries.
  put_u64(huge_extra, 20, std::numeric_limits<std::uint64_t>::max());
  Bytes huge_second = handmade(kIdentity, 0, {}, {}, Bytes{});
  // With no entries and an empty extra section, the second section's length field sits at 28.
  put_u64(huge_second, 28, std::numeric_limits<std::uint64_t>::max());
  Bytes second_overflowing_by_one = handmade(kIdentity, 0, {}, {}, Bytes{1, 2});
  // Claims 3 bytes where 2 follow, so the length check must be exact.
  put_u64(second_overflowing_by_one, 28, 3);
  // Claims 4 billion entries in 28 bytes: must fail without reserving for the claim.
  Bytes huge_count = empty_28;
  put_u32(huge_count, 16, 0xFFFFFFFF);
  const std::vector<ParamValue> four = {{0, 1}, {1, 0}, {2, 0}, {3, 1}};
  // Only four entries follow. The reader takes bytes 68–79 as a fifth entry, which leaves 4 bytes,
  // too few for the 8-byte extra length.
  const Bytes five_claimed = handmade(kIdentity, 5, four, {}, Bytes{});

  // Inputs under 8 bytes cannot hold the magic and the version, so they give BadMagic rather than
  // Truncated.
  const std::vector<ReadCase> cases = {
      {"count 0, 28 bytes", empty_28, StateReadStatus::Ok},
      {"count 0, 27 bytes", Bytes(empty_28.begin(), empty_28.end() - 1),
       StateReadStatus::Truncated},
      {"ends after the extra state", handmade(kIdentity, 0, {}, {5, 6}, std::nullopt),
       StateReadStatus::Ok},
      {"trailing bytes ignored",
       [] {
         Bytes b = handmade(kIdentity, 1, {{2, 1.0}}, {}, Bytes{4});
         b.push_back(0xEE);
         return b;
       }(),
       StateReadStatus::Ok},
      {"empty", {}, StateReadStatus::BadMagic},
      {"7 bytes", {'O', 'A', 'S', 'T', 1, 0, 0}, StateReadStatus::BadMagic},
      {"wrong magic", bad_magic, StateReadStatus::BadMagic},
      {"version 2", version2, StateReadStatus::UnsupportedVersion, 2},
      {"version 0 in 8 bytes", version0_short, StateReadStatus::UnsupportedVersion, 0},
      {"header cut at 19", Bytes(empty_28.begin(), empty_28.begin() + 19),
       StateReadStatus::Truncated},
      {"five entries claimed, four present", five_claimed, StateReadStatus::Truncated},
      {"entry count near 2^32", huge_count, StateReadStatus::Truncated},
      {"extra length 2^64 - 1", huge_extra, StateReadStatus::Truncated},
      {"second length 2^64 - 1", huge_second, StateReadStatus::Truncated},
      {"second length one past the end", second_overflowing_by_one, StateReadStatus::Truncated},
      {"other identity", handmade(kIdentity + 1, 0, {}, {}, std::nullopt),
       StateReadStatus::IdentityMismatch},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const StateReadResult read = state_read(c.blob, kIdentity);
    EXPECT_EQ(read.status, c.status) << read.message();
    EXPECT_EQ(read.version, c.version);
    // The message must be empty exactly when the read succeeded.
    EXPECT_EQ(read.ok(), read.message().empty());
  }
}

TEST(StateBlob, IdentityMismatchCarriesTheParsedStateAndTheIdentityFound) {
  const Bytes blob = state_write(42, std::vector<ParamValue>{{1, 0.5}}, Bytes{7}, {});
  const StateReadResult read = state_read(blob, kIdentity);
  // A mismatch still parses the whole blob and reports the identity it found, here 42.
  EXPECT_EQ(read.status, StateReadStatus::IdentityMismatch);
  EXPECT_EQ(read.identity, 42u);
  EXPECT_EQ(read.state.entries, (std::vector<ParamValue>{{1, 0.5}}));
  EXPECT_EQ(read.state.extra_state, Bytes{7});
}

TEST(StateBlob, EmptyExtraStateIsAbsent) {
  const StateReadResult read = state_read(state_write(kIdentity, {}, {}, {}), kIdentity);
  ASSERT_TRUE(read.ok());
  // An extra section of length zero reads back as absent, not as an empty vector.
  EXPECT_FALSE(read.state.extra_state.has_value());
  EXPECT_TRUE(read.state.second_section.empty());
}

// Every prefix of a valid blob: only those that cut inside or right before the optional second
// section's length field may still parse (with an empty second section); all others fail.
TEST(StateBlob, EveryTruncationIsRejectedOrLosesOnlyTheOptionalTail) {
  const std::vector<ParamValue> entries = {{0, 3.0}, {1, 1.0}};
  const Bytes extra = {1, 2, 3, 4};
  const Bytes second = {5, 6, 7};
  const Bytes blob = state_write(kIdentity, entries, extra, second);
  // 20 header bytes + 2 × 12 entry bytes + 8 + 4 = 56. The blob is 67 bytes, so lengths 56–63
  // parse and 64–66 cut into the second section.
  const std::size_t end_of_extra = 20 + 24 + 8 + extra.size();
  for (std::size_t length = 0; length < blob.size(); ++length) {
    SCOPED_TRACE(length);
    const StateReadResult read =
        state_read(std::span<const std::uint8_t>(blob.data(), length), kIdentity);
    // Fewer than 8 bytes cannot hold the magic and the version.
    if (length < 8) {
      EXPECT_EQ(read.status, StateReadStatus::BadMagic);
    } else if (length >= end_of_extra && length < end_of_extra + 8) {
      ASSERT_TRUE(read.ok());
      EXPECT_EQ(read.state.entries, entries);
      EXPECT_EQ(read.state.extra_state, extra);
      EXPECT_TRUE(read.state.second_section.empty());
    } else {
      EXPECT_EQ(read.status, StateReadStatus::Truncated);
    }
  }
}

// Random blobs and mutations of valid ones: the reader must never read out of bounds or
// allocate for a claimed size, and whatever it accepts must survive a write/read round trip.
TEST(StateBlob, RandomAndMutatedBlobsAreHandledSafely) {
  // A fixed seed makes every run draw the same blobs.
  std::mt19937_64 rng(20240611);
  // below(n) returns a value in [0, n), and 0 for n = 0, which avoids a modulo by zero.
  const auto below = [&](std::uint64_t n) { return n == 0 ? 0 : rng() % n; };
  const Bytes valid =
      state_write(kIdentity, std::vector<ParamValue>{{0, 1.0}, {1, 0.0}, {2, 1.0}, {3, 0.0}},
                  Bytes{1, 2}, Bytes{3});
  std::size_t accepted = 0;
  for (int iteration = 0; iteration < 100000; ++iteration) {
    Bytes blob;
    switch (iteration % 4) {
      case 0: {  // pure noise, sometimes behind a valid magic and version
        blob.resize(below(96));
        for (auto& byte : blob) byte = static_cast<std::uint8_t>(rng());
        // Copying the valid magic and version lets some noise get past the header checks.
        if (blob.size() >= 8 && (rng() & 1)) std::memcpy(blob.data(), valid.data(), 8);
        break;
      }
      case 1: {  // flipped bytes
        blob = valid;
        for (std::uint64_t n = 1 + below(4); n > 0; --n) {
          // XOR with a value from 1 to 255 always changes the chosen byte.
          blob[below(blob.size())] ^= static_cast<std::uint8_t>(1 + below(255));
        }
        break;
      }
      case 2: {  // a length field set to an extreme value, then cut or extended
        blob = valid;
        static const std::uint64_t kExtremes[] = {0,
                                                  1,
                                                  0x7FFFFFFF,
                                                  0xFFFFFFFF,
                                                  std::numeric_limits<std::uint64_t>::max(),
                                                  std::numeric_limits<std::uint64_t>::max() - 7};
        const std::uint64_t v = kExtremes[below(std::size(kExtremes))];
        switch (below(3)) {
          case 0:
            // Offset 16 is the entry count.
            put_u32(blob, 16, static_cast<std::uint32_t>(v));
            break;
          case 1:
            // Offset 68 (20 + 4 × 12) is the extra section's length.
            put_u64(blob, 68, v);
            break;
          default:
            // Offset 78 (68 + 8 + 2 extra bytes) is the second section's length.
            put_u64(blob, 78, v);
            break;
        }
        // The 87-byte blob is cut to any length from 0 up to 102, and zero bytes fill any growth.
        blob.resize(below(blob.size() + 16));
        break;
      }
      default: {  // spliced: a prefix of the valid blob followed by noise
        blob.assign(valid.begin(),
                    valid.begin() + static_cast<std::ptrdiff_t>(below(valid.size())));
        for (std::uint64_t n = below(24); n > 0; --n)
          blob.push_back(static_cast<std::uint8_t>(rng()));
        break;
      }
    }
    const StateReadResult read = state_read(blob, kIdentity);
    // Whatever count is claimed, the reader may reserve at most one entry per 12 bytes actually
    // present, plus one.
    ASSERT_LE(read.state.entries.capacity(), blob.size() / 12 + 1);
    if (!read.ok()) continue;
    ++accepted;
    // An empty extra section reads back as absent, so value_or turns it back into the empty
    // section the writer expects.
    const Bytes rewritten =
        state_write(read.identity, read.state.entries, read.state.extra_state.value_or(Bytes{}),
                    read.state.second_section);
    const StateReadResult reread = state_read(rewritten, kIdentity);
    ASSERT_TRUE(reread.ok());
    // Only the count is compared here; the byte comparison below covers the values, including NaN
    // patterns that == would reject.
    ASSERT_EQ(reread.state.entries.size(), read.state.entries.size());
    ASSERT_EQ(state_write(reread.identity, reread.state.entries,
                          reread.state.extra_state.value_or(Bytes{}), reread.state.second_section),
              rewritten);
  }
  EXPECT_GT(accepted, 0u);  // the mutations must also reach the accepting paths
}

using StateBlobDeathTest = ::testing::Test;

// The suite name ends in DeathTest, which gtest runs ahead of the others; id and value lists of
// unequal length must abort with this message.
TEST(StateBlobDeathTest, MismatchedIdAndValueListsAreACallerBug) {
  const std::vector<std::uint32_t> ids = {1, 2};
  const std::vector<double> values = {1.0};
  EXPECT_DEATH((void)state_write(kIdentity, ids, values, {}, {}), "2 ids but 1 values");
}

}  // namespace
}  // namespace kovra
