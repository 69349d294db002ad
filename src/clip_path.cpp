#include "src/clip_path.hpp"

#include <vector>

#include "platform/unicode.hpp"

namespace quorvane {
namespace {

// Components in the normalised form used for comparisons: repeated separators and inner "."
// pieces vanish, a leading root and a leading "." are kept.
std::vector<std::string_view> components(std::string_view p) {
  std::vector<std::string_view> out;
  if (!p.empty() && p.front() == '/') out.emplace_back("/");
  std::size_t pos = 0;
  while (pos <= p.size()) {
    std::size_t next = p.find('/', pos);
    if (next == std::string_view::npos) next = p.size();
    const std::string_view piece = p.substr(pos, next - pos);
    if (!piece.empty() && !(piece == "." && !(out.empty() && pos == 0))) out.push_back(piece);
    pos = next + 1;
  }
  return out;
}

}  // namespace

std::optional<std::string> plain_file_name(const std::filesystem::path& path) {
  const auto parts = components(path.native());
  if (parts.empty()) return std::nullopt;
  const std::string_view last = parts.back();
  if (last == "/" || last == "." || last == "..") return std::nullopt;
  return std::string(last);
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

std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path) {
  auto parts = components(path.native());
  if (parts.empty() || parts.back() == "/") return std::nullopt;
  parts.pop_back();
  std::string joined;
  for (const std::string_view part : parts) {
    if (!joined.empty() && joined != "/") joined.push_back('/');
    joined.append(part);
  }
  return std::filesystem::path(joined);
}

bool has_wav_extension(const std::filesystem::path& path) {
  const auto name = plain_file_name(path);
  if (!name) return false;
  const auto ext = file_extension_of(*name);
  return ext && kovra::equals_ignore_ascii_case(*ext, "wav");
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return a.native() == b.native() || components(a.native()) == components(b.native());
}

}  // namespace quorvane
