/*
 * Records destructive clip edits as toggling entries and runs undo and redo over them. Builders
 * capture what an edit will change from the clip before it, and push_history_entry checks the
 * entry against the clip after it, clears the redo stack, appends the entry to the undo deque and
 * drops the oldest entries while either the count limit or the byte limit is exceeded. undo_edit
 * and redo_edit pop the last entry of one stack, toggle it through apply_history_entry and push it
 * onto the other stack. Any failed step empties both stacks, and the byte total is recomputed from
 * the entries after every change.
 */
#include "src/history.hpp"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <utility>

namespace quorvane {

namespace {

using Offset = std::vector<float>::difference_type;

// Callers check the index against the vector first, because the cast itself does no range
// checking.
Offset offset(std::size_t index) {
  return static_cast<Offset>(index);
}

kovra::Error fail(const char* message) {
  return kovra::Error{message};
}

// An entry that recorded no marker clears the marker on undo instead of keeping the one the edit
// left behind.
MarkerUpdate restore_marker(std::optional<std::size_t> marker_before) {
  if (!marker_before) return MarkerUpdate{MarkerAction::Clear, 0};
  return MarkerUpdate{MarkerAction::Set, *marker_before};
}

// Only the frame count and the source end change: with source_start 1000 and 500 frames,
// source_end becomes 1500, saturating instead of wrapping.
ClipShape with_frames(ClipShape shape, std::size_t frames) {
  shape.frames = frames;
  shape.source_end = kovra::saturating_add<std::uint64_t>(shape.source_start, frames);
  return shape;
}

// Swapping with an empty vector frees the capacity, which clear() would keep, so entry_bytes stops
// charging for storage an undone crop no longer needs.
void release(std::vector<float>& samples) {
  std::vector<float>().swap(samples);
}

// --- SampleSwap -------------------------------------------------------------------------------

bool sample_swap_fits(const SampleSwapEntry& entry, const ClipBuffer& clip) {
  // Used at push time to run the same checks apply_sample_swap makes later. For a stereo range
  // [10, 20) the payload must hold exactly 20 floats.
  if (!clip_has_shape(clip, entry.shape) || entry.range.start > entry.range.end) return false;
  const auto first = checked_mul(entry.range.start, clip.channels);
  const auto last = checked_mul(entry.range.end, clip.channels);
  return first && last && entry.payload.size() == *last - *first;
}

// A swap is its own inverse. The first call puts the pre-edit samples back and keeps the edited
// ones, and the next call reverses that. Both directions return the stored selection, keep the
// marker and report no length change.
kovra::Result<HistoryEffect> apply_sample_swap(SampleSwapEntry& entry, ClipBuffer& clip) {
  if (!clip_has_shape(clip, entry.shape)) {
    return fail("edit history no longer matches the loaded clip");
  }
  const auto first = checked_mul(entry.range.start, clip.channels);
  const auto last = checked_mul(entry.range.end, clip.channels);
  if (!first || !last) return fail("edit history contains an invalid sample range");
  // The bound on last is checked against the live sample vector, so the swap below cannot run past
  // the clip.
  if (*last > clip.samples.size() || entry.range.start > entry.range.end) {
    return fail("edit history sample range is outside the clip");
  }
  if (entry.payload.size() != *last - *first) {
    return fail("edit history sample payload has the wrong length");
  }
  // The exchange is element by element, so the payload's capacity, and with it the byte charge, is
  // the same in both states.
  std::swap_ranges(entry.payload.begin(), entry.payload.end(),
                   clip.samples.begin() + offset(*first));
  return HistoryEffect{entry.selection, MarkerUpdate{}, false, entry.kind};
}

// --- Crop -------------------------------------------------------------------------------------

ClipShape cropped_shape(const CropEntry& entry) {
  // This is the shape the clip has while the crop is applied, and undo_crop requires it.
  return ClipShape{entry.channels, entry.cropped_frames, entry.cropped_source_start,
                   entry.cropped_source_end, entry.sample_rate};
}

// This is the shape the clip has after an undo, and redo_crop requires it.
ClipShape uncropped_shape(const CropEntry& entry) {
  return ClipShape{entry.channels, entry.uncropped_frames, entry.uncropped_source_start,
                   entry.uncropped_source_end, entry.sample_rate};
}

// Rebuilds the full clip as prefix, current samples, suffix. For 100 uncropped stereo frames with
// kept [20, 70): the prefix has 40 floats, the clip 100 and the suffix 60, which makes 200 = 100 ×
// 2.
kovra::Result<HistoryEffect> undo_crop(CropEntry& entry, ClipBuffer& clip) {
  if (!clip_has_shape(clip, cropped_shape(entry))) {
    return fail("crop history no longer matches the cropped clip");
  }
  if (entry.kept.end > entry.uncropped_frames) {
    return fail("crop history contains invalid frame bounds");
  }
  const auto prefix_count = checked_mul(entry.kept.start, entry.channels);
  // This cannot underflow, because the check above keeps kept.end at or below uncropped_frames.
  const auto suffix_count = checked_mul(entry.uncropped_frames - entry.kept.end, entry.channels);
  if (!prefix_count || !suffix_count) return fail("crop history sample count overflowed");
  if (entry.prefix.size() != *prefix_count || entry.suffix.size() != *suffix_count) {
    return fail("crop history payload has the wrong length");
  }
  const auto total = checked_mul(entry.uncropped_frames, entry.channels);
  if (!total) return fail("crop history sample count overflowed");

  std::vector<float> rebuilt;
  rebuilt.reserve(entry.prefix.size() + clip.samples.size() + entry.suffix.size());
  rebuilt.insert(rebuilt.end(), entry.prefix.begin(), entry.prefix.end());
  rebuilt.insert(rebuilt.end(), clip.samples.begin(), clip.samples.end());
  rebuilt.insert(rebuilt.end(), entry.suffix.begin(), entry.suffix.end());
  if (rebuilt.size() != *total) {
    return fail("crop history could not reconstruct the original clip");
  }
  // The pieces are released only after every check has passed, so a failed undo leaves the entry
  // whole. Their emptiness is also what redo_crop insists on.
  release(entry.prefix);
  release(entry.suffix);
  clip.samples = std::move(rebuilt);
  clip.frames = entry.uncropped_frames;
  clip.source_start = entry.uncropped_source_start;
  clip.source_end = entry.uncropped_source_end;
  entry.applied = false;
  // The kept range, in uncropped frames, becomes the selection so that the region the crop kept
  // shows selected.
  return HistoryEffect{entry.kept, MarkerUpdate{}, true, entry.kind};
}

// Splits the restored clip into prefix, kept and suffix again. All bounds are validated before
// anything is copied.
kovra::Result<HistoryEffect> redo_crop(CropEntry& entry, ClipBuffer& clip) {
  if (!clip_has_shape(clip, uncropped_shape(entry))) {
    return fail("crop history no longer matches the restored clip");
  }
  if (!entry.prefix.empty() || !entry.suffix.empty()) {
    return fail("crop history is in an invalid restored state");
  }
  const auto first = checked_mul(entry.kept.start, entry.channels);
  const auto last = checked_mul(entry.kept.end, entry.channels);
  if (!first || !last) return fail("crop history contains invalid sample bounds");
  if (*first > clip.samples.size()) return fail("crop history prefix is outside the clip");
  if (*last > clip.samples.size() || *last < *first) {
    return fail("crop history range is outside the clip");
  }
  entry.prefix.assign(clip.samples.begin(), clip.samples.begin() + offset(*first));
  entry.suffix.assign(clip.samples.begin() + offset(*last), clip.samples.end());
  // The kept range goes into a new vector, so the clip's capacity fits the cropped length.
  clip.samples = std::vector<float>(clip.samples.begin() + offset(*first),
                                    clip.samples.begin() + offset(*last));
  clip.frames = entry.cropped_frames;
  clip.source_start = entry.cropped_source_start;
  clip.source_end = entry.cropped_source_end;
  entry.applied = true;
  return HistoryEffect{std::nullopt, MarkerUpdate{}, true, entry.kind};
}

// --- Ripple -----------------------------------------------------------------------------------

kovra::Result<HistoryEffect> undo_ripple(RippleEntry& entry, ClipBuffer& clip) {
  // The shape check short-circuits before insert_frames, so a mismatched clip is left untouched.
  // The source bounds are then set from the recorded shape and the whole shape is checked again. A
  // failure at that second check comes after the clip has changed, and step then clears the
  // history.
  if (!clip_has_shape(clip, entry.after) ||
      !insert_frames(clip, entry.range.start, entry.removed)) {
    return fail("ripple history no longer matches the edited clip");
  }
  clip.source_start = entry.before.source_start;
  clip.source_end = entry.before.source_end;
  if (!clip_has_shape(clip, entry.before)) {
    return fail("ripple history could not restore the original clip");
  }
  entry.applied = false;
  // On undo, the removed range becomes the selection and the marker goes back to where it was
  // before the cut.
  return HistoryEffect{entry.range, restore_marker(entry.marker_before), true, entry.kind};
}

kovra::Result<HistoryEffect> redo_ripple(RippleEntry& entry, ClipBuffer& clip) {
  if (!clip_has_shape(clip, entry.before) ||
      !remove_frames(clip, entry.range.start, entry.range.end)) {
    return fail("ripple history no longer matches the restored clip");
  }
  clip.source_start = entry.after.source_start;
  clip.source_end = entry.after.source_end;
  if (!clip_has_shape(clip, entry.after)) {
    return fail("ripple history could not reapply the edit");
  }
  entry.applied = true;
  // Redo puts the marker at the cut point and clears the selection.
  return HistoryEffect{std::nullopt, MarkerUpdate{MarkerAction::Set, entry.range.start}, true,
                       entry.kind};
}

// --- Paste ------------------------------------------------------------------------------------

kovra::Result<HistoryEffect> undo_paste(PasteEntry& entry, ClipBuffer& clip) {
  // The length is taken before restoring, so length_changed compares this step's two lengths.
  // Pasting 50 frames at 80 into a 100-frame clip leaves 130 frames, and undoing back to 100
  // reports true.
  const std::size_t frames_before_step = clip.frames;
  if (!clip_has_shape(clip, entry.after) ||
      !restore_after_paste(clip, entry.at, entry.replaced, entry.before.frames,
                           entry.before.source_start, entry.before.source_end)) {
    return fail("paste history no longer matches the edited clip");
  }
  entry.applied = false;
  return HistoryEffect{entry.selection_before, restore_marker(entry.marker_before),
                       entry.before.frames != frames_before_step, EditKind::Paste};
}

kovra::Result<HistoryEffect> redo_paste(PasteEntry& entry, ClipBuffer& clip) {
  // The written range is always [at, at + pasted frames): an entry that records another one is
  // refused before the clip is touched.
  const auto pasted_end = checked_add(entry.at, entry.pasted.frames);
  // The range overwrite_at reports writing must equal the recorded pasted_range. This condition is
  // checked only after the shape and range checks have passed.
  if (!clip_has_shape(clip, entry.before) || !pasted_end ||
      entry.pasted_range != FrameRange{entry.at, *pasted_end} ||
      overwrite_at(clip, entry.at, entry.pasted) != entry.pasted_range) {
    return fail("paste history no longer matches the restored clip");
  }
  clip.source_start = entry.after.source_start;
  clip.source_end = entry.after.source_end;
  if (!clip_has_shape(clip, entry.after)) {
    return fail("paste history could not reapply the edit");
  }
  entry.applied = true;
  return HistoryEffect{entry.pasted_range, MarkerUpdate{MarkerAction::Set, entry.at},
                       entry.before.frames != entry.after.frames, EditKind::Paste};
}

// --- ClipSwap ---------------------------------------------------------------------------------

kovra::Result<HistoryEffect> apply_clip_swap(ClipSwapEntry& entry, ClipBuffer& clip) {
  // While the entry is applied, the live clip must be the after state and the stored clip the
  // before state. After an undo the roles are reversed.
  const ClipShape& clip_expected = entry.applied ? entry.after : entry.before;
  const ClipShape& stored_expected = entry.applied ? entry.before : entry.after;
  if (!clip_has_shape(clip, clip_expected) || !clip_has_shape(entry.stored, stored_expected)) {
    return fail("edit history no longer matches the loaded clip");
  }
  std::swap(clip, entry.stored);
  const bool was_undo = entry.applied;
  entry.applied = !entry.applied;
  // Only the undo direction returns the recorded selection. Neither direction touches the marker.
  return HistoryEffect{was_undo ? entry.selection : std::nullopt, MarkerUpdate{},
                       entry.before.frames != entry.after.frames, entry.kind};
}

// --- Charges and acceptance -------------------------------------------------------------------

std::uint64_t bytes_of(std::size_t samples) {
  // Each sample is charged 4 bytes. On overflow the result saturates at the maximum, so the byte
  // limit is still treated as exceeded.
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(samples), std::uint64_t{4}, &bytes)) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return bytes;
}

