// Clip metadata carried by file names: "project__type__form__120bpm__F#-minor__007.wav". The
// export folder needs no index: the browser parses the names it lists and renames files by
// rebuilding them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace quorvane {

struct ClipMetadata {
  std::string project;
  std::uint32_t take = 0;      // 0 is written as 1
  std::uint8_t form = 0;       // 0 one-shot, 1 loop
  std::uint8_t key_root = 12;  // 0..11 C..B, 12 no key
  std::uint8_t clip_type = 0;  // 0..19
  std::uint8_t scale = 0;      // 0..22, ignored without a key
  bool operator==(const ClipMetadata&) const = default;
};

// A parsed name: the metadata and the tempo in beats per minute beside it.
struct NamedClip {
  ClipMetadata metadata;
  double bpm = 0.0;
  bool operator==(const NamedClip&) const = default;
};

struct NameVocabulary {
  std::string_view slug;     // as written in file names
  std::string_view display;  // as shown in the browser and the metadata row
};

inline constexpr std::uint8_t kNoKey = 12;
inline constexpr double kMinClipBpm = 20.0;
inline constexpr double kMaxClipBpm = 999.0;

// A file name holds at most 255 bytes (Linux; Windows counts 255 UTF-16 units, never more than
// the UTF-8 bytes): a name's stem at most 251 before ".wav". A project or title is typed into
// at most 180 bytes, which leaves room for the longest rest a structured name can carry
// ("__percussion__one-shot__123.45bpm__A#-diminished-whole-half__4294967295").
inline constexpr std::size_t kMaxClipStemBytes = 251;
inline constexpr std::size_t kMaxClipTitleBytes = 180;

extern const std::array<NameVocabulary, 20> kClipTypes;
extern const std::array<NameVocabulary, 2> kClipForms;
extern const std::array<std::string_view, 12> kKeyRoots;
extern const std::array<NameVocabulary, 23> kScales;

// Parsers of one vocabulary word (ASCII case-insensitive, whole text); no match gives the
// sentinel one past the last code: 2, 20, 12 and 23.
std::uint8_t parse_clip_form(std::string_view text);
std::uint8_t parse_clip_type(std::string_view text);
std::uint8_t parse_key_root(std::string_view text);
std::uint8_t parse_scale(std::string_view text);
bool is_no_key(std::string_view text);

// Display texts, shared by the browser rows and the editor: "120", "120.5", "99.99".
std::string format_tempo_text(double bpm);
std::string format_take_text(std::uint32_t take);            // at least three digits: "007"
std::string key_display_text(const ClipMetadata& metadata);  // "NO KEY" or "F# Minor"

kovra::Result<std::string> format_clip_file_name(const ClipMetadata& metadata, double bpm);
std::optional<NamedClip> parse_clip_file_name(const std::filesystem::path& path);
kovra::Result<std::string> validate_clip_title(std::string_view text);

// The title a clip file whose name carries no metadata gives its clip: the file's stem cleaned as
// a typed title is (validate_clip_title), with the characters a title may not hold replaced by
// "_" and trailing dots and spaces dropped. None when not even that makes a usable title (an
// empty stem, a reserved device name such as "CON").
std::optional<std::string> title_from_file_name(const std::filesystem::path& path);

// Raises `metadata.take` until the name is free in `folder` (or names `own_path`, the file that
// is being saved over or retitled) and returns that name. Names count by what they mean too: a
// file in the folder spelled otherwise ("c-major", "120.00bpm") holds its take, and the own
// file comes back under the spelling it has on disk.
kovra::Result<std::string> allocate_take_number(
    ClipMetadata& metadata, const std::filesystem::path& folder,
    const std::optional<std::filesystem::path>& own_path, double bpm);

// The name a clip gets for a new title: structured names keep their other fields.
kovra::Result<std::string> renamed_clip_metadata(const std::optional<NamedClip>& parsed,
                                                 std::string_view new_title);

}  // namespace quorvane
