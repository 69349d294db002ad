// Undo and redo of the destructive clip edits. Each entry stores exactly what switches the clip
// between its state before and after one edit, and is its own toggle: applying it once undoes
// the edit, applying it again redoes it. Before each step an entry checks that the clip is the
// one it expects, so a history that no longer fits fails with a message instead of corrupting
// audio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/result.hpp"
#include "src/clip_buffer.hpp"
#include "src/dsp/clipboard.hpp"

namespace quorvane {

enum class EditKind : std::uint8_t {
  Crop = 0,
  Cut = 1,
  Delete = 2,
  Silence = 3,
  Paste = 4,
  Trim = 5,
  Reverse = 6,
  FadeIn = 7,
  FadeOut = 8,
  Gain = 9,
  PeakNormalization = 10,
  LufsNormalization = 11,
  Rotate = 12,
  Wrap = 13,
};

// The name the status line shows after "undid " or "redid ".
const char* edit_kind_name(EditKind kind);

// What an entry compares a clip against.
struct ClipShape {
  std::size_t channels = 0;
  std::size_t frames = 0;
  std::uint64_t source_start = 0;
  std::uint64_t source_end = 0;
  std::uint32_t sample_rate = 0;

  bool operator==(const ClipShape&) const = default;
};

ClipShape shape_of(const ClipBuffer& clip);
// The five fields equal the shape and the clip is consistent.
bool clip_has_shape(const ClipBuffer& clip, const ClipShape& shape);

// An in-place edit that keeps the clip's length: the payload holds the other version of
// frames [range.start, range.end) and is swapped with the clip's samples on every step.
struct SampleSwapEntry {
  std::optional<FrameRange> selection;
  std::vector<float> payload;
  FrameRange range;
  ClipShape shape;
  EditKind kind = EditKind::Silence;
};

// Crop or trim: what lay before and after the kept range (empty while undone).
struct CropEntry {
  std::vector<float> prefix;
  std::vector<float> suffix;
  FrameRange kept;  // in frames of the uncropped clip
  std::size_t channels = 0;
  std::size_t uncropped_frames = 0;
  std::size_t cropped_frames = 0;
  std::uint64_t uncropped_source_start = 0;
  std::uint64_t uncropped_source_end = 0;
  std::uint64_t cropped_source_start = 0;
  std::uint64_t cropped_source_end = 0;
  std::uint32_t sample_rate = 0;
  bool applied = true;
  EditKind kind = EditKind::Crop;
};

// Cut or delete: the removed audio and where it was.
struct RippleEntry {
  std::optional<std::size_t> marker_before;
  ClipboardAudio removed;
  FrameRange range;
  ClipShape before;
  ClipShape after;
  bool applied = true;
  EditKind kind = EditKind::Cut;
};

// Paste: the pasted audio and what it overwrote (nothing for a paste at the very end).
struct PasteEntry {
  std::optional<FrameRange> selection_before;
  std::optional<std::size_t> marker_before;
  ClipboardAudio pasted;
  std::size_t at = 0;
  FrameRange pasted_range;
  std::optional<ClipboardAudio> replaced;
  ClipShape before;
  ClipShape after;
  bool applied = true;
};

// An edit that builds a new clip: the other whole version of the clip. While applied the
// stored clip is the clip before the edit; after an undo it is the edited clip.
struct ClipSwapEntry {
  std::optional<FrameRange> selection;
  ClipBuffer stored;
  ClipShape before;
  ClipShape after;
  bool applied = true;
  EditKind kind = EditKind::Wrap;
};

using HistoryEntry =
    std::variant<SampleSwapEntry, CropEntry, RippleEntry, PasteEntry, ClipSwapEntry>;

enum class MarkerAction : std::uint8_t { Keep, Clear, Set };

// What happens to the editor's marker after a step; `frame` counts only for Set.
struct MarkerUpdate {
  MarkerAction action = MarkerAction::Keep;
  std::size_t frame = 0;

  bool operator==(const MarkerUpdate&) const = default;
};

struct HistoryEffect {
  std::optional<FrameRange> selection;
  MarkerUpdate marker;
  bool length_changed = false;
  EditKind kind = EditKind::Crop;
};

enum class HistoryStatus : std::uint8_t { Applied, NothingToDo, Failed };

struct HistoryOutcome {
  HistoryStatus status = HistoryStatus::NothingToDo;
  HistoryEffect effect;  // for Applied
  std::string message;   // for Failed
};

inline constexpr std::size_t kEditorHistoryEntries = 32;
inline constexpr std::uint64_t kEditorHistoryBytes = 268'435'456;

struct EditHistory {
  std::deque<HistoryEntry> undo;   // applied edits, oldest first
  std::vector<HistoryEntry> redo;  // undone edits, most recently undone last
  std::uint64_t stored_bytes = 0;
  std::size_t max_entries = kEditorHistoryEntries;
  std::uint64_t max_bytes = kEditorHistoryBytes;
};

// Builders: each takes the clip before the edit and returns nothing when the edit cannot be
// described.
std::optional<SampleSwapEntry> build_sample_swap_entry(EditKind kind, const ClipBuffer& clip,
                                                       FrameRange range,
                                                       std::optional<FrameRange> selection);
std::optional<CropEntry> build_crop_entry(EditKind kind, const ClipBuffer& clip, std::size_t start,
                                          std::size_t end);
std::optional<RippleEntry> build_ripple_entry(EditKind kind, const ClipBuffer& clip,
                                              std::size_t start, std::size_t end,
                                              const ClipboardAudio& removed,
                                              std::optional<std::size_t> marker_before);
std::optional<PasteEntry> build_paste_entry(const ClipBuffer& clip, std::size_t at,
                                            const ClipboardAudio& pasted,
                                            std::optional<FrameRange> selection_before,
                                            std::optional<std::size_t> marker_before);
// `before` is the clip as it was (moved into the entry), `after` the new clip the edit installs.
ClipSwapEntry build_clip_swap_entry(EditKind kind, ClipBuffer before, const ClipBuffer& after,
                                    std::optional<FrameRange> selection);

// Toggles the entry and the clip: undoes an applied entry, redoes an undone one.
kovra::Result<HistoryEffect> apply_history_entry(HistoryEntry& entry, ClipBuffer& clip);

// `clip` is the clip after the edit. False (history unchanged) when the entry does not describe
// it; the caller then clears the history.
bool push_history_entry(EditHistory& history, HistoryEntry entry, const ClipBuffer& clip);

HistoryOutcome undo_edit(EditHistory& history, ClipBuffer& clip);
HistoryOutcome redo_edit(EditHistory& history, ClipBuffer& clip);
void clear_history(EditHistory& history);

// Bytes of audio the entries keep: 4 per reserved sample, saturating.
std::uint64_t history_byte_total(const std::deque<HistoryEntry>& undo,
                                 const std::vector<HistoryEntry>& redo);

}  // namespace quorvane
