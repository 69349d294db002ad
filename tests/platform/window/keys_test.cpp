/*
 * Checks that Win32 key messages name physical keys and that character messages become UTF-8 text.
 * key_from_win32 is given a virtual key and a message lparam built by lparam_of; the scan code in
 * that lparam picks the key, and the virtual key decides only where the scan code cannot.
 * Utf16Text collects UTF-16 units one at a time and gives back UTF-8 on take, holding an unpaired
 * high surrogate until its partner comes.
 */
#include "platform/window/keys.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kovra::window {
namespace {

// Builds a keystroke lparam: a repeat count of 1 in bit 0, the scan code in bits 16 to 23 and the
// extended flag in bit 24. For example, lparam_of(0x1e) is 0x001E0001, and lparam_of(0x1d, true)
// is 0x011D0001.
constexpr std::uint32_t lparam_of(std::uint32_t scan_code, bool extended = false) {
  return 1u | (scan_code << 16) | (extended ? 1u << 24 : 0u);
}

struct Win32KeyCase {
  std::uint32_t virtual_key;
  std::uint32_t lparam;
  Key expected;
};

// The same scan code gives the same key whatever virtual key comes with it, so 'M' and 0xba at
// scan code 0x27 both give Semicolon.
TEST(Win32Keys, ScanCodeNamesThePhysicalKeyWhateverTheLayoutTypes) {
  const std::vector<Win32KeyCase> cases = {
      // A French layout reports VK 'Q' at the US A position and VK 'A' at the US Q position.
      {'Q', lparam_of(0x1e), Key::A},
      {'A', lparam_of(0x10), Key::Q},
      {'Z', lparam_of(0x11), Key::W},
      {'W', lparam_of(0x2c), Key::Z},
      {0xba, lparam_of(0x27), Key::Semicolon},
      {'M', lparam_of(0x27), Key::Semicolon},
      {0x20, lparam_of(0x39), Key::Space},
      {'1', lparam_of(0x02), Key::Digit1},
      {'0', lparam_of(0x0b), Key::Digit0},
      {0x0d, lparam_of(0x1c), Key::Enter},
      {0x0d, lparam_of(0x1c, true), Key::NumpadEnter},
      {0x11, lparam_of(0x1d), Key::ControlLeft},
      {0x11, lparam_of(0x1d, true), Key::ControlRight},
      {0x12, lparam_of(0x38, true), Key::AltRight},
      {0x10, lparam_of(0x36), Key::ShiftRight},
      {0x7b, lparam_of(0x58), Key::F12},
      {0x78, lparam_of(0x43), Key::F9},
      // The navigation block carries the extended flag ...
      {0x24, lparam_of(0x47, true), Key::Home},
      {0x26, lparam_of(0x48, true), Key::ArrowUp},
      {0x22, lparam_of(0x51, true), Key::PageDown},
      {0x2e, lparam_of(0x53, true), Key::Delete},
      {0x5b, lparam_of(0x5b, true), Key::MetaLeft},
      // ... the same scan codes without it are the keypad, which has no key of its own here:
      // the virtual key decides (keypad 7 with Num Lock off is VK_HOME).
      {0x24, lparam_of(0x47), Key::Home},
      {0x67, lparam_of(0x47), Key::Unknown},
  };
  // The lparam is printed in hex so the scan code and extended bit can be read straight off a
  // failure.
  for (const auto& c : cases) {
    EXPECT_EQ(key_from_win32(c.virtual_key, c.lparam), c.expected)
        << "vk " << c.virtual_key << " lparam " << std::hex << c.lparam;
  }
}

// An lparam of 0 carries scan code 0, so only the virtual key is left to map; the last three cases
// have no mapping and give Unknown.
TEST(Win32Keys, VirtualKeyDecidesWhenTheMessageCarriesNoScanCode) {
  const std::vector<Win32KeyCase> cases = {
      {'A', 0, Key::A},
      {'Z', 0, Key::Z},
      {'0', 0, Key::Digit0},
      {'9', 0, Key::Digit9},
      {0x70, 0, Key::F1},
      {0x7b, 0, Key::F12},
      {0x20, 0, Key::Space},
      {0x1b, 0, Key::Escape},
      {0x08, 0, Key::Backspace},
      {0x09, 0, Key::Tab},
      {0x25, 0, Key::ArrowLeft},
      {0x28, 0, Key::ArrowDown},
      {0x21, 0, Key::PageUp},
      {0x2d, 0, Key::Insert},
      {0xa3, 0, Key::ControlRight},
      {0xa0, 0, Key::ShiftLeft},
      {0xbd, 0, Key::Minus},
      {0xbb, 0, Key::Equal},
      {0xdb, 0, Key::BracketLeft},
      {0xdc, 0, Key::Backslash},
      {0xde, 0, Key::Quote},
      {0xc0, 0, Key::Backquote},
      {0xbf, 0, Key::Slash},
      {0x60, 0, Key::Unknown},
      {0xff, 0, Key::Unknown},
      {0x7c, 0, Key::Unknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(key_from_win32(c.virtual_key, c.lparam), c.expected) << "vk " << c.virtual_key;
  }
}

// Pushes every unit before a single take, so a surrogate pair split over two pushes still comes
// out as one character.
std::string typed(const std::u16string& units) {
  Utf16Text text;
  for (char16_t unit : units) text.push(unit);
  return text.take();
}

TEST(Win32Text, CharacterMessagesBecomeUtf8) {
  struct Case {
    std::u16string units;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {u"a", "a"},
      {u"\u00e9", "\xc3\xa9"},
      {u"\u20ac", "\xe2\x82\xac"},
      {u"\xd83d\xde00", "\xf0\x9f\x98\x80"},  // U+1F600 as a surrogate pair
      {u"\xdbff\xdfff", "\xf4\x8f\xbf\xbf"},  // U+10FFFF
      {u"\xd83dx", "\xef\xbf\xbdx"},          // high surrogate without its partner
      {u"\xde00", "\xef\xbf\xbd"},            // low surrogate alone
      {u"\xd83d\xd83d\xde00", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
      {u"\r\t\b\x1b\x01\x7f", ""},  // Enter, Tab, Backspace, Escape, Ctrl+A, DEL
      {u" ", " "},
  };
  // Unpaired surrogates each become one replacement character, and control units such as Enter or
  // Tab add no text.
  for (const auto& c : cases) EXPECT_EQ(typed(c.units), c.expected);
}

// A high surrogate still pending is left out of take and kept for the next push, with waiting
// reporting it; once paired, take gives the whole character and a further take is empty.
TEST(Win32Text, HighSurrogateWaitsForItsPartnerAcrossTakes) {
  Utf16Text text;
  text.push(u'x');
  text.push(char16_t{0xd83d});
  EXPECT_TRUE(text.waiting());
  EXPECT_EQ(text.take(), "x");
  text.push(char16_t{0xde00});
  EXPECT_FALSE(text.waiting());
  EXPECT_EQ(text.take(), "\xf0\x9f\x98\x80");
  EXPECT_EQ(text.take(), "");
}

}  // namespace
}  // namespace kovra::window
