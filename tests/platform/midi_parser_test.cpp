// ctest-labels: unit asan
#include "platform/midi/midi_parser.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/alloc_trap.hpp"

namespace kovra {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The parser is taken by reference, so its state carries across calls. Each delivered message is
// copied because the span only views it.
std::vector<Bytes> parse(MidiByteParser& parser, const Bytes& input) {
  std::vector<Bytes> messages;
  parser.feed(input,
              [&](std::span<const std::uint8_t> m) { messages.emplace_back(m.begin(), m.end()); });
  return messages;
}

struct ParseCase {
  std::string name;
  Bytes input;
  std::vector<Bytes> expected;
};

// Failures print the case name instead of the byte vectors.
void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << c.name;
}

class MidiByteParserTable : public testing::TestWithParam<ParseCase> {};

TEST_P(MidiByteParserTable, DeliversCompleteMessages) {
  MidiByteParser parser;
  EXPECT_EQ(parse(parser, GetParam().input), GetParam().expected);
}

// The last lambda names each instance after its case, so case names must be distinct and usable as
// test names.
INSTANTIATE_TEST_SUITE_P(
    Streams, MidiByteParserTable,
    testing::Values(
        ParseCase{"NoteOn", {0x90, 0x3C, 0x64}, {{0x90, 0x3C, 0x64}}},
        ParseCase{"RunningStatusThreeByte",
                  {0x93, 0x3C, 0x64, 0x3E, 0x00, 0x40, 0x7F},
                  {{0x93, 0x3C, 0x64}, {0x93, 0x3E, 0x00}, {0x93, 0x40, 0x7F}}},
        ParseCase{"RunningStatusTwoByte",
                  {0xD2, 0x10, 0x20, 0xC0, 0x05, 0x06},
                  {{0xD2, 0x10}, {0xD2, 0x20}, {0xC0, 0x05}, {0xC0, 0x06}}},
        ParseCase{"RealTimeInsideMessage",
                  {0x90, 0xF8, 0x3C, 0xFE, 0x64},
                  {{0xF8}, {0xFE}, {0x90, 0x3C, 0x64}}},
        ParseCase{"RealTimeKeepsRunningStatus",
                  {0xB0, 0x07, 0x64, 0xF8, 0x0A, 0x40},
                  {{0xB0, 0x07, 0x64}, {0xF8}, {0xB0, 0x0A, 0x40}}},
        ParseCase{"SystemCommonCancelsRunningStatus",
                  {0x90, 0x3C, 0x64, 0xF6, 0x3E, 0x64},
                  {{0x90, 0x3C, 0x64}, {0xF6}}},
        ParseCase{"SongPositionAndUndefinedSystemBytes",
                  {0xF2, 0x01, 0x02, 0xF4, 0x10, 0xF5, 0xF1, 0x33},
                  {{0xF2, 0x01, 0x02}, {0xF1, 0x33}}},
        ParseCase{
            "DataWithoutStatusIsDropped", {0x3C, 0x64, 0x80, 0x3C, 0x00}, {{0x80, 0x3C, 0x00}}},
        ParseCase{
            "StatusAbandonsPartialMessage", {0x90, 0x3C, 0x80, 0x3D, 0x00}, {{0x80, 0x3D, 0x00}}},
        ParseCase{"SysExWithRealTimeInside",
                  {0xF0, 0x7E, 0xF8, 0x7F, 0xF7},
                  {{0xF8}, {0xF0, 0x7E, 0x7F, 0xF7}}},
        ParseCase{"SysExCancelsRunningStatus",
                  {0x90, 0x3C, 0x64, 0xF0, 0x01, 0xF7, 0x3E, 0x64},
                  {{0x90, 0x3C, 0x64}, {0xF0, 0x01, 0xF7}}},
        ParseCase{"UnterminatedSysExEndedByStatus",
                  {0xF0, 0x01, 0x02, 0xE0, 0x00, 0x40},
                  {{0xE0, 0x00, 0x40}}},
        ParseCase{"StrayEndOfExclusive", {0xF7, 0x90, 0x3C, 0x64}, {{0x90, 0x3C, 0x64}}}),
    [](const testing::TestParamInfo<ParseCase>& param_info) { return param_info.param.name; });

