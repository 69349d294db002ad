// ctest-labels: unit asan
#include "src/clip_naming.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>

#include "platform/text/unicode.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/utf8_paths.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// The arguments go in order with defaults; type, form, root and scale are vocabulary indices, and
// kNoKey marks a clip without a key.
ClipMetadata meta(std::string project, std::uint32_t take = 1, std::uint8_t type = 0,
                  std::uint8_t form = 0, std::uint8_t root = kNoKey, std::uint8_t scale = 0) {
  ClipMetadata m;
  m.project = std::move(project);
  m.take = take;
  m.clip_type = type;
  m.form = form;
  m.key_root = root;
  m.scale = scale;
  return m;
}

TEST(ClipNaming, FormatsTheFieldsWithTempoAndTakeTexts) {
  struct Case {
    ClipMetadata m;
    double bpm;
    std::string name;
  };
  // Takes pad to three digits, and take 0 is written as 001; tempos keep at most two decimals and
  // drop trailing zeros, so 100.004 writes as 100; the project is trimmed.
  const Case cases[] = {
      {meta("Amber-Wave", 7, 2, 1, 6, 1), 120.0,
       "Amber-Wave__drums__loop__120bpm__F#-minor__007.wav"},
      {meta("  x ", 0), 120.5, "x__other__one-shot__120.5bpm__no-key__001.wav"},
      {meta("x", 12345, 19), 87.25, "x__foley__one-shot__87.25bpm__no-key__12345.wav"},
      {meta("x", 3, 0, 0, 11, 22), 20.0, "x__other__one-shot__20bpm__B-minor-triad__003.wav"},
      {meta("x"), 99.99, "x__other__one-shot__99.99bpm__no-key__001.wav"},
      {meta("x"), 999.0, "x__other__one-shot__999bpm__no-key__001.wav"},
      {meta("x"), 100.004, "x__other__one-shot__100bpm__no-key__001.wav"},
  };
  for (const auto& c : cases) {
    const auto name = format_clip_file_name(c.m, c.bpm);
    ASSERT_TRUE(name.ok()) << c.name;
    EXPECT_EQ(name.value(), c.name);
  }
}

TEST(ClipNaming, RefusesBadMetadataAndUnusableProjects) {
  struct Case {
    ClipMetadata m;
    double bpm;
    std::string error;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Tempos from 20 to 999 pass, so 19.99 and 1000 fail; NaN, a blank project, type 20 and scale 23
  // count as bad metadata, while a slash or colon is a bad name character and 300 bytes is too
  // long.
  const Case cases[] = {
      {meta("x"), 19.99, "invalid clip metadata"},
      {meta("x"), 1000.0, "invalid clip metadata"},
      {meta("x"), nan, "invalid clip metadata"},
      {meta(" \u3000 "), 120.0, "invalid clip metadata"},
      {meta("x", 1, 20), 120.0, "invalid clip metadata"},
      {meta("x", 1, 0, 0, 0, 23), 120.0, "invalid clip metadata"},
      {meta("a/b"), 120.0, "invalid clip name"},
      {meta("a:b"), 120.0, "invalid clip name"},
      {meta(std::string(300, 'x')), 120.0, "clip name too long"},
  };
  for (const auto& c : cases) {
    const auto name = format_clip_file_name(c.m, c.bpm);
    ASSERT_FALSE(name.ok()) << c.m.project << " " << c.bpm;
    EXPECT_EQ(name.error(), c.error);
  }
}

// A project as long as the fields take fits in a file name with the longest rest a name can
// carry; one byte more than a file name holds is refused before any file is touched.
TEST(ClipNaming, TheLongestTypedProjectStillMakesAFileName) {
  // Finds the type with the longest slug; a tie keeps the earlier one.
  std::size_t longest_type = 0;
  for (std::size_t i = 0; i < kClipTypes.size(); ++i) {
    if (kClipTypes[i].slug.size() > kClipTypes[longest_type].slug.size()) longest_type = i;
  }
  std::size_t longest_scale = 0;
  for (std::size_t i = 0; i < kScales.size(); ++i) {
    if (kScales[i].slug.size() > kScales[longest_scale].slug.size()) longest_scale = i;
  }
  // The longest title with the largest 32-bit take, the longest type and scale, root 10 (A#) and a
  // two-decimal tempo gives the longest name the fields allow.
  const auto longest = meta(std::string(kMaxClipTitleBytes, 'x'), 4294967295u,
                            static_cast<std::uint8_t>(longest_type), 0, 10,
                            static_cast<std::uint8_t>(longest_scale));
  const auto name = format_clip_file_name(longest, 123.45);
  ASSERT_TRUE(name.ok()) << name.error();
  // The whole name, with its extension, must fit in 255 bytes.
  EXPECT_LE(name.value().size(), 255u) << name.value();

  // A title alone may use the whole kMaxClipStemBytes; one byte more fails.
  EXPECT_TRUE(validate_clip_title(std::string(kMaxClipStemBytes, 'x')).ok());
  EXPECT_EQ(validate_clip_title(std::string(kMaxClipStemBytes + 1, 'x')).error(),
            "clip name too long");
}

TEST(ClipNaming, ParsesStructuredNamesFromTheRight) {
  // Reading from the right takes the last five fields, so the project keeps its own double
  // underscore; the directory is ignored, the BPM suffix may be upper case and the take may carry
  // a plus sign.
  const auto parsed =
      parse_clip_file_name("/some/dir/My__Project__kick__one-shot__95.5BPM__no-key__+12.wav");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->metadata, meta("My__Project", 12, 3, 0, kNoKey, 0));
  EXPECT_EQ(parsed->bpm, 95.5);

  // The project is trimmed, the words match in any case, 1.2e2 reads as 120, c# is root 1 and
  // Harmonic-Minor is scale 7.
  const auto keyed =
      parse_clip_file_name(" Beat __Drums__LOOP__1.2e2bpm__c#-Harmonic-Minor__007.wav");
  ASSERT_TRUE(keyed.has_value());
  EXPECT_EQ(keyed->metadata, meta("Beat", 7, 2, 1, 1, 7));
  EXPECT_EQ(keyed->bpm, 120.0);
}