std::uint64_t bytes_of(const ClipboardAudio& audio) {
  // Clipboard audio without a samples pointer costs nothing. Reserved capacity is charged, not
  // size.
  return audio.samples ? bytes_of(audio.samples->capacity()) : 0;
}

// Charges the audio each entry kind keeps: both crop pieces, the removed audio of a ripple, and
// the pasted audio plus any replaced audio of a paste.
std::uint64_t entry_bytes(const HistoryEntry& entry) {
  return std::visit(
      [](const auto& e) -> std::uint64_t {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, SampleSwapEntry>) {
          return bytes_of(e.payload.capacity());
        } else if constexpr (std::is_same_v<T, CropEntry>) {
          return kovra::saturating_add<std::uint64_t>(bytes_of(e.prefix.capacity()),
                                                      bytes_of(e.suffix.capacity()));
        } else if constexpr (std::is_same_v<T, RippleEntry>) {
          return bytes_of(e.removed);
        } else if constexpr (std::is_same_v<T, PasteEntry>) {
          return kovra::saturating_add<std::uint64_t>(bytes_of(e.pasted),
                                                      e.replaced ? bytes_of(*e.replaced) : 0);
        } else {
          return bytes_of(e.stored.samples.capacity());
        }
      },
      entry);
}

// A new entry must be in its applied state and match the clip after the edit. A sample swap has no
// applied flag and is checked by its range and payload length instead.
bool describes_clip(const HistoryEntry& entry, const ClipBuffer& clip) {
  return std::visit(
      [&clip](const auto& e) -> bool {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, SampleSwapEntry>) {
          return sample_swap_fits(e, clip);
        } else if constexpr (std::is_same_v<T, CropEntry>) {
          return e.applied && clip_has_shape(clip, cropped_shape(e));
        } else if constexpr (std::is_same_v<T, ClipSwapEntry>) {
          return e.applied && clip_has_shape(clip, e.after) && clip_has_shape(e.stored, e.before);
        } else {
          return e.applied && clip_has_shape(clip, e.after);
        }
      },
      entry);
}

