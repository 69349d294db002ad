#include "kovra-standalone/src/presets/preset_names.hpp"

#include <array>
#include <chrono>
#include <random>
#include <vector>

#include "platform/files/path_text.hpp"
#include "platform/process/os_random.hpp"
#include "platform/text/unicode.hpp"

namespace kovra::standalone {
namespace {

// Replaced characters are the C0 controls, DEL with the C1 range 0x7F–0x9F, and nine punctuation
// marks; callers test this only on validly decoded characters, so invalid bytes are never
// replaced.
bool is_replaced(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|':
      return true;
    default:
      return false;
  }
}

// An invalid character is never trimmed, so it stops the trim at either end.
bool is_trimmed(const Utf8Char& c) {
  return c.valid && (c.code == '-' || c.code == '.' || is_unicode_whitespace(c.code));
}

// Callers pass only 13, 16, 17, 21 or 32, which keeps both shift counts between 1 and 63.
std::uint64_t rotl(std::uint64_t x, int bits) {
  return (x << bits) | (x >> (64 - bits));
}

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  void compress(std::uint64_t m) {
    v3 ^= m;
    round();  // one compression round: SipHash-1-3
    v0 ^= m;
  }
};

// SipHash-1-3 of the 8 little-endian bytes of `word`.
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::uint64_t word) {
  // Each key word is XORed with two fixed constants to give the four starting state words.
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  s.compress(word);
  s.compress(std::uint64_t{8} << 56);  // the final block holds only the message length
  // Flipping the low byte of v2 separates the three finishing rounds from the compression rounds.
  s.v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// Prefers the OS random source and falls back to std::random_device, which fills each key word
// from two draws with the first in the high half.
std::array<std::uint64_t, 2> os_random_key() {
  std::array<std::uint64_t, 2> key{};
  if (fill_os_random(key.data(), sizeof key)) return key;
  std::random_device device;
  for (std::uint64_t& word : key) word = (std::uint64_t{device()} << 32) | device();
  return key;
}

}  // namespace

// Each kept character records its source byte offset, so valid and invalid sequences are copied
// back byte for byte; a run placeholder uses npos instead. For example, " .a::/b?" keeps ' ', '.',
// 'a', '-', 'b', '-', and trimming both ends gives "a-b".
std::string sanitize_file_name(std::string_view text) {
  std::vector<Utf8Char> kept;
  std::vector<std::size_t> starts;
  bool in_run = false;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = decode_utf8_at(text, i);
    if (c.valid && is_replaced(c.code)) {
      if (!in_run) {
        kept.push_back({'-', 1, true});
        starts.push_back(std::string_view::npos);
      }
      in_run = true;
    } else {
      kept.push_back(c);
      starts.push_back(i);
      in_run = false;
    }
    i += c.length;
  }
  std::size_t begin = 0;
  std::size_t end = kept.size();
  while (begin < end && is_trimmed(kept[begin])) ++begin;
  while (end > begin && is_trimmed(kept[end - 1])) --end;
  std::string out;
  for (std::size_t k = begin; k < end; ++k) {
    if (starts[k] == std::string_view::npos) {
      out += '-';
    } else {
      out.append(text.substr(starts[k], kept[k].length));
    }
  }
  return out;
}

// Only the vendor and plug-in parts are cleaned; `id` is appended as given.
std::string preset_uri(std::string_view vendor, std::string_view plugin_name, std::string_view id) {
  std::string uri(kPresetUriScheme);
  uri += sanitize_file_name(vendor);
  uri += '/';
  uri += sanitize_file_name(plugin_name);
  uri += '/';
  uri += id;
  return uri;
}

std::optional<PresetUri> parse_preset_uri(std::string_view text) {
  if (!text.starts_with(kPresetUriScheme)) return std::nullopt;
  const std::string_view rest = text.substr(kPresetUriScheme.size());
  const std::size_t first = rest.find('/');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = rest.find('/', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  PresetUri uri{std::string(rest.substr(0, first)),
                std::string(rest.substr(first + 1, second - first - 1)),
                std::string(rest.substr(second + 1))};
  if (uri.vendor.empty() || uri.plugin.empty() || uri.id.empty()) return std::nullopt;
  return uri;
}

std::optional<std::filesystem::path> xdg_data_base(const EnvLookup& env) {
  // POSIX's absolute paths, whatever system the rule is evaluated on.
  const auto usable = [](const std::optional<std::string>& value) {
    return value && !value->empty() && value->front() == '/';
  };
  const std::optional<std::string> data_home = env("XDG_DATA_HOME");
  if (usable(data_home)) return std::filesystem::path(*data_home);
  const std::optional<std::string> home = env("HOME");
  if (!usable(home)) return std::nullopt;
  return std::filesystem::path(*home) / ".local" / "share";
}

// Unlike the POSIX rule, any set value is accepted, relative or not.
std::optional<std::filesystem::path> app_data_base(const EnvLookup& env) {
  const std::optional<std::string> app_data = env("APPDATA");
  if (!app_data) return std::nullopt;
  return path_from_utf8(*app_data);
}

std::optional<std::filesystem::path> user_preset_dir(std::string_view vendor,
                                                     std::string_view plugin_name,
                                                     const EnvLookup& env) {
  // A name that cleans to empty still joins the path as a component.
  const std::optional<std::filesystem::path> base = user_data_base(env);
  if (!base) return std::nullopt;
  return *base / "kovra" / path_from_utf8(sanitize_file_name(vendor)) /
         path_from_utf8(sanitize_file_name(plugin_name)) / "presets";
}

// The key is made on a thread's first draw. Advancing key[0] after each draw means two calls with
// the same word still hash differently.
std::uint64_t preset_random_u64(std::uint64_t word) {
  thread_local std::array<std::uint64_t, 2> key = os_random_key();
  std::uint64_t value = siphash13(key[0], key[1], word);
  ++key[0];
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() >= 0) {
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    // The sub-second count is below 2^30, so after the shift it touches only bits 17 to 46.
    value ^= static_cast<std::uint64_t>(nanos % 1'000'000'000) << 17;
  }
  return value;
}

std::string new_preset_uuid() {
  // Two different words, plus the key advancing between the two draws, keep the halves `a` and `b`
  // from matching.
  const std::uint64_t a = preset_random_u64(0x9E3779B9);
  const std::uint64_t b = preset_random_u64(0x85EBCA6B);
  std::array<std::uint8_t, 16> bytes{};
  for (int i = 0; i < 8; ++i) {
    // Word `a` fills bytes 0–7 and `b` fills bytes 8–15, each low byte first.
    bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(a >> (8 * i));
    bytes[static_cast<std::size_t>(i + 8)] = static_cast<std::uint8_t>(b >> (8 * i));
  }
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 group the 32 hex digits as 8-4-4-4-12.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace kovra::standalone