TEST(ClipNaming, UnstructuredNamesParseToNothing) {
  // Every field must be valid: a single bad field makes the whole name unstructured, even though
  // the formatter writes take 0 as 001.
  for (const char* name : {
           "x__drums__loop__120bpm__no-key__0.wav",           // take 0
           "x__drums__loop__19bpm__no-key__1.wav",            // tempo below range
           "x__drums__loop__120bpm__C#__1.wav",               // key without scale
           "drums__loop__120bpm__no-key__1.wav",              // five pieces
           "x__drums__loop__120bp__no-key__1.wav",            // no bpm suffix
           "x__drums__loop__0x78bpm__no-key__1.wav",          // hex is no decimal
           "x__drums__loop__ 120bpm__no-key__1.wav",          // white space in the number
           "x__drums__loop__infbpm__no-key__1.wav",           // not finite
           "x__drums__loop__120bpm__no-key__+.wav",           // sign alone
           "x__drums__loop__120bpm__no-key__4294967296.wav",  // take overflows
           "x__snares__loop__120bpm__no-key__1.wav",          // unknown type
           "x__drums__loops__120bpm__no-key__1.wav",          // unknown form
           "x__drums__loop__120bpm__H-major__1.wav",          // unknown root
           " __drums__loop__120bpm__no-key__1.wav",           // empty project
           "x\xFF__drums__loop__120bpm__no-key__1.wav",       // stem not UTF-8
           "dir/..",
       }) {
    // A Windows name holds no bytes that are not UTF-8.
    if (!testing::kNamesAreBytes && !kovra::is_valid_utf8(name)) continue;
    EXPECT_FALSE(parse_clip_file_name(testing::u8path(name)).has_value()) << name;
  }
}

TEST(ClipNaming, FormatAndParseRoundTripEveryVocabularyWord) {
  // Pairs every type with every scale; take, form and root vary with the scale index, and the
  // tempo steps by 7.25 so that decimals must survive the round trip.
  for (std::uint8_t type = 0; type < kClipTypes.size(); ++type) {
    for (std::uint8_t scale = 0; scale < kScales.size(); ++scale) {
      const auto m = meta("Take · ü", 1000u + scale, type, scale % 2, scale % 12, scale);
      const double bpm = 20.0 + type * 7.25;
      const auto name = format_clip_file_name(m, bpm);
      ASSERT_TRUE(name.ok());
      const auto parsed = parse_clip_file_name(testing::u8path(name.value()));
      ASSERT_TRUE(parsed.has_value()) << name.value();
      EXPECT_EQ(parsed->metadata, m);
      EXPECT_EQ(parsed->bpm, bpm);
    }
  }
}

