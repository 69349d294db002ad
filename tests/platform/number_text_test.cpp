/*
 * Checks the text-to-number parsers. The unsigned 32- and 64-bit parsers are tested at their exact
 * limits, and each kind of bad input must produce its exact error string. The double parser is
 * tested on notation, on special words and on forms it must reject. Every call returns a result
 * whose ok(), value() and error() the tests read.
 */
#include "platform/text/number_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

TEST(NumberText, UnsignedLimitsAndTheFirstProblemMet) {
  EXPECT_EQ(kovra::parse_u32_text("4294967295").value(), 4294967295u);
  // A leading plus sign and any run of leading zeros are accepted, and the value is still the
  // 32-bit maximum.
  EXPECT_EQ(kovra::parse_u32_text("+0000000000004294967295").value(), 4294967295u);
  EXPECT_EQ(kovra::parse_u64_text("18446744073709551615").value(), 18446744073709551615ull);
  // Each pair is an input and its exact message. The order of checks matters: in "99999999999x"
  // the digits overflow before the bad character is reached, while in "x99999999999" the bad
  // character comes first. "-0" is refused although its value is zero.
  const std::pair<const char*, const char*> u32_errors[] = {
      {"4294967296", "number too large to fit in target type"},
      {"99999999999x", "number too large to fit in target type"},  // overflow comes first
      {"x99999999999", "invalid digit found in string"},
      {"12 ", "invalid digit found in string"},
      {"++1", "invalid digit found in string"},
      {"-0", "invalid digit found in string"},
      {"", "cannot parse integer from empty string"},
  };
  for (const auto& [text, error] : u32_errors) {
    const auto result = kovra::parse_u32_text(text);
    ASSERT_FALSE(result.ok()) << text;
    EXPECT_EQ(result.error(), error) << text;
  }
  EXPECT_EQ(kovra::parse_u64_text("18446744073709551616").error(),
            "number too large to fit in target type");
}

TEST(NumberText, FloatNotationAndWords) {
  // Underflow to zero and overflow to an infinity are values, not errors.
  EXPECT_EQ(kovra::parse_f64_text("1e-400").value(), 0.0);
  EXPECT_EQ(kovra::parse_f64_text("-1e99999999999999999999").value(), -HUGE_VAL);
  EXPECT_EQ(kovra::parse_f64_text("0.1").value(), 0.1);
  EXPECT_EQ(kovra::parse_f64_text("INFINITY").value(), HUGE_VAL);
  EXPECT_TRUE(std::isnan(kovra::parse_f64_text("-nan").value()));
  // A lone sign, a bare exponent, surrounding spaces, digit separators and hex-float notation all
  // give one message.
  for (const char* bad :
       {"+", "-", "e5", ".e1", "1.2.3", "1e+", " 1", "1 ", "infinite", "nan1", "1_000", "0x1p3"}) {
    const auto result = kovra::parse_f64_text(bad);
    ASSERT_FALSE(result.ok()) << bad;
    EXPECT_EQ(result.error(), "invalid float literal") << bad;
  }
}

}  // namespace