// The total is recomputed in full rather than adjusted, because capacities change when entries
// toggle, for example when a crop releases its pieces.
void recompute_bytes(EditHistory& history) {
  history.stored_bytes = history_byte_total(history.undo, history.redo);
}

}  // namespace

// Values outside the enum fall through to the generic name "edit".
const char* edit_kind_name(EditKind kind) {
  switch (kind) {
    case EditKind::Crop:
      return "crop";
    case EditKind::Cut:
      return "cut";
    case EditKind::Delete:
      return "delete";
    case EditKind::Silence:
      return "silence";
    case EditKind::Paste:
      return "paste";
    case EditKind::Trim:
      return "trim";
    case EditKind::Reverse:
      return "reverse";
    case EditKind::FadeIn:
      return "fade in";
    case EditKind::FadeOut:
      return "fade out";
    case EditKind::Gain:
      return "gain";
    case EditKind::PeakNormalization:
      return "peak normalization";
    case EditKind::LufsNormalization:
      return "LUFS-I normalization";
    case EditKind::Rotate:
      return "rotate";
    case EditKind::Wrap:
      return "wrap";
  }
  return "edit";
}

ClipShape shape_of(const ClipBuffer& clip) {
  return ClipShape{clip.channels, clip.frames, clip.source_start, clip.source_end,
                   clip.sample_rate};
}