// No match gives one past the last index: form 2, type 20, root 12, scale 23. Case doesn't matter,
// but an extra space, another spelling, a flat or a missing hyphen does.
TEST(ClipNaming, VocabularyParsersUseSentinelsForNoMatch) {
  EXPECT_EQ(parse_clip_form("LOOP"), 1);
  EXPECT_EQ(parse_clip_form("loop "), 2);
  EXPECT_EQ(parse_clip_type("Hi-Hat"), 6);
  EXPECT_EQ(parse_clip_type("hihat"), 20);
  EXPECT_EQ(parse_key_root("a#"), 10);
  EXPECT_EQ(parse_key_root("Bb"), 12);
  EXPECT_EQ(parse_scale("Diminished-Whole-Half"), 17);
  EXPECT_EQ(parse_scale("diminished"), 23);
  EXPECT_TRUE(is_no_key("NO-KEY"));
  EXPECT_FALSE(is_no_key("nokey"));
}

TEST(ClipNaming, TitleCleaning) {
  struct Case {
    std::string in;
    std::string out;  // empty: refused
  };
  // One audio extension is stripped in any case and other extensions are kept. Reserved device
  // names fail even with an extension, yet COM0 and console pass; a trailing dot or space, control
  // characters including U+0085, reserved punctuation, dot-only names and bad UTF-8 all fail.
  const Case cases[] = {
      {"  Take 1.WAV  ", "Take 1"},
      {"beat.mp3.wav", "beat.mp3"},
      {"loop.Flac", "loop"},
      {"loop.wave", "loop"},
      {"song.mid", "song.mid"},
      {"COM0", "COM0"},
      {"console", "console"},
      {"\u00A0Café\u2003", "Café"},
      {"Song.", ""},
      {"lpt3.final", ""},
      {"nul", ""},
      {"Con.wav", ""},
      {"a/b", ""},
      {"a\\b", ""},
      {"a|b", ""},
      {"a?b", ""},
      {"a*b", ""},
      {"a\"b", ""},
      {"a<b>", ""},
      {"tab\there", ""},
      {"del\x7F", ""},
      {"c1\u0085x", ""},
      {"..", ""},
      {".", ""},
      {".wav", ""},
      {"   ", ""},
      {"trailing .wav", ""},
      {"bad\xC3", ""},
  };
  for (const auto& c : cases) {
    const auto t = validate_clip_title(c.in);
    if (c.out.empty()) {
      ASSERT_FALSE(t.ok()) << c.in;
      EXPECT_EQ(t.error(), "invalid clip name");
    } else {
      ASSERT_TRUE(t.ok()) << c.in;
      EXPECT_EQ(t.value(), c.out);
    }
  }
}

class TakeFolder : public ::testing::Test {
 protected:
  // Creates a file of that name in the folder; allocation looks only at the names.
  void touch(const std::string& name) { folder_.write(name); }
  testing::TempFolder folder_;
  // dir_ refers into folder_, which is declared first and so is built first.
  const fs::path& dir_ = folder_.path();
};

TEST_F(TakeFolder, RaisesTheTakePastTakenNamesButKeepsItsOwnFile) {
  for (const char* name :
       {"Song__drums__loop__120bpm__no-key__001.wav", "Song__drums__loop__120bpm__no-key__002.wav",
        "Song__drums__loop__120bpm__no-key__003.wav"}) {
    touch(name);
  }
  auto m = meta("Song", 1, 2, 1);
  // Takes 1 to 3 are taken, so take 1 rises to 4, and the metadata is updated in place.
  auto name = allocate_take_number(m, dir_, std::nullopt, 120.0);
  ASSERT_TRUE(name.ok());
  EXPECT_EQ(name.value(), "Song__drums__loop__120bpm__no-key__004.wav");
  EXPECT_EQ(m.take, 4u);

  m.take = 2;
  // The own file holds take 2 and is still recognized through the "./" path, so take 2 is kept
  // instead of counting as taken.
  name =
      allocate_take_number(m, dir_, dir_ / "./Song__drums__loop__120bpm__no-key__002.wav", 120.0);
  ASSERT_TRUE(name.ok());
  EXPECT_EQ(name.value(), "Song__drums__loop__120bpm__no-key__002.wav");
  EXPECT_EQ(m.take, 2u);
}

