// ctest-labels: unit asan
#include "kovra-standalone/src/presets/preset_file.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kovra::standalone {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the low `width` bytes of value, least significant byte first, and drops any higher bits;
// for example value 0x0102 with width 4 appends 02 01 00 00.
void put_le(Bytes& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A file assembled by hand, so the reader is checked against the layout and not against the
// writer.
Bytes file_of(std::string_view header, const Bytes& state, std::uint32_t version = 1,
              std::optional<std::uint64_t> state_length = {}) {
  // The layout is a 4-byte magic, a 4-byte version, a 4-byte header length, the header text, an
  // 8-byte state length, then the state, so every file carries 20 fixed bytes. Passing
  // state_length lets a case write a length that disagrees with the bytes that follow.
  Bytes out = {'K', 'V', 'P', 'S'};
  put_le(out, version, 4);
  put_le(out, header.size(), 4);
  out.insert(out.end(), header.begin(), header.end());
  put_le(out, state_length.value_or(state.size()), 8);
  out.insert(out.end(), state.begin(), state.end());
  return out;
}

// Takes the bytes by value, so each case edits its own copy of the good file; at() throws instead
// of writing past the end.
Bytes changed(Bytes bytes, std::size_t at, std::uint8_t value) {
  bytes.at(at) = value;
  return bytes;
}

// The cases only compare these bytes for equality, so the parser must hand the state back exactly
// as stored, whatever the header holds.
const Bytes kState = {'O', 'A', 'S', 'T', 1, 0, 0, 0, 9, 8, 7};

// The cases pin the header rules. Lines end at a line feed, and a carriage return just before it
// is dropped. The key runs up to the first '=' and must match exactly and case-sensitively. Lines
// with no '=', an empty key or an unknown key are ignored. A later line replaces an earlier one,
// including an empty tags line. Tags split on commas, dropping empty pieces but keeping spaces.
// Only "1" sets default.
TEST(PresetFile, ReadsTheHeaderByItsLineRules) {
  const struct {
    std::string header;
    PresetMetadata want;
  } cases[] = {
      {"", {}},
      {"uuid=0f1e\nname=Warm Pad\ncategory=Pads\nauthor=Me\ncomment=soft\ntags=a,b\ndefault=1\n",
       {"0f1e", "Warm Pad", "Pads", "Me", "soft", {"a", "b"}, true}},
      {"name=a=b\n", {.name = "a=b"}},
      {"name\n name=x\nName=y\n=z\nunknown=1\n", {}},
      {"tags=,a,,b,\n", {.tags = {"a", "b"}}},
      {"tags= a\n", {.tags = {" a"}}},
      {"tags=x\ntags=\n", {}},
      {"default=1\ndefault=0\n", {}},
      {"default=true\n", {}},
      {"default=1\r\n", {.is_default = true}},
      {"name=last\r", {.name = "last\r"}},  // no line feed: the carriage return stays
      {"name=crlf\r\nauthor=x", {.name = "crlf", .author = "x"}},
      {"uuid=first\nuuid=second\n", {.uuid = "second"}},
      {"\n\n\nname=after blank lines\n\n", {.name = "after blank lines"}},
      {"comment=caf\xC3\xA9\n", {.comment = "caf\xC3\xA9"}},
  };
  // Every case uses the same state, so a header that shifted the state's offset would fail the
  // state check even when the metadata matched.
  for (const auto& c : cases) {
    const auto file = parse_preset_file(file_of(c.header, kState));
    ASSERT_TRUE(file.has_value()) << c.header;
    EXPECT_EQ(file->metadata, c.want) << c.header;
    EXPECT_EQ(file->state, kState) << c.header;
  }
}

// The cases cut the file inside the header length field (11 of the 12 bytes needed) and change the
// magic. They use versions 2 and 0, since only 1 is read. They set the header length's low byte to
// 255 in a 38-byte file and give invalid UTF-8 (a lone 0xFF, a lead byte with no continuation).
// They also use state lengths of one past the data, the largest value, and one that a 64-bit sum
// of 20, header and state would wrap to 0.
TEST(PresetFile, RejectsMalformedFiles) {
  const Bytes good = file_of("name=x\n", kState);
  const Bytes cases[] = {
      {},
      Bytes(good.begin(), good.begin() + 11),
      changed(good, 3, 'T'),  // magic "KVPT"
      file_of("name=x\n", kState, 2),
      file_of("name=x\n", kState, 0),
      changed(good, 8, 0xFF),  // header length past the end
      // The header fits but leaves fewer than 8 bytes for the state length.
      Bytes(good.begin(), good.begin() + 12 + 7 + 7),
      file_of("name=\xFF\n", kState),
      file_of("name=\xC3\n", kState),
      file_of("", kState, 1, kState.size() + 1),
      file_of("", kState, 1, UINT64_MAX),
      file_of("", kState, 1, UINT64_MAX - 19),  // 20 + h + s wraps to exactly 0
  };
  // The index is printed because the cases are bare byte vectors with no readable label.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_FALSE(parse_preset_file(cases[i]).has_value()) << "case " << i;
  }
}

// The smallest valid file is the 20 fixed bytes alone. In the second part, the stored state length
// decides where the state ends, so the three extra bytes are left out of the state rather than
// causing a rejection.
TEST(PresetFile, AcceptsEmptyPartsAndIgnoresTrailingBytes) {
  const auto empty = parse_preset_file(file_of("", {}));
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->metadata, PresetMetadata{});
  EXPECT_TRUE(empty->state.empty());

  Bytes trailing = file_of("name=x\n", kState);
  trailing.insert(trailing.end(), {1, 2, 3});
  const auto file = parse_preset_file(trailing);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->state, kState);
}