bool clip_has_shape(const ClipBuffer& clip, const ClipShape& shape) {
  return shape_of(clip) == shape && clip_is_consistent(clip);
}

// The payload captures the frames as they are before the edit, and the first step swaps them back
// in.
std::optional<SampleSwapEntry> build_sample_swap_entry(EditKind kind, const ClipBuffer& clip,
                                                       FrameRange range,
                                                       std::optional<FrameRange> selection) {
  if (!clip_is_consistent(clip) || range.start > range.end || range.end > clip.frames) {
    return std::nullopt;
  }
  // end <= frames on a consistent clip, so neither product overflows.
  SampleSwapEntry entry;
  entry.selection = selection;
  entry.payload.assign(clip.samples.begin() + offset(range.start * clip.channels),
                       clip.samples.begin() + offset(range.end * clip.channels));
  entry.range = range;
  entry.shape = shape_of(clip);
  entry.kind = kind;
  return entry;
}

std::optional<CropEntry> build_crop_entry(EditKind kind, const ClipBuffer& clip, std::size_t start,
                                          std::size_t end) {
  // Only crop and trim use this entry, and a clip without channels is refused.
  if ((kind != EditKind::Crop && kind != EditKind::Trim) || clip.channels == 0) {
    return std::nullopt;
  }
  // The end is clamped to the clip. With 100 frames, start 30 and end 500, the kept range is [30,
  // 100), cropped_frames is 70 and the cropped source starts at source_start + 30. A start at or
  // beyond the clamped end is refused.
  const std::size_t clamped_end = std::min(end, clip.frames);
  if (start >= clamped_end) return std::nullopt;
  const auto first = checked_mul(start, clip.channels);
  const auto last = checked_mul(clamped_end, clip.channels);
  std::uint64_t cropped_start = 0;
  std::uint64_t cropped_end = 0;
  // The source offsets must not overflow, and the sample vector must reach last so that the suffix
  // iterators are valid.
  if (!first || !last || __builtin_add_overflow(clip.source_start, start, &cropped_start) ||
      __builtin_add_overflow(clip.source_start, clamped_end, &cropped_end) ||
      clip.samples.size() < *last) {
    return std::nullopt;
  }
  CropEntry entry;
  entry.prefix.assign(clip.samples.begin(), clip.samples.begin() + offset(*first));
  entry.suffix.assign(clip.samples.begin() + offset(*last), clip.samples.end());
  entry.kept = FrameRange{start, clamped_end};
  entry.channels = clip.channels;
  entry.uncropped_frames = clip.frames;
  entry.cropped_frames = clamped_end - start;
  entry.uncropped_source_start = clip.source_start;
  entry.uncropped_source_end = clip.source_end;
  entry.cropped_source_start = cropped_start;
  entry.cropped_source_end = cropped_end;
  entry.sample_rate = clip.sample_rate;
  entry.applied = true;
  entry.kind = kind;
  return entry;
}

