/*
 * Turns each scanned WAV entry into a browser row and keeps the rows in step with the folder.
 * clip_display_label parses a file name into a title, an info line and a lower-case search text.
 * filter_clip_list keeps the rows whose search text contains every query word.
 * revalidate_clip_selection installs a fresh scan, reuses rows whose scan entry did not change,
 * and then rebuilds the visible list, whose indices point into the replaced entries.
 */
#include "src/clip_list.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "platform/text/unicode.hpp"
#include "src/clip_path.hpp"

namespace quorvane {
namespace {

// The stem comes from the path when it has a plain file name, otherwise from the entry's stored
// file name; either way it is made valid UTF-8 so it can be lower-cased for search.
std::string stem_text(const ScanEntry& entry) {
  const auto name = plain_file_name(entry.path);
  const std::string_view stem = name ? file_stem_of(*name) : std::string_view(entry.file_name);
  return kovra::to_valid_utf8_lossy(stem);
}

}  // namespace

ClipInfoParts clip_info_parts(const NamedClip& named) {
  const ClipMetadata& m = named.metadata;
  ClipInfoParts parts;
  // The codes index the vocabulary tables directly, so `named` must come from a successful parse,
  // which keeps every code below its table's size.
  parts.kind = std::string(kClipTypes[m.clip_type].display) + " · " +
               std::string(kClipForms[m.form].display);
  parts.tempo = format_tempo_text(named.bpm) + " BPM";
  parts.key = key_display_text(m);
  parts.take = "#" + format_take_text(m.take);
  return parts;
}

std::string ClipInfoParts::joined() const {
  return kind + " · " + tempo + " · " + key + " · " + take;
}

ClipListEntry clip_display_label(const ScanEntry& entry) {
  ClipListEntry out;
  out.scan = entry;
  const std::string stem = stem_text(entry);
  out.metadata = parse_clip_file_name(entry.path);
  std::string take_text;
  if (out.metadata) {
    out.title = out.metadata->metadata.project;
    out.info = clip_info_parts(*out.metadata).joined();
    // The unpadded take (7 for "#007") joins the search text beside the padded one in the info
    // line.
    take_text = std::to_string(out.metadata->metadata.take);
  } else {
    out.title = stem;
    out.info = kUnstructuredInfo;
  }
  out.search_text =
      kovra::to_lower_unicode(stem + " " + out.title + " " + out.info + " " + take_text);
  return out;
}

void filter_clip_list(ClipListModel& model) {
  const std::string query = kovra::to_lower_unicode(model.search);
  // An empty or all-space search gives no words, and all_of over none is true, so every entry is
  // visible; matching is by substring, so "kic" finds "kick".
  const auto words = kovra::split_unicode_whitespace(query);
  model.visible.clear();
  for (std::size_t i = 0; i < model.entries.size(); ++i) {
    const std::string& haystack = model.entries[i].search_text;
    const bool all = std::all_of(words.begin(), words.end(), [&](std::string_view w) {
      return haystack.find(w) != std::string::npos;
    });
    if (all) model.visible.push_back(i);
  }
}

void revalidate_clip_selection(ClipListModel& model, const std::vector<ScanEntry>& scanned) {
  // A rename is dropped only when no scanned path matches its path.
  if (model.rename) {
    const bool still_there = std::any_of(scanned.begin(), scanned.end(), [&](const ScanEntry& e) {
      return same_path(e.path, model.rename->path);
    });
    if (!still_there) model.rename.reset();
  }
  // A rescan of a large folder finds mostly the same files: their labels are kept rather than
  // parsed again.
  std::unordered_map<std::string_view, ClipListEntry*> known;
  known.reserve(model.entries.size());
  for (ClipListEntry& entry : model.entries) known.emplace(entry.scan.file_name, &entry);
  std::vector<ClipListEntry> entries;
  entries.reserve(scanned.size());
  for (const ScanEntry& entry : scanned) {
    const auto found = known.find(entry.file_name);
    // A row is reused only when its whole scan entry compares equal, not just its file name, so a
    // changed entry under the same name is labelled again.
    if (found != known.end() && found->second->scan == entry) {
      entries.push_back(std::move(*found->second));
    } else {
      entries.push_back(clip_display_label(entry));
    }
  }
  // Rows follow the scan's order; visible is rebuilt after the swap because its indices refer to
  // the old rows.
  model.entries = std::move(entries);
  filter_clip_list(model);
  // A successful install clears any error a failed scan left behind.
  model.scan_error.reset();
}

}  // namespace quorvane