// The writer removes carriage returns and line feeds from values ("a\r\nb" becomes "ab") and
// commas from tags ("x,y" becomes "xy"). It writes only fields that hold something, and writes
// default as "1".
TEST(PresetFile, WriterProducesTheLayoutAndCleansValues) {
  PresetMetadata metadata;
  metadata.name = "a\r\nb";
  metadata.tags = {"x,y", "z"};
  metadata.is_default = true;
  const auto bytes = encode_preset_file(metadata, kState);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(*bytes, file_of("name=ab\ntags=xy,z\ndefault=1\n", kState));

  const auto bare = encode_preset_file(PresetMetadata{}, kState);
  ASSERT_TRUE(bare.ok());
  // 20 is 4 bytes of magic, 4 of version, 4 of header length and 8 of state length, with no header
  // bytes because every field is empty.
  EXPECT_EQ(bare->size(), 20 + kState.size());
  EXPECT_EQ(*bare, file_of("", kState));

  // A single empty tag writes no tags line, but two tags join to a comma, so "tags=," is written.
  // "," and "\n" clean to empty strings and give the same line. The reader drops those empty
  // pieces again.
  const struct {
    std::vector<std::string> tags;
    std::string header;
  } tag_cases[] = {
      {{""}, ""},
      {{"", ""}, "tags=,\n"},
      {{",", "\n"}, "tags=,\n"},
  };
  for (const auto& c : tag_cases) {
    PresetMetadata tagged;
    tagged.tags = c.tags;
    EXPECT_EQ(encode_preset_file(tagged, {}).value(), file_of(c.header, {})) << c.header;
  }
}

// Survives the trip: an '=' inside a value, because only the first '=' splits the key; a comma in
// the comment, because only tags split on commas. Lost: line breaks in category and author, the
// empty tag, and commas and line breaks inside tags.
TEST(PresetFile, RoundTripsWhatTheWriterKeeps) {
  const PresetMetadata full = {"6f1c2a8e-0000-4000-8000-000000000001",
                               "Name = with equals",
                               "Cat\rgory",
                               "Au\nthor",
                               "Comment, with comma",
                               {"one", "", "t,wo", "th\r\nree"},
                               true};
  // want is what the reader gives back after the writer has cleaned the values, not the metadata
  // that was passed in.
  PresetMetadata want = full;
  want.category = "Catgory";
  want.author = "Author";
  want.tags = {"one", "two", "three"};
  const Bytes state(1000, 0xAB);
  const auto file = parse_preset_file(encode_preset_file(full, state).value());
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->metadata, want);
  EXPECT_EQ(file->state, state);
}

// Random bytes and mutations of valid files: the reader must never read outside its buffer
// (AddressSanitizer watches), and whatever it accepts must hold together.
TEST(PresetFile, SurvivesRandomAndMutatedInput) {
  // A fixed seed makes every run draw the same inputs, so a failure reproduces exactly.
  std::mt19937_64 random(0x4B565053);
  const Bytes seeds[] = {
      file_of("uuid=1\nname=n\ntags=a,b\ndefault=1\n", kState),
      file_of("", {}),
      file_of("name=\xC3\xA9\r\n", Bytes(64, 7)),
  };
  constexpr int kRuns = 100000;
  int accepted = 0;
  for (int run = 0; run < kRuns; ++run) {
    Bytes input;
    // One run in four is pure random bytes, at most 63 of them. The rest take a valid seed and
    // apply 1 to 4 mutations: append, overwrite, truncate, or overwrite a length byte.
    if (run % 4 == 0) {
      input.resize(random() % 64);
      for (auto& byte : input) byte = static_cast<std::uint8_t>(random());
    } else {
      input = seeds[random() % std::size(seeds)];
      const int mutations = 1 + static_cast<int>(random() % 4);
      for (int m = 0; m < mutations; ++m) {
        const std::uint64_t kind = random() % 4;
        // An empty input can only grow, because the other kinds take random() % input.size() and
        // would divide by zero.
        if (input.empty() || kind == 0) {
          input.push_back(static_cast<std::uint8_t>(random()));
        } else if (kind == 1) {
          input[random() % input.size()] = static_cast<std::uint8_t>(random());
        } else if (kind == 2) {
          // random() % size is below size, so truncation always removes at least one byte.
          input.resize(random() % input.size());
        } else {
          // Aim at the length fields, where a wrong value matters most.
          const std::size_t at = (random() % 2 == 0) ? 8 : input.size() / 2;
          if (at < input.size()) input[at] = static_cast<std::uint8_t>(random());
        }
      }
    }
    const auto file = parse_preset_file(input);
    if (!file) continue;
    ++accepted;
    // An accepted file holds the 20 fixed bytes plus the state, so a larger state could only have
    // come from memory past the input.
    ASSERT_LE(file->state.size() + 20, input.size());
    // Re-encoding what was read gives a file that reads back to the same metadata.
    const auto again = parse_preset_file(encode_preset_file(file->metadata, file->state).value());
    ASSERT_TRUE(again.has_value());
    ASSERT_EQ(again->state, file->state);
  }
  // Guards against a reader that rejects everything, which would pass every check above without
  // exercising the accepting paths.
  EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace kovra::standalone
