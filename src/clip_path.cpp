#include "src/clip_path.hpp"

#include <vector>

#include "platform/files/path_text.hpp"
#include "platform/text/unicode.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// Windows separates with "\\" as well as "/".
bool is_separator(char c) {
  return c == '/' || c == static_cast<char>(fs::path::preferred_separator);
}

// A path's components in the normalised form used for comparisons: repeated separators and
// inner "." pieces vanish, a leading root (the path's root_path(): "/", or on Windows "C:\\" and
// the like) and a leading "." are kept, as pieces of the path's UTF-8 form.
struct Components {
  std::vector<std::string> parts;
  bool rooted = false;  // parts.front() is the root
};

Components components(const fs::path& path) {
  Components out;
  const std::string text = kovra::path_to_utf8(path);
  const std::string_view p = text;
  std::size_t pos = 0;
  const std::size_t root = kovra::path_to_utf8(path.root_path()).size();
  if (root > 0 && root <= p.size()) {
    out.parts.emplace_back(p.substr(0, root));
    out.rooted = true;
    pos = root;
  }
  while (pos <= p.size()) {
    std::size_t next = pos;
    while (next < p.size() && !is_separator(p[next])) ++next;
    const std::string_view piece = p.substr(pos, next - pos);
    if (!piece.empty() && !(piece == "." && !(out.parts.empty() && pos == 0))) {
      out.parts.emplace_back(piece);
    }
    pos = next + 1;
  }
  return out;
}

bool same_parts(const Components& a, const Components& b) {
  return a.rooted == b.rooted && a.parts == b.parts;
}

}  // namespace

std::optional<std::string> plain_file_name(const fs::path& path) {
  const Components c = components(path);
  if (c.parts.empty() || (c.rooted && c.parts.size() == 1)) return std::nullopt;
  const std::string& last = c.parts.back();
  if (last == "." || last == "..") return std::nullopt;
  return last;
}

std::string_view file_stem_of(std::string_view name) {
  if (name == "..") return name;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::optional<std::string_view> file_extension_of(std::string_view name) {
  if (name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::optional<fs::path> parent_of(const fs::path& path) {
  Components c = components(path);
  if (c.parts.empty() || (c.rooted && c.parts.size() == 1)) return std::nullopt;
  c.parts.pop_back();
  std::string joined;
  for (std::size_t i = 0; i < c.parts.size(); ++i) {
    // A root already ends in its separator (or, as in "C:", takes none).
    if (i > 0 && !(i == 1 && c.rooted))
      joined.push_back(static_cast<char>(fs::path::preferred_separator));
    joined.append(c.parts[i]);
  }
  return kovra::path_from_utf8(joined);
}

bool has_wav_extension(const std::filesystem::path& path) {
  const auto name = plain_file_name(path);
  if (!name) return false;
  const auto ext = file_extension_of(*name);
  return ext && kovra::equals_ignore_ascii_case(*ext, "wav");
}

std::string full_path_text(const fs::path& path) {
  return kovra::to_valid_utf8_lossy(kovra::path_to_utf8(path));
}

bool same_path(const fs::path& a, const fs::path& b) {
  return a.native() == b.native() || same_parts(components(a), components(b));
}

}  // namespace quorvane
