/*
 * Turns a text/uri-list into local paths. The list is cut into lines, and comment lines and
 * non-file URIs are skipped. An authority part is accepted only when it is empty or localhost. The
 * query and fragment are cut off, and what remains is percent-decoded into a path.
 */
#include "platform/window/uri_list.hpp"

#include <optional>
#include <string>

namespace kovra::window {
namespace {

// Gives the value of one hex digit in either case, or -1 so the caller can reject the whole
// escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // An escape needs two more characters: "%4" at the end has i + 2 == size, so the whole name
      // is rejected.
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // For example, "%41" gives 4 * 16 + 1 = 65; i then skips both digits.
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // A zero byte, raw or written as "%00", rejects the name instead of truncating the path.
    if (c == '\0') return std::nullopt;
    out.push_back(c);
  }
  return out;
}

// Only text is folded to lower case, so the prefix must be written in lower case: "FILE:" in the
// text matches a prefix of "file:".
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::vector<std::filesystem::path> parse_uri_list(std::string_view list) {
  std::vector<std::filesystem::path> files;
  while (!list.empty()) {
    const std::size_t end = list.find('\n');
    std::string_view line = list.substr(0, end);
    // The last line need not end in a newline; without one, the rest of the list becomes empty.
    list = end == std::string_view::npos ? std::string_view{} : list.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (!starts_with_ignoring_case(line, "file:")) continue;
    std::string_view rest = line.substr(5);
    if (rest.starts_with("//")) {
      rest.remove_prefix(2);
      const std::size_t slash = rest.find('/');
      if (slash == std::string_view::npos) continue;
      const std::string_view host = rest.substr(0, slash);
      // The host must start with "localhost" in any case.
      if (!host.empty() && !starts_with_ignoring_case(host, "localhost")) continue;
      // The host must also be exactly nine characters long, so "localhost.x" passes the prefix
      // test but is skipped here.
      if (!host.empty() && host.size() != 9) continue;
      rest.remove_prefix(slash);
    }
    if (!rest.starts_with('/')) continue;
    // A query or fragment is no part of a file name; a literal '#' or '?' is sent as %23 / %3F.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (auto decoded = percent_decode(rest)) files.emplace_back(std::move(*decoded));
  }
  return files;
}

}  // namespace kovra::window