std::optional<RippleEntry> build_ripple_entry(EditKind kind, const ClipBuffer& clip,
                                              std::size_t start, std::size_t end,
                                              const ClipboardAudio& removed,
                                              std::optional<std::size_t> marker_before) {
  // The removed audio must match the clip's channels and rate, and its frame count must equal the
  // range length, so that undo can reinsert it exactly.
  if ((kind != EditKind::Cut && kind != EditKind::Delete) || !clipboard_audio_is_valid(removed) ||
      !clip_is_consistent(clip) || removed.channels != clip.channels ||
      removed.sample_rate != clip.sample_rate || start >= end || end > clip.frames ||
      removed.frames != end - start) {
    return std::nullopt;
  }
  RippleEntry entry;
  entry.marker_before = marker_before;
  entry.removed = removed;
  entry.range = FrameRange{start, end};
  entry.before = shape_of(clip);
  // After the cut, the clip is shorter by the removed frames, and its source end moves to match.
  entry.after = with_frames(entry.before, clip.frames - removed.frames);
  entry.applied = true;
  entry.kind = kind;
  return entry;
}

std::optional<PasteEntry> build_paste_entry(const ClipBuffer& clip, std::size_t at,
                                            const ClipboardAudio& pasted,
                                            std::optional<FrameRange> selection_before,
                                            std::optional<std::size_t> marker_before) {
  if (!clipboard_audio_is_valid(pasted) || !clip_is_consistent(clip) ||
      pasted.channels != clip.channels || pasted.sample_rate != clip.sample_rate ||
      at > clip.frames) {
    return std::nullopt;
  }
  const auto pasted_end = checked_add(at, pasted.frames);
  if (!pasted_end) return std::nullopt;
  PasteEntry entry;
  // This is how much of the existing clip the paste overwrites; the rest extends the clip. With
  // 100 frames, pasting 50 at 80 replaces 20 and gives 130 frames. Pasting at 100 replaces
  // nothing, so replaced stays empty.
  const std::size_t replaced_frames = std::min(pasted.frames, clip.frames - at);
  if (replaced_frames >= 1) {
    entry.replaced = copy_clip_range(clip, at, at + replaced_frames);
    if (!entry.replaced) return std::nullopt;
  }
  entry.selection_before = selection_before;
  entry.marker_before = marker_before;
  entry.pasted = pasted;
  entry.at = at;
  entry.pasted_range = FrameRange{at, *pasted_end};
  entry.before = shape_of(clip);
  entry.after = with_frames(entry.before, std::max(clip.frames, *pasted_end));
  entry.applied = true;
  return entry;
}

