/*
 * Maps clip metadata to and from structured file names and vets titles typed by the user. The
 * vocabulary tables give each code its slug and display text. format_clip_file_name joins the
 * fields with "__" and runs the whole stem through validate_clip_title, while parse_clip_file_name
 * splits a stem from the right into six fields in any ASCII case. allocate_take_number combines
 * both with a folder listing to find a take whose name, and whose meaning, no other file holds.
 * title_from_file_name gives unstructured files a title by replacing what validate_clip_title
 * refuses.
 */
#include "src/clip_naming.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>
#include <vector>

#include "platform/files/file_status.hpp"
#include "platform/files/path_text.hpp"
#include "platform/text/number_text.hpp"
#include "platform/text/unicode.hpp"
#include "src/clip_path.hpp"

namespace quorvane {

// A code stored in ClipMetadata is an index into this table: the slug is what file names carry,
// the display text what rows show. The forms, key roots and scales below work the same way.
const std::array<NameVocabulary, 20> kClipTypes = {{
    {"other", "Other"},     {"full-mix", "Full Mix"}, {"drums", "Drums"},
    {"kick", "Kick"},       {"snare", "Snare"},       {"clap", "Clap"},
    {"hi-hat", "Hi-Hat"},   {"cymbals", "Cymbals"},   {"percussion", "Percussion"},
    {"fill", "Fill"},       {"bass", "Bass"},         {"lead", "Lead"},
    {"chord", "Chord"},     {"pad", "Pad"},           {"arpeggio", "Arpeggio"},
    {"pluck", "Pluck"},     {"vocal", "Vocal"},       {"fx", "FX"},
    {"texture", "Texture"}, {"foley", "Foley"},
}};

const std::array<NameVocabulary, 2> kClipForms = {{{"one-shot", "One-shot"}, {"loop", "Loop"}}};

const std::array<std::string_view, 12> kKeyRoots = {"C",  "C#", "D",  "D#", "E",  "F",
                                                    "F#", "G",  "G#", "A",  "A#", "B"};

const std::array<NameVocabulary, 23> kScales = {{
    {"major", "Major"},
    {"minor", "Minor"},
    {"dorian", "Dorian"},
    {"phrygian", "Phrygian"},
    {"lydian", "Lydian"},
    {"mixolydian", "Mixolydian"},
    {"locrian", "Locrian"},
    {"harmonic-minor", "Harmonic Minor"},
    {"harmonic-major", "Harmonic Major"},
    {"overtone", "Overtone"},
    {"jazz-minor", "Jazz Minor"},
    {"blues-major", "Blues Major"},
    {"blues-minor", "Blues Minor"},
    {"double-harmonic-major", "Double Harmonic Major"},
    {"double-harmonic-minor", "Double Harmonic Minor"},
    {"whole-tone", "Whole Tone"},
    {"half-diminished", "Half Diminished"},
    {"diminished-whole-half", "Diminished Whole-Half"},
    {"diminished-half-whole", "Diminished Half-Whole"},
    {"major-pentatonic", "Major Pentatonic"},
    {"minor-pentatonic", "Minor Pentatonic"},
    {"major-triad", "Major Triad"},
    {"minor-triad", "Minor Triad"},
}};

namespace {

constexpr std::string_view kInvalidMetadata = "invalid clip metadata";
constexpr std::string_view kInvalidName = "invalid clip name";
constexpr int kMaxTakeTries = 10'000;

// Linear search with ASCII case folding, so "DRUMS" finds code 2; the size N, never a valid index,
// marks no match.
template <std::size_t N>
std::uint8_t find_slug(const std::array<NameVocabulary, N>& table, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (kovra::equals_ignore_ascii_case(table[i].slug, text)) return static_cast<std::uint8_t>(i);
  }
  return static_cast<std::uint8_t>(N);
}

bool tempo_in_range(double bpm) {
  return std::isfinite(bpm) && bpm >= kMinClipBpm && bpm <= kMaxClipBpm;
}

// The scale is checked only when there is a key, matching key_slug_text, which ignores the scale
// for "no-key".
bool codes_in_range(const ClipMetadata& m) {
  return m.clip_type < kClipTypes.size() && m.form < kClipForms.size() && m.key_root <= kNoKey &&
         (m.key_root == kNoKey || m.scale < kScales.size());
}

// Root 6 with scale 1 gives "F#-minor".
std::string key_slug_text(const ClipMetadata& m) {
  if (m.key_root == kNoKey) return "no-key";
  return std::string(kKeyRoots[m.key_root]) + "-" + std::string(kScales[m.scale].slug);
}

// Splits `stem` from the right on "__" into at most `count` pieces, rightmost first; the last
// piece keeps every remaining "__".
std::vector<std::string_view> rsplit_fields(std::string_view stem, std::size_t count) {
  // With count 6 the stem "My__beat__drums__loop__120bpm__C-major__001" gives "001", "C-major",
  // "120bpm", "loop", "drums", "My__beat", so the project may hold "__" itself. A stem with fewer
  // separators gives fewer pieces, which the caller refuses.
  std::vector<std::string_view> pieces;
  while (pieces.size() + 1 < count) {
    const std::size_t at = stem.rfind("__");
    if (at == std::string_view::npos) break;
    pieces.push_back(stem.substr(at + 2));
    stem = stem.substr(0, at);
  }
  pieces.push_back(stem);
  return pieces;
}

std::optional<double> parse_tempo(std::string_view piece) {
  // The suffix must be the last three bytes, in any case ("120BPM" passes); what precedes it must
  // parse as a number from 20 to 999.
  if (piece.size() < 3 || !kovra::equals_ignore_ascii_case(piece.substr(piece.size() - 3), "bpm")) {
    return std::nullopt;
  }
  const auto bpm = kovra::parse_f64_text(piece.substr(0, piece.size() - 3));
  if (!bpm.ok() || !tempo_in_range(bpm.value())) return std::nullopt;
  return bpm.value();
}

// Checks the device names Windows reserves: CON, PRN, AUX, NUL, and COM or LPT followed by a digit
// from 1 to 9, in any ASCII case.
bool is_reserved_device_name(std::string_view first_part) {
  for (const std::string_view name : {"CON", "PRN", "AUX", "NUL"}) {
    if (kovra::equals_ignore_ascii_case(first_part, name)) return true;
  }
  if (first_part.size() == 4 && first_part[3] >= '1' && first_part[3] <= '9') {
    const std::string_view prefix = first_part.substr(0, 3);
    return kovra::equals_ignore_ascii_case(prefix, "COM") ||
           kovra::equals_ignore_ascii_case(prefix, "LPT");
  }
  return false;
}

bool has_forbidden_character(std::string_view t) {
  for (std::size_t i = 0; i < t.size(); ++i) {
    const auto b = static_cast<unsigned char>(t[i]);
    if (b < 0x20 || b == 0x7F) return true;
    // These are the characters Windows refuses in file names; with '/' and '\\' among them, a
    // title that passes cannot hold a folder separator.
    if (std::string_view("\"*/:<>?\\|").find(t[i]) != std::string_view::npos) return true;
    // U+0080..U+009F are encoded as C2 80..C2 9F.
    if (b == 0xC2 && i + 1 < t.size()) {
      const auto next = static_cast<unsigned char>(t[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// What the structured names in the folder mean; nothing when it cannot be listed (the names
// are then compared by their bytes alone).
std::vector<NamedClip> clip_names_in(const std::filesystem::path& folder) {
  std::vector<NamedClip> names;
  std::error_code error;
  // A listing error ends the loop quietly, so a folder that fails midway yields the names read so
  // far.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (auto named = parse_clip_file_name(it->path())) names.push_back(std::move(*named));
  }
  return names;
}

bool path_is_taken(const std::filesystem::path& path) {
  // Not following links: a dangling link still occupies the name, and the exclusive create
  // would refuse it.
  return kovra::link_status(path).ok();
}

}  // namespace

std::uint8_t parse_clip_form(std::string_view text) {
  return find_slug(kClipForms, text);
}
std::uint8_t parse_clip_type(std::string_view text) {
  return find_slug(kClipTypes, text);
}
std::uint8_t parse_scale(std::string_view text) {
  return find_slug(kScales, text);
}

// Same search as find_slug over plain strings; no match gives kNoKey, one past the last root.
std::uint8_t parse_key_root(std::string_view text) {
  for (std::size_t i = 0; i < kKeyRoots.size(); ++i) {
    if (kovra::equals_ignore_ascii_case(kKeyRoots[i], text)) return static_cast<std::uint8_t>(i);
  }
  return kNoKey;
}

bool is_no_key(std::string_view text) {
  return kovra::equals_ignore_ascii_case(text, "no-key");
}

std::string format_tempo_text(double bpm) {
  char buffer[64];
  // For 120.0 "%.2f" gives "120.00", trimmed to "120"; 120.5 gives "120.50", trimmed to "120.5";
  // 123.456 rounds to "123.46". A failed snprintf leaves the text empty.
  const int n = std::snprintf(buffer, sizeof buffer, "%.2f", bpm);
  std::string text(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  // Text without a dot, such as the "inf" or "nan" that %f prints, keeps every character; with a
  // dot the loop stops there, so zeros in the whole part stay.
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  return text;
}

std::string format_take_text(std::uint32_t take) {
  std::string digits = std::to_string(take);
  // Padding only fills up to three digits: 7 gives "007", 1234 stays "1234".
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return digits;
}

std::string key_display_text(const ClipMetadata& m) {
  // An out-of-range root or scale also reads as no key, so neither table is indexed past its end.
  if (m.key_root >= kNoKey || m.scale >= kScales.size()) return "NO KEY";
  return std::string(kKeyRoots[m.key_root]) + " " + std::string(kScales[m.scale].display);
}

kovra::Result<std::string> format_clip_file_name(const ClipMetadata& m, double bpm) {
  // The project is trimmed before the check, so a title of spaces alone is refused as invalid
  // metadata rather than as an invalid name.
  const std::string_view project = kovra::trim_unicode_whitespace(m.project);
  if (project.empty() || !tempo_in_range(bpm) || !codes_in_range(m)) {
    return kovra::Error{std::string(kInvalidMetadata)};
  }
  std::string stem(project);
  stem += "__";
  stem += kClipTypes[m.clip_type].slug;
  stem += "__";
  stem += kClipForms[m.form].slug;
  stem += "__" + format_tempo_text(bpm) + "bpm__" + key_slug_text(m) + "__" +
          format_take_text(m.take == 0 ? 1 : m.take);
  // The whole stem is vetted as a typed title is, so a forbidden character in the project or a
  // stem over 251 bytes fails here. Project "Beat", drums, loop, 120 BPM, F# minor, take 7 gives
  // "Beat__drums__loop__120bpm__F#-minor__007.wav".
  auto cleaned = validate_clip_title(stem);
  if (!cleaned) return kovra::Error{cleaned.error()};
  return std::move(cleaned).value() + ".wav";
}

std::optional<NamedClip> parse_clip_file_name(const std::filesystem::path& path) {
  const auto name = plain_file_name(path);
  if (!name) return std::nullopt;
  const std::string_view stem = file_stem_of(*name);
  if (!kovra::is_valid_utf8(stem)) return std::nullopt;
  // Pieces run from the right: take, key, tempo, form, type, then the project with any "__" it
  // holds.
  const auto pieces = rsplit_fields(stem, 6);
  if (pieces.size() < 6) return std::nullopt;

  NamedClip out;
  ClipMetadata& m = out.metadata;
  const auto take = kovra::parse_u32_text(pieces[0]);
  if (!take.ok() || take.value() == 0) return std::nullopt;
  m.take = take.value();
  const auto bpm = parse_tempo(pieces[2]);
  if (!bpm) return std::nullopt;
  out.bpm = *bpm;
  m.form = parse_clip_form(pieces[3]);
  m.clip_type = parse_clip_type(pieces[4]);
  if (m.form >= kClipForms.size() || m.clip_type >= kClipTypes.size()) return std::nullopt;
  // Whitespace at the ends of the project is dropped, as format_clip_file_name drops it, so both
  // agree on the project a name carries.
  m.project = std::string(kovra::trim_unicode_whitespace(pieces[5]));
  if (m.project.empty()) return std::nullopt;

  const std::string_view key = pieces[1];
  if (is_no_key(key)) {
    m.key_root = kNoKey;
    m.scale = 0;
  } else {
    // The first dash splits root from scale, since roots hold none and scales may hold several:
    // "A#-diminished-whole-half" gives "A#" and "diminished-whole-half".
    const std::size_t dash = key.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    m.key_root = parse_key_root(key.substr(0, dash));
    m.scale = parse_scale(key.substr(dash + 1));
    if (m.key_root >= kNoKey || m.scale >= kScales.size()) return std::nullopt;
  }
  return out;
}

kovra::Result<std::string> validate_clip_title(std::string_view text) {
  std::string_view t = kovra::trim_unicode_whitespace(text);
  // Only one trailing audio extension is cut: "kick.wav" becomes "kick", "kick.wav.wav" becomes
  // "kick.wav", and "v1.2" stays whole.
  if (const std::size_t dot = t.rfind('.'); dot != std::string_view::npos) {
    const std::string_view ext = t.substr(dot + 1);
    for (const std::string_view audio :
         {"wav", "aif", "caf", "mp3", "m4a", "ogg", "aiff", "flac", "opus", "wave"}) {
      if (kovra::equals_ignore_ascii_case(ext, audio)) {
        t = t.substr(0, dot);
        break;
      }
    }
  }
  // A trailing space or dot is refused because Windows drops them from file names. The device-name
  // check looks at the part before the first dot, so "con.take" is refused too, and so is
  // "CON.wav" once its extension is cut.
  const bool bad = t.empty() || t == "." || t == ".." || t.back() == ' ' || t.back() == '.' ||
                   !kovra::is_valid_utf8(t) || has_forbidden_character(t) ||
                   is_reserved_device_name(t.substr(0, t.find('.')));
  if (bad) return kovra::Error{std::string(kInvalidName)};
  // Refused here rather than by the file system ("File name too long") at the write.
  if (t.size() > kMaxClipStemBytes) return kovra::Error{"clip name too long"};
  return std::string(t);
}

std::optional<std::string> title_from_file_name(const std::filesystem::path& path) {
  const auto name = plain_file_name(path);
  if (!name) return std::nullopt;
  const std::string stem = kovra::to_valid_utf8_lossy(file_stem_of(*name));
  // A stem that already passes is used as it is; only a failing stem is rewritten byte by byte
  // below.
  if (auto cleaned = validate_clip_title(stem)) return std::move(cleaned).value();
  std::string title;
  for (std::size_t i = 0; i < stem.size(); ++i) {
    const auto b = static_cast<unsigned char>(stem[i]);
    const auto next = i + 1 < stem.size() ? static_cast<unsigned char>(stem[i + 1]) : 0;
    // Each two-byte C1 control becomes one "_", other forbidden single bytes are replaced one for
    // one, and the bytes of other multi-byte characters pass through unchanged: "a:b?" gives
    // "a_b_".
    if (b == 0xC2 && next >= 0x80 && next <= 0x9F) {
      title += '_';  // a C1 control character, two bytes in UTF-8
      ++i;
    } else if (has_forbidden_character(std::string_view(&stem[i], 1))) {
      title += '_';
    } else {
      title += stem[i];
    }
  }
  while (!title.empty() && (title.back() == '.' || title.back() == ' ')) title.pop_back();
  // This can still fail for an empty stem, a reserved device name or a stem over 251 bytes.
  auto cleaned = validate_clip_title(title);
  if (!cleaned) return std::nullopt;
  return std::move(cleaned).value();
}

kovra::Result<std::string> allocate_take_number(
    ClipMetadata& metadata, const std::filesystem::path& folder,
    const std::optional<std::filesystem::path>& own_path, double bpm) {
  // Names are compared by what they mean as well as by their bytes: the parser reads other
  // spellings than the one written ("c-major", "120.00bpm"), and a file so spelled holds its
  // take all the same. The own file comes back under its own spelling.
  std::optional<NamedClip> own_meaning;
  std::optional<std::string> own_name;
  // The own file counts only when it lies in the target folder; when saving to another folder it
  // is treated like any other file.
  if (own_path) {
    const auto own_folder = parent_of(*own_path);
    if (own_folder && same_path(*own_folder, folder)) {
      own_meaning = parse_clip_file_name(*own_path);
      own_name = plain_file_name(*own_path);
    }
  }
  // The folder is listed once; each try compares its candidate against this snapshot and against
  // the disk.
  const std::vector<NamedClip> present = clip_names_in(folder);
  for (int attempt = 0; attempt < kMaxTakeTries; ++attempt) {
    auto name = format_clip_file_name(metadata, bpm);
    if (!name) return name;
    const std::filesystem::path candidate = folder / kovra::path_from_utf8(name.value());
    // When the candidate is the own file itself, saving over it needs no new take.
    if (own_path && same_path(candidate, *own_path)) return name;
    const std::optional<NamedClip> meaning = parse_clip_file_name(candidate);
    // The candidate means what the own file's name means but is spelled otherwise ("C-major"
    // against "c-major"), so the own file's name on disk is returned and the caller keeps that
    // spelling.
    if (own_meaning && own_name && meaning == own_meaning) return *own_name;
    const bool meant =
        meaning && std::find(present.begin(), present.end(), *meaning) != present.end();
    // A name is free only when no listed file carries the same meaning and nothing, not even a
    // dangling link, sits at the exact path.
    if (!meant && !path_is_taken(candidate)) return name;
    // After the last try the take stays at the value tried, as the caller will show it.
    if (attempt + 1 < kMaxTakeTries && metadata.take < std::numeric_limits<std::uint32_t>::max()) {
      ++metadata.take;
    }
  }
  return kovra::Error{"could not allocate a unique take number"};
}

kovra::Result<std::string> renamed_clip_metadata(const std::optional<NamedClip>& parsed,
                                                 std::string_view new_title) {
  // An unstructured name is replaced by the new title exactly as given.
  if (!parsed) return std::string(new_title);
  ClipMetadata renamed = parsed->metadata;
  renamed.project = std::string(new_title);
  // Take, tempo, type, form and key are kept. The new title is trimmed and checked inside
  // format_clip_file_name, so a blank title gives an error.
  return format_clip_file_name(renamed, parsed->bpm);
}

}  // namespace quorvane
