// How clip files are named on disk: the last plain component of a path, its stem and extension,
// and path equality "byte for byte or component by component". Paths are compared literally:
// nothing here touches the file system or resolves links.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// The last component of the path when it is a plain name (not a root, "." or ".."); trailing
// separators and "." components are ignored, as in "a/b/" or "a/b/.".
std::optional<std::string> plain_file_name(const std::filesystem::path& path);

// The name up to its last "."; the whole name when it has no "." or only a leading one.
std::string_view file_stem_of(std::string_view name);

// The text after the last "." unless that "." leads the name (or the name is "..").
std::optional<std::string_view> file_extension_of(std::string_view name);

// The parent of a path literally, without its last component; none for a path without one.
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path);

// A plain last component whose extension is "wav" in any ASCII case: exactly three characters
// after a last "." that does not lead the name.
bool has_wav_extension(const std::filesystem::path& path);

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The whole path as UTF-8 for status lines and tooltips, invalid bytes shown as U+FFFD.
std::string full_path_text(const std::filesystem::path& path);

}  // namespace quorvane