// The parser reads lower-case keys, upper-case words and tempos with decimals: such a file is
// the same name as the one written, so it holds its take, and as the own file it keeps its
// spelling.
TEST_F(TakeFolder, NamesSpelledOtherwiseCountByWhatTheyMean) {
  // Both files mean a C-major drum loop at 120 bpm, takes 1 and 2, so the next free take is 3,
  // written in the formatter's spelling.
  touch("Song__drums__loop__120.00bpm__c-major__001.wav");
  touch("Song__DRUMS__Loop__120bpm__C-MAJOR__002.wav");
  auto m = meta("Song", 1, 2, 1);
  m.key_root = 0;
  m.scale = 0;
  auto name = allocate_take_number(m, dir_, std::nullopt, 120.0);
  ASSERT_TRUE(name.ok()) << name.error();
  EXPECT_EQ(name.value(), "Song__drums__loop__120bpm__C-major__003.wav");

  m.take = 1;
  const fs::path own = dir_ / "Song__drums__loop__120.00bpm__c-major__001.wav";
  // Passed as the own file, take 1 is kept, and the name comes back as it is spelled on disk.
  name = allocate_take_number(m, dir_, own, 120.0);
  ASSERT_TRUE(name.ok()) << name.error();
  EXPECT_EQ(name.value(), own.filename().string());
  EXPECT_EQ(m.take, 1u);

  // The same name in another folder is not the own file.
  testing::TempFolder elsewhere;
  m.take = 1;
  // In an empty folder the own path points somewhere else, so take 1 is free and the name is built
  // in the formatter's spelling.
  name = allocate_take_number(m, elsewhere.path(), own, 120.0);
  ASSERT_TRUE(name.ok()) << name.error();
  EXPECT_EQ(name.value(), "Song__drums__loop__120bpm__C-major__001.wav");
}

TEST_F(TakeFolder, ADanglingLinkStillTakesItsName) {
  std::error_code no_links;
  // The link points at a missing file; the error-code overload reports failure instead of throwing
  // where links can't be made.
  fs::create_symlink(dir_ / "missing", dir_ / "Song__other__one-shot__90bpm__no-key__001.wav",
                     no_links);
  if (no_links) GTEST_SKIP() << "no symbolic links here: " << no_links.message();
  auto m = meta("Song", 1);
  // The dangling link's name counts as taken, so take 1 rises to 2.
  const auto name = allocate_take_number(m, dir_, std::nullopt, 90.0);
  ASSERT_TRUE(name.ok());
  EXPECT_EQ(name.value(), "Song__other__one-shot__90bpm__no-key__002.wav");
}

TEST_F(TakeFolder, GivesUpAfterTenThousandNamesOrAtTheTopTake) {
  char take[16];
  // Writes takes 001 to 10000; %03d pads like the formatter and prints 10000 in full.
  for (int t = 1; t <= 10'000; ++t) {
    std::snprintf(take, sizeof take, "%03d", t);
    touch(std::string("Song__other__loop__90bpm__no-key__") + take + ".wav");
  }
  auto full = meta("Song", 1, 0, 1);
  // Every take from 1 to 10000 is taken, so the search gives up and leaves the metadata at the
  // last take it tried.
  const auto none = allocate_take_number(full, dir_, std::nullopt, 90.0);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "could not allocate a unique take number");
  EXPECT_EQ(full.take, 10'000u);  // the last take tried

  // At the largest 32-bit take, with that name taken, there is no higher take to try.
  auto m = meta("Song", std::numeric_limits<std::uint32_t>::max());
  touch("Song__other__one-shot__90bpm__no-key__4294967295.wav");
  const auto name = allocate_take_number(m, dir_, std::nullopt, 90.0);
  ASSERT_FALSE(name.ok());
  EXPECT_EQ(name.error(), "could not allocate a unique take number");
  EXPECT_EQ(m.take, std::numeric_limits<std::uint32_t>::max());

  // An empty project fails validation before any take is searched.
  auto bad = meta("");
  EXPECT_EQ(allocate_take_number(bad, dir_, std::nullopt, 90.0).error(), "invalid clip metadata");
}

TEST(ClipNaming, RenamingKeepsTheOtherFieldsOfStructuredNames) {
  const auto parsed = parse_clip_file_name("Old__kick__loop__140bpm__D-dorian__009.wav");
  // The new title is trimmed, and the other fields of the parsed name are kept.
  const auto renamed = renamed_clip_metadata(parsed, " New Title ");
  ASSERT_TRUE(renamed.ok());
  EXPECT_EQ(renamed.value(), "New Title__kick__loop__140bpm__D-dorian__009.wav");
  // With no parsed metadata the new title is returned as given, extension and all.
  EXPECT_EQ(renamed_clip_metadata(std::nullopt, "anything.wav").value(), "anything.wav");
  // The new title is checked like any title, so a slash is refused.
  EXPECT_EQ(renamed_clip_metadata(parsed, "a/b").error(), "invalid clip name");
}

}  // namespace
}  // namespace quorvane