// The pre-edit clip is taken by value and moved into stored, so the entry owns it.
ClipSwapEntry build_clip_swap_entry(EditKind kind, ClipBuffer before, const ClipBuffer& after,
                                    std::optional<FrameRange> selection) {
  ClipSwapEntry entry;
  entry.selection = selection;
  entry.before = shape_of(before);
  entry.after = shape_of(after);
  entry.stored = std::move(before);
  entry.applied = true;
  entry.kind = kind;
  return entry;
}

// Swap entries toggle by their own state. Crop, ripple and paste choose undo or redo from their
// applied flag.
kovra::Result<HistoryEffect> apply_history_entry(HistoryEntry& entry, ClipBuffer& clip) {
  return std::visit(
      [&clip](auto& e) -> kovra::Result<HistoryEffect> {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, SampleSwapEntry>) {
          return apply_sample_swap(e, clip);
        } else if constexpr (std::is_same_v<T, CropEntry>) {
          return e.applied ? undo_crop(e, clip) : redo_crop(e, clip);
        } else if constexpr (std::is_same_v<T, RippleEntry>) {
          return e.applied ? undo_ripple(e, clip) : redo_ripple(e, clip);
        } else if constexpr (std::is_same_v<T, PasteEntry>) {
          return e.applied ? undo_paste(e, clip) : redo_paste(e, clip);
        } else {
          return apply_clip_swap(e, clip);
        }
      },
      entry);
}

// A new edit invalidates everything that was undone, so the redo stack is cleared before the entry
// is appended.
bool push_history_entry(EditHistory& history, HistoryEntry entry, const ClipBuffer& clip) {
  if (!describes_clip(entry, clip)) return false;
  history.redo.clear();
  history.undo.push_back(std::move(entry));
  recompute_bytes(history);
  // The newest entry always stays, even when it alone is over the byte limit.
  while (history.undo.size() >= 2 &&
         (history.undo.size() + history.redo.size() > history.max_entries ||
          history.stored_bytes > history.max_bytes)) {
    // The oldest entries go first. Redo is empty here, so only the undo deque counts against the
    // limits.
    history.undo.pop_front();
    recompute_bytes(history);
  }
  return true;
}

namespace {

// The entry is moved off its stack before it is applied. On failure it is not pushed anywhere and
// both stacks are emptied, so the outcome carries only the message.
template <typename From, typename To>
HistoryOutcome step(EditHistory& history, From& from, To& to, ClipBuffer& clip) {
  if (from.empty()) return HistoryOutcome{HistoryStatus::NothingToDo, {}, {}};
  HistoryEntry entry = std::move(from.back());
  from.pop_back();
  auto effect = apply_history_entry(entry, clip);
  if (!effect) {
    // The message is copied out before clear_history destroys the entry that produced it.
    std::string message = effect.error();
    clear_history(history);
    return HistoryOutcome{HistoryStatus::Failed, {}, std::move(message)};
  }
  to.push_back(std::move(entry));
  // Toggling can change what an entry holds, for example a crop releasing or recapturing its
  // pieces, so the total is refreshed.
  recompute_bytes(history);
  return HistoryOutcome{HistoryStatus::Applied, *effect, {}};
}

}  // namespace

// Toggles the newest applied entry and moves it to the redo stack.
HistoryOutcome undo_edit(EditHistory& history, ClipBuffer& clip) {
  return step(history, history.undo, history.redo, clip);
}

// Toggles the most recently undone entry and moves it back to the undo deque.
HistoryOutcome redo_edit(EditHistory& history, ClipBuffer& clip) {
  return step(history, history.redo, history.undo, clip);
}

void clear_history(EditHistory& history) {
  history.undo.clear();
  history.redo.clear();
  history.stored_bytes = 0;
}

// Adds the charges of both stacks, saturating, so that a huge history compares as over any limit.
std::uint64_t history_byte_total(const std::deque<HistoryEntry>& undo,
                                 const std::vector<HistoryEntry>& redo) {
  std::uint64_t total = 0;
  for (const HistoryEntry& entry : undo)
    total = kovra::saturating_add<std::uint64_t>(total, entry_bytes(entry));
  for (const HistoryEntry& entry : redo)
    total = kovra::saturating_add<std::uint64_t>(total, entry_bytes(entry));
  return total;
}

}  // namespace quorvane
