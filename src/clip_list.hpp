// The clip browser's list: one entry per WAV file of the export folder, with the title and
// info lines shown in its row and the lower-case text its search field filters by.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/clip_naming.hpp"
#include "src/export/folder.hpp"

namespace quorvane {

struct ClipListEntry {
  ScanEntry scan;
  std::string title;        // the parsed project, or the file stem of an unstructured name
  std::string info;         // "Drums · Loop · 120 BPM · F# Minor · #007"
  std::string search_text;  // lower case
  std::optional<NamedClip> metadata;
};

// The row whose title is being edited.
struct PendingRename {
  std::filesystem::path path;
  std::string title;
  std::optional<NamedClip> metadata;
  bool focus_requested = false;
};

// The browser's state between frames; the browser panel owns the scan timing and the preview.
// (The "rescan on the next frame" flag is EditorState::clip_list_rescan_requested, which the
// editor's own file writes set.)
struct ClipListModel {
  std::vector<ClipListEntry> entries;  // newest first
  std::string search;
  std::vector<std::size_t> visible;  // indices into entries, in list order
  std::optional<PendingRename> rename;
  std::optional<std::filesystem::path> previewed_file;
  std::optional<std::string> scan_error;
  std::optional<std::chrono::steady_clock::time_point> next_scan;
};

inline constexpr const char* kUnstructuredInfo = "WAV · UNSTRUCTURED NAME";

// The info line of a structured name in its parts, joined by " · ": "Drums · Loop", "120 BPM",
// "F# Minor", "#007". A row too narrow for the line shortens the kind first.
struct ClipInfoParts {
  std::string kind;
  std::string tempo;
  std::string key;
  std::string take;
  std::string joined() const;
};
ClipInfoParts clip_info_parts(const NamedClip& named);

ClipListEntry clip_display_label(const ScanEntry& entry);

// Rebuilds `visible`: entries whose search text holds every word of the search.
void filter_clip_list(ClipListModel& model);

// Installs a new scan, dropping a pending rename whose file is gone.
void revalidate_clip_selection(ClipListModel& model, const std::vector<ScanEntry>& scanned);

}  // namespace quorvane
