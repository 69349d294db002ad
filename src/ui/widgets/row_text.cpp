/*
 * Fits the texts of a clip browser row into a width by measuring candidate strings with the
 * caller's width function and keeping the longest one that fits. Every cut falls on a character
 * boundary taken from char_starts, so a multi-byte UTF-8 character is never split. shorten_middle
 * keeps characters from both ends, shorten_end keeps a prefix, and fit_info_line chooses between
 * them: first the whole line, then a shortened kind, then tempo, key and take alone, then a
 * shortened key.
 */
#include "src/ui/widgets/row_text.hpp"

#include <vector>

#include "platform/text/unicode.hpp"

namespace quorvane {
namespace {

constexpr std::string_view kEllipsis = "…";
constexpr std::string_view kSeparator = " · ";
constexpr std::size_t kMinKindChars = 3;

// Byte offset of every character of `text`.
std::vector<std::size_t> char_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  // Each step advances by the decoded character's byte length, so the vector holds one offset per
  // character and its size is the character count.
  for (std::size_t i = 0; i < text.size(); i += kovra::decode_utf8_at(text, i).length) {
    starts.push_back(i);
  }
  return starts;
}

// The text up to `end` without the white space and "·" separators it ends in.
std::string_view without_trailing_separators(std::string_view text) {
  while (!text.empty()) {
    if (text.back() == ' ') {
      text.remove_suffix(1);
    } else if (text.size() >= 2 && text.substr(text.size() - 2) == "·") {
      text.remove_suffix(2);
    } else {
      break;
    }
  }
  return text;
}

// An empty part still gets its separators, so join({"120", "", "A"}) yields "120 ·  · A"; the key
// room below relies on this.
std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const std::string_view part : parts) {
    if (!out.empty()) out += kSeparator;
    out += part;
  }
  return out;
}

}  // namespace

std::string shorten_middle(const TextWidth& width_of, std::string_view text, float width) {
  if (width_of(text) <= width) return std::string(text);
  const std::vector<std::size_t> starts = char_starts(text);
  // Keeps the first `head` and last `tail` characters around the ellipsis; head equal to the
  // character count keeps the whole text.
  const auto joined = [&](std::size_t head, std::size_t tail) {
    std::string out(text.substr(0, head == starts.size() ? text.size() : starts[head]));
    out += kEllipsis;
    if (tail > 0) out += text.substr(starts[starts.size() - tail]);
    return out;
  };
  std::size_t head = 0;
  std::size_t tail = 0;
  // One character at a time, to the end first, while the whole still fits.
  while (head + tail < starts.size()) {
    // The tail grows whenever it is not longer than the head, so the order is tail, head, tail,
    // and so on; with three characters kept that is head 1 and tail 2.
    const bool to_tail = tail <= head;
    const std::string next = joined(head + (to_tail ? 0 : 1), tail + (to_tail ? 1 : 0));
    // The loop stops at the first candidate that is too wide; with nothing fitting, joined(0, 0)
    // returns "…" alone.
    if (width_of(next) > width) break;
    (to_tail ? tail : head) += 1;
  }
  return joined(head, tail);
}

std::string shorten_end(const TextWidth& width_of, std::string_view text, float width) {
  if (width_of(text) <= width) return std::string(text);
  const std::vector<std::size_t> starts = char_starts(text);
  // Returned as it stands when even the first character plus "…" is too wide.
  std::string best(kEllipsis);
  for (std::size_t n = 1; n < starts.size(); ++n) {
    // Keeps n characters and never the whole text, which is already known not to fit; cutting "120
    // · A" after the dot gives "120…".
    std::string candidate(without_trailing_separators(text.substr(0, starts[n])));
    candidate += kEllipsis;
    if (width_of(candidate) > width) break;
    best = std::move(candidate);
  }
  return best;
}

std::string fit_info_line(const TextWidth& width_of, const ClipInfoParts& parts, float width) {
  const std::string whole = parts.joined();
  if (width_of(whole) <= width) return whole;
  const std::string kept = join({parts.tempo, parts.key, parts.take});
  // The room left for the kind once its separator and the kept parts are measured.
  const float kind_room = width - width_of(std::string(kSeparator) + kept);
  const std::string kind = shorten_end(width_of, parts.kind, kind_room);
  // A kind cut to fewer than three characters says nothing: left out.
  if (char_starts(kind).size() >= kMinKindChars + 1 && width_of(kind) <= kind_room) {
    return join({kind, kept});
  }
  if (width_of(kept) <= width) return kept;
  // Measuring with an empty key counts both separators around it, so only the key's own text has
  // to fit into key_room.
  const float key_room = width - width_of(join({parts.tempo, "", parts.take}));
  return join({parts.tempo, shorten_end(width_of, parts.key, key_room), parts.take});
}

}  // namespace quorvane