// A message split across feeds is completed, and 0x90 stays as running status for 0x3E 0x00. After
// reset the running status is gone, so bare data bytes are dropped.
TEST(MidiByteParser, KeepsStateAcrossFeeds) {
  MidiByteParser parser;
  EXPECT_TRUE(parse(parser, {0x90}).empty());
  EXPECT_TRUE(parse(parser, {0x3C}).empty());
  EXPECT_EQ(parse(parser, {0x64, 0x3E}), (std::vector<Bytes>{{0x90, 0x3C, 0x64}}));
  EXPECT_EQ(parse(parser, {0x00}), (std::vector<Bytes>{{0x90, 0x3E, 0x00}}));
  parser.reset();
  EXPECT_TRUE(parse(parser, {0x40, 0x40}).empty());
}

// total counts both F0 and F7, so total - 2 data bytes go between them. One byte over the limit
// drops the whole SysEx, yet the note-off after it still arrives.
TEST(MidiByteParser, SysExUpToTheLimitIsDeliveredAndLongerIsDroppedWhole) {
  for (const std::size_t total :
       {MidiByteParser::kMaxSysexBytes, MidiByteParser::kMaxSysexBytes + 1,
        MidiByteParser::kMaxSysexBytes + 500}) {
    MidiByteParser parser;
    Bytes input{0xF0};
    input.insert(input.end(), total - 2, 0x11);
    input.push_back(0xF7);
    input.insert(input.end(), {0x80, 0x3C, 0x00});
    const std::vector<Bytes> messages = parse(parser, input);
    if (total <= MidiByteParser::kMaxSysexBytes) {
      ASSERT_EQ(messages.size(), 2u) << total;
      EXPECT_EQ(messages[0].size(), total);
      EXPECT_EQ(messages[0].back(), 0xF7);
    } else {
      ASSERT_EQ(messages.size(), 1u) << total;
    }
    EXPECT_EQ(messages.back(), (Bytes{0x80, 0x3C, 0x00})) << total;
  }
}

TEST(MidiByteParser, FeedsWithoutAllocating) {
  MidiByteParser parser;
  Bytes input{0xF0};
  input.insert(input.end(), 100, 0x22);
  input.insert(input.end(), {0xF7, 0x90, 0x3C, 0x64, 0x3E, 0x64, 0xF8});
  std::size_t messages = 0;
  std::size_t bytes = 0;
  {
    // Only the feed call is inside the trap scope, so the counting callback runs there too.
    const test::AllocTrapScope trap;
    parser.feed(input, [&](std::span<const std::uint8_t> m) {
      ++messages;
      bytes += m.size();
    });
  }
  // Four messages are expected: the 102-byte SysEx, the note-on, the running-status note-on 0x3E
  // 0x64, and the clock byte 0xF8.
  EXPECT_EQ(messages, 4u);
  EXPECT_EQ(bytes, 102u + 3 + 3 + 1);
}

// Data bytes, F0, F7 and the undefined F4 have length 0. Channel messages have 3 bytes, except C0
// to DF with 2. Real-time bytes F8 to FF have 1.
TEST(MidiMessageLength, ByStatus) {
  const std::vector<std::pair<std::uint8_t, std::size_t>> cases{
      {0x00, 0}, {0x7F, 0}, {0x80, 3}, {0x9F, 3}, {0xAF, 3}, {0xB0, 3},
      {0xC0, 2}, {0xDF, 2}, {0xE0, 3}, {0xF0, 0}, {0xF1, 2}, {0xF2, 3},
      {0xF3, 2}, {0xF4, 0}, {0xF6, 1}, {0xF7, 0}, {0xF8, 1}, {0xFF, 1}};
  for (const auto& [status, length] : cases) {
    EXPECT_EQ(midi_message_length(status), length) << int{status};
  }
}

}  // namespace
}  // namespace kovra
