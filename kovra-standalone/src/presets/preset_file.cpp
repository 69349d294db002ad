/*
 * Reads and writes the binary preset file format. parse_preset_file checks the fixed head, the
 * header length and the state length against the buffer, turns the header's UTF-8 key=value lines
 * into PresetMetadata, and copies out the state bytes. encode_preset_file does the reverse. It
 * writes values with line breaks and commas removed, so the parser gets back the same fields, and
 * leaves out empty values, which the parser then rebuilds as their empty defaults.
 */
#include "kovra-standalone/src/presets/preset_file.hpp"

#include <limits>
#include <string_view>

#include "platform/text/unicode.hpp"

namespace kovra::standalone {
namespace {

constexpr std::uint8_t kMagic[4] = {'K', 'V', 'P', 'S'};
constexpr std::uint32_t kVersion = 1;
constexpr std::uint64_t kFixedHeadBytes = 12;  // magic, version, header length

// Builds the value from the highest byte down. For example, the bytes 01 00 00 00 at width 4 give
// 1. The caller must have checked that offset + width is within bytes.
std::uint64_t read_le(std::span<const std::uint8_t> bytes, std::uint64_t offset, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = (value << 8) | bytes[offset + static_cast<std::uint64_t>(i)];
  }
  return value;
}

// Writes the lowest byte first; a value of 1 at width 4 gives 01 00 00 00.
void append_le(std::vector<std::uint8_t>& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) {
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

void apply_tags(std::string_view value, std::vector<std::string>& tags) {
  tags.clear();
  std::size_t start = 0;
  // Using <= lets the piece after the last comma be read. Empty pieces are dropped, so "a,,b,"
  // gives {"a", "b"} and "" gives no tags.
  while (start <= value.size()) {
    std::size_t comma = value.find(',', start);
    if (comma == std::string_view::npos) comma = value.size();
    if (comma > start) tags.emplace_back(value.substr(start, comma - start));
    start = comma + 1;
  }
}

void apply_line(std::string_view line, PresetMetadata& metadata) {
  const std::size_t equals = line.find('=');
  // Lines without '=' and unknown keys are ignored. The value is everything after the first '=',
  // so it may itself contain '='. A key that appears twice keeps its last value, and tags are
  // cleared first, so only the last tags line counts.
  if (equals == std::string_view::npos) return;
  const std::string_view key = line.substr(0, equals);
  const std::string_view value = line.substr(equals + 1);
  if (key == "uuid") {
    metadata.uuid = value;
  } else if (key == "name") {
    metadata.name = value;
  } else if (key == "category") {
    metadata.category = value;
  } else if (key == "author") {
    metadata.author = value;
  } else if (key == "comment") {
    metadata.comment = value;
  } else if (key == "tags") {
    apply_tags(value, metadata.tags);
  } else if (key == "default") {
    // Only the exact value "1" sets the flag; "true" or "yes" leave it false.
    metadata.is_default = value == "1";
  }
}

PresetMetadata parse_header(std::string_view header) {
  PresetMetadata metadata;
  std::size_t start = 0;
  while (start < header.size()) {
    const std::size_t feed = header.find('\n', start);
    std::string_view line;
    if (feed == std::string_view::npos) {
      // A last line without a line feed keeps a trailing carriage return.
      line = header.substr(start);
      start = header.size();
    } else {
      line = header.substr(start, feed - start);
      // A carriage return is stripped only when a line feed follows it, so both "\r\n" and "\n"
      // endings parse the same.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      start = feed + 1;
    }
    apply_line(line, metadata);
  }
  return metadata;
}

std::string without_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c != '\r' && c != '\n') out.push_back(c);
  }
  return out;
}

void append_header_line(std::string& header, std::string_view key, std::string_view value) {
  const std::string clean = without_line_breaks(value);
  // A value that is empty after its line breaks are removed writes no line, and parsing then
  // leaves that field empty, which gives the same field back.
  if (clean.empty()) return;
  header.append(key);
  header += '=';
  header += clean;
  header += '\n';
}

}  // namespace

std::optional<PresetFile> parse_preset_file(std::span<const std::uint8_t> bytes) {
  const std::uint64_t size = bytes.size();
  if (size < kFixedHeadBytes) return std::nullopt;
  if (!std::equal(std::begin(kMagic), std::end(kMagic), bytes.begin())) return std::nullopt;
  if (read_le(bytes, 4, 4) != kVersion) return std::nullopt;
  const std::uint64_t header_length = read_le(bytes, 8, 4);
  // h is at most 2^32 - 1, so this sum cannot overflow.
  const std::uint64_t state_offset = kFixedHeadBytes + header_length + 8;
  // Passing this check makes the header bytes and the 8-byte length field lie within the buffer,
  // so the reads below are in bounds.
  if (state_offset > size) return std::nullopt;
  const std::string_view header(reinterpret_cast<const char*>(bytes.data() + kFixedHeadBytes),
                                static_cast<std::size_t>(header_length));
  // Invalid UTF-8 anywhere in the header rejects the whole file, not just that line.
  if (!is_valid_utf8(header)) return std::nullopt;
  PresetFile file;
  file.metadata = parse_header(header);
  const std::uint64_t state_length = read_le(bytes, kFixedHeadBytes + header_length, 8);
  // The check compares against the bytes that remain instead of adding the state length to the
  // offset, so a length near 2^64 cannot wrap around. Bytes after the state are ignored.
  if (state_length > size - state_offset) return std::nullopt;
  const auto state =
      bytes.subspan(static_cast<std::size_t>(state_offset), static_cast<std::size_t>(state_length));
  file.state.assign(state.begin(), state.end());
  return file;
}

Result<std::vector<std::uint8_t>> encode_preset_file(const PresetMetadata& metadata,
                                                     std::span<const std::uint8_t> state) {
  std::string header;
  append_header_line(header, "uuid", metadata.uuid);
  append_header_line(header, "name", metadata.name);
  append_header_line(header, "category", metadata.category);
  append_header_line(header, "author", metadata.author);
  append_header_line(header, "comment", metadata.comment);
  std::string joined;
  // Commas inside a tag are dropped and tags are joined with commas. An empty tag leaves an empty
  // piece, which parsing skips, so {"", "a"} reads back as {"a"}.
  for (std::size_t i = 0; i < metadata.tags.size(); ++i) {
    if (i > 0) joined += ',';
    for (const char c : metadata.tags[i]) {
      if (c != ',') joined += c;
    }
  }
  append_header_line(header, "tags", joined);
  // The flag is written only when it is true; a missing key parses as false.
  if (metadata.is_default) header += "default=1\n";
  if (header.size() > std::numeric_limits<std::uint32_t>::max()) {
    return Error{"preset header is too large"};
  }

  std::vector<std::uint8_t> out;
  out.reserve(kFixedHeadBytes + header.size() + 8 + state.size());
  out.insert(out.end(), std::begin(kMagic), std::end(kMagic));
  append_le(out, kVersion, 4);
  append_le(out, header.size(), 4);
  out.insert(out.end(), header.begin(), header.end());
  append_le(out, state.size(), 8);
  out.insert(out.end(), state.begin(), state.end());
  return out;
}

}  // namespace kovra::standalone
