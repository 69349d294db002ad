// ctest-labels: unit asan
#include "platform/text/unicode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

struct Case {
  std::string in;
  std::string out;
};

TEST(UnicodeLower, FoldsEveryScriptAndKeepsOtherBytes) {
  const Case cases[] = {
      {"HDMI Out", "hdmi out"},
      {"ÄÖÜ Straße", "äöü straße"},
      {"ПРИВЕТ", "привет"},
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // Deseret, outside the basic plane
      {"\xE2\x84\xAA", "k"},                     // Kelvin sign
      {"İ", "i\xCC\x87"},                        // one-to-many mapping
      {"a\xFF"
       "B\xC3",
       "a\xFF"
       "b\xC3"},  // invalid UTF-8 passes through
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(kovra::to_lower_unicode(c.in), c.out) << c.in;
}

TEST(UnicodeLower, CapitalSigmaTakesItsWordFinalForm) {
  const Case cases[] = {
      {"ΟΔΟΣ", "οδος"},     {"ΟΔΟΣ ΣΑ", "οδος σα"},   {"Σ", "σ"},
      {"ΑΣ.", "ας."},       {"ΑΣ'Β", "ασ'β"},         {"ΣΣ", "σς"},
      {"1Σ", "1σ"},         {"Α'Σ''", "α'ς''"},       {"Α\xFFΣ", "α\xFFσ"},
      {"ΑΣ\xFF", "ας\xFF"}, {"Α\u0301Σ", "α\u0301ς"},
  };
  for (const auto& c : cases) EXPECT_EQ(kovra::to_lower_unicode(c.in), c.out) << c.in;
}

TEST(UnicodeLower, LongRunsOfSigmaAreFoldedInOnePass) {
  // Every sigma looks both ways; searching back to the start of the text for each one made
  // 60,000 of them take seconds, and these would take minutes.
  constexpr std::size_t kCount = 400'000;
  std::string sigmas;
  std::string lowered;
  for (std::size_t i = 0; i < kCount; ++i) {
    sigmas += "Σ'";
    lowered += i + 1 < kCount ? "σ'" : "ς'";
  }
  EXPECT_TRUE(kovra::to_lower_unicode(sigmas) == lowered);
}

TEST(UnicodeTrim, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  const Case cases[] = {
      {"  3-4\t\n", "3-4"},
      {"\xC2\xA0\xE3\x80\x80x y\xE2\x80\xA8", "x y"},  // no-break space, ideographic space, LS
      {" \xE2\x80\x8B ", "\xE2\x80\x8B"},              // zero-width space is not white space
      {"   ", ""},
      {"\xFF ", "\xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(kovra::trim_unicode_whitespace(c.in), c.out) << c.in;
}

TEST(UnicodeLower, AsciiVariantTouchesOnlyAToZ) {
  EXPECT_EQ(kovra::to_lower_ascii("DiReCT ÄÖ"), "direct ÄÖ");
}

TEST(UnicodeValid, AcceptsOnlyWellFormedUtf8) {
  for (const char* good : {"", "plain", "\xC3\xA4", "\xF4\x8F\xBF\xBF", "\xEF\xBF\xBF"}) {
    EXPECT_TRUE(kovra::is_valid_utf8(good)) << good;
  }
  for (const char* bad :
       {"\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "a\x80"}) {
    EXPECT_FALSE(kovra::is_valid_utf8(bad)) << bad;
  }
}

TEST(UnicodeQuote, EscapesQuotesBackslashesControlsAndInvalidBytes) {
  const Case cases[] = {
      {"plain \xC3\xA4", "\"plain \xC3\xA4\""},
      {"a\"b\\c", R"("a\"b\\c")"},
      {std::string("\t\n\r\0", 4), R"("\t\n\r\0")"},
      {"\x1b\x7f\xC2\x85", R"("\u{1b}\u{7f}\u{85}")"},
      {"\xFF\xC3", R"("\xFF\xC3")"},
  };
  for (const auto& c : cases) EXPECT_EQ(kovra::quote_escaped(c.in), c.out) << c.in;
}

// A log line keeps quotes and the backslashes of Windows paths, but no control character: a
// file name cannot split the line or send the terminal a control sequence.
TEST(UnicodeText, ControlEscapedKeepsALineOneLine) {
  const Case cases[] = {
      {"saved C:\\clips\\\"a\".wav", "saved C:\\clips\\\"a\".wav"},
      {"take\n2.wav", R"(take\n2.wav)"},
      {"\x1b[31mred\x1b[0m.wav", R"(\u{1b}[31mred\u{1b}[0m.wav)"},
      {"a\tb\rc", R"(a\tb\rc)"},
      {"\x7f\xC2\x85 \xFF", R"(\u{7f}\u{85} \xFF)"},
      {"Caf\u00e9 \u65e5\u672c \u2603", "Caf\u00e9 \u65e5\u672c \u2603"},
  };
  for (const auto& c : cases) EXPECT_EQ(kovra::control_escaped(c.in), c.out) << c.in;
}

TEST(UnicodeText, LossyRepairSplittingAndAsciiCaseComparison) {
  for (const std::string bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
    EXPECT_EQ(kovra::to_valid_utf8_lossy(bad).find('\xEF'), 0u) << bad;
  }
  EXPECT_EQ(kovra::to_valid_utf8_lossy("a\xFF"
                                       "b\xC3"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  EXPECT_EQ(kovra::to_valid_utf8_lossy("ok é"), "ok é");
  using Words = std::vector<std::string_view>;
  EXPECT_EQ(kovra::split_unicode_whitespace("\u3000kick  120\u00A0bpm\n"),
            (Words{"kick", "120", "bpm"}));
  EXPECT_EQ(kovra::split_unicode_whitespace(" \t "), Words{});
  EXPECT_TRUE(kovra::equals_ignore_ascii_case("C#-Harmonic-MINOR", "c#-harmonic-minor"));
  EXPECT_FALSE(kovra::equals_ignore_ascii_case("É", "é"));
  EXPECT_FALSE(kovra::equals_ignore_ascii_case("wav", "wave"));
}

}  // namespace
