// Paths and UTF-8 text. A path's own form is bytes on Linux and UTF-16 on Windows; everything the
// program shows, types or reads from its settings is UTF-8. Every path made from text and every
// path turned into text goes through these two, so a non-ASCII name (a clip title, a folder)
// comes back as it went in on both systems.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kovra {

// On Linux the bytes as they are; on Windows the UTF-16 form, with U+FFFD for invalid input.
std::filesystem::path path_from_utf8(std::string_view text);

// On Linux the path's bytes as they are (they need not be UTF-8); on Windows its UTF-8 form,
// with U+FFFD for an unpaired surrogate (path::u8string() would throw on a name the system
// accepts).
std::string path_to_utf8(const std::filesystem::path& path);

// An environment variable as UTF-8 text; none when it is unset or empty.
std::optional<std::string> environment_text(const char* name);

}  // namespace kovra
