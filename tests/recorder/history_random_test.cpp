// ctest-labels: unit asan
// Random edit sequences against the edit history, performed the way the editor's actions do
// them: build the entry from the unchanged clip, edit, push (and clear the history when the push
// is refused). A model of every state the clip went through checks each step.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <variant>

#include "src/dsp/clipboard.hpp"
#include "src/dsp/fades.hpp"
#include "src/dsp/gain.hpp"
#include "src/dsp/normalize.hpp"
#include "src/dsp/reverse.hpp"
#include "src/dsp/seamless_loop.hpp"
#include "src/history.hpp"

namespace quorvane {
namespace {

// Compares the metadata and then the raw sample bytes. memcmp is skipped for empty buffers, whose
// data pointers may be null.
bool bit_identical(const ClipBuffer& a, const ClipBuffer& b) {
  return a.channels == b.channels && a.frames == b.frames && a.source_start == b.source_start &&
         a.source_end == b.source_end && a.sample_rate == b.sample_rate &&
         a.samples.size() == b.samples.size() &&
         (a.samples.empty() ||
          std::memcmp(a.samples.data(), b.samples.data(), a.samples.size() * sizeof(float)) == 0);
}

// Drives random edits, undos and redos on one clip. Alongside it, it keeps the list of clip states
// that the history must reproduce, with position_ and floor_ as indices into that list.
class Editor {
 public:
  // The seed alone fixes the clip (1–2 channels, 0–6000 frames, a random source_start) and every
  // later choice, so a failing seed replays exactly.
  explicit Editor(std::uint64_t seed) : rng_(seed) {
    std::uniform_int_distribution<std::size_t> channels(1, 2);
    std::uniform_int_distribution<std::size_t> frames(0, 6000);
    clip_.channels = channels(rng_);
    clip_.frames = frames(rng_);
    clip_.sample_rate = 8000;
    clip_.source_start = std::uniform_int_distribution<std::uint64_t>(0, 1u << 30)(rng_);
    clip_.source_end = clip_.source_start + clip_.frames;
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    for (std::size_t i = 0; i < clip_.channels * clip_.frames; ++i) {
      clip_.samples.push_back(i % 97 == 0 ? 0.0f : sample(rng_));
    }
    // Tight limits in some sequences so that eviction is exercised too.
    if (pick(3) == 0) {
      // max_bytes can be zero, in which case every entry is over the limit; only the single-entry
      // exemption that committed checks then holds.
      history_.max_entries = 1 + pick(12);
      history_.max_bytes = pick(4) * clip_.samples.size() * 2;
    }
    states_.push_back(clip_);
  }

  void run(int operations) {
    for (int i = 0; i < operations; ++i) {
      // Rolls 0–1 undo (20%), roll 2 redoes (10%), and the remaining 70% perform an edit.
      const std::size_t roll = pick(10);
      if (roll < 2) {
        step(undo_edit(history_, clip_), -1);
      } else if (roll < 3) {
        step(redo_edit(history_, clip_), +1);
      } else {
        edit();
      }
      check_model();
    }
    // Undoing everything returns the oldest state the history still reaches; redoing
    // everything the newest.
    while (!history_.undo.empty()) step(undo_edit(history_, clip_), -1);
    // Undo cannot go further back than floor_, because eviction dropped anything older.
    ASSERT_TRUE(bit_identical(clip_, states_[floor_]));
    while (!history_.redo.empty()) step(redo_edit(history_, clip_), +1);
    // Redo must reach the newest state on the current branch.
    ASSERT_TRUE(bit_identical(clip_, states_.back()));
    check_model();
  }

  // This counts the states on the final branch only, because committed drops redoable states when
  // a new edit is made after an undo.
  std::size_t edits() const { return states_.size() - 1; }
  // A nonzero floor means the history evicted at least one entry during the run.
  std::size_t oldest() const { return floor_; }

 private:
  std::size_t pick(std::size_t n) {
    // Returns a value in [0, n − 1]; every caller passes n ≥ 1, since n = 0 would make the upper
    // bound wrap around.
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }

  FrameRange random_range() {
    // Ends are drawn from [0, frames + 1], so ranges may be empty or run past the clip's end,
    // which exercises each operation's refusal and clamping.
    const std::size_t a = pick(clip_.frames + 2);
    const std::size_t b = pick(clip_.frames + 2);
    return FrameRange{std::min(a, b), std::max(a, b)};
  }

  void step(const HistoryOutcome& outcome, int direction) {
    ASSERT_NE(outcome.status, HistoryStatus::Failed) << outcome.message;
    if (outcome.status == HistoryStatus::NothingToDo) return;
    // Goes through a signed type so that direction −1 can step back; NothingToDo has already
    // returned, leaving the position unchanged.
    position_ = static_cast<std::size_t>(static_cast<long>(position_) + direction);
    ASSERT_TRUE(bit_identical(clip_, states_[position_])) << edit_kind_name(outcome.effect.kind);
  }

  void committed(HistoryEntry entry) {
    // A new edit after undos discards the states that redo could have reached, just as pushing
    // empties the redo stack.
    states_.resize(position_ + 1);
    states_.push_back(clip_);
    ++position_;
    if (!push_history_entry(history_, std::move(entry), clip_)) {
      ADD_FAILURE() << "history refused an entry that describes the clip";
      // A refused push empties the history, so undo.size() becomes 0 and the floor moves up to the
      // current position.
      clear_history(history_);
    }
    // The oldest reachable state is as many steps back as there are undo entries; eviction can
    // only raise it, never lower it.
    const std::size_t new_floor = position_ - history_.undo.size();
    ASSERT_GE(new_floor, floor_);
    floor_ = new_floor;
    // The entry and byte limits may be exceeded only by a single entry standing alone.
    ASSERT_TRUE(history_.undo.size() + history_.redo.size() <= history_.max_entries ||
                history_.undo.size() == 1);
    ASSERT_TRUE(history_.stored_bytes <= history_.max_bytes || history_.undo.size() == 1);
  }

  void check_model() {
    ASSERT_TRUE(bit_identical(clip_, states_[position_]));
    // The undo stack must hold one entry per state between floor_ and the current position, and
    // redo must hold one per state after it.
    ASSERT_EQ(history_.undo.size(), position_ - floor_);
    ASSERT_EQ(history_.redo.size(), states_.size() - 1 - position_);
    // The running byte count must match a fresh total over both stacks.
    ASSERT_EQ(history_.stored_bytes, history_byte_total(history_.undo, history_.redo));
  }

  // An in-place edit recorded as a sample swap over `range`; `perform` reports success.
  template <typename Perform>
  void sample_swap(EditKind kind, FrameRange range, Perform perform) {
    // The entry is built from the clip before the edit so that it captures the old samples; a
    // refused build means the edit is skipped.
    auto entry = build_sample_swap_entry(kind, clip_, range, range);
    if (!entry) return;
    const ClipBuffer before = clip_;
    // A failed or no-change operation must leave the clip bit-identical, and nothing is committed.
    if (!perform()) {
      ASSERT_TRUE(bit_identical(clip_, before)) << edit_kind_name(kind);
      return;
    }
    committed(std::move(*entry));
  }

  void edit() {
    const FrameRange r = random_range();
    // Sample-swap entries take the clamped range because the builders refuse ranges past the
    // clip's end, while the operations themselves receive the raw range and clamp it on their own.
    const FrameRange clamped = resolve_edit_range(clip_, r);
    // Cases 0–1 are crop/trim, 2 is cut/delete, 3 paste, 4 silence, 5 reverse, 6–7 fades, 8 gain,
    // 9–10 normalization, and 11–13 fall to wrap/rotate.
    switch (pick(14)) {
      case 0:
      case 1: {
        const EditKind kind = pick(2) ? EditKind::Crop : EditKind::Trim;
        auto entry = build_crop_entry(kind, clip_, r.start, r.end);
        if (!entry) return;
        // Once the builder has accepted the range, extraction must succeed as well.
        ASSERT_TRUE(extract_clip_range(clip_, r.start, r.end));
        committed(std::move(*entry));
        return;
      }
      case 2: {
        const EditKind kind = pick(2) ? EditKind::Cut : EditKind::Delete;
        // The removed audio is copied first, because the ripple entry holds it for undo.
        const auto removed = copy_clip_range(clip_, r.start, r.end);
        if (!removed) return;
        const std::optional<std::size_t> marker =
            pick(2) ? std::optional<std::size_t>(pick(clip_.frames + 1)) : std::nullopt;
        auto entry = build_ripple_entry(kind, clip_, r.start, r.end, *removed, marker);
        ASSERT_TRUE(entry);
        ASSERT_TRUE(remove_frames(clip_, r.start, r.end));
        committed(std::move(*entry));
        return;
      }
      case 3: {
        const auto audio = copy_clip_range(clip_, clamped.start, clamped.end);
        // When the copy fails, the previous clipboard is kept, so a later paste may reuse audio
        // from an earlier state.
        if (audio) clipboard_ = audio;
        if (!clipboard_) return;
        // at may equal the frame count, in which case the paste extends the clip.
        const std::size_t at = pick(clip_.frames + 1);
        auto entry = build_paste_entry(clip_, at, *clipboard_, r, std::nullopt);
        if (!entry) return;
        ASSERT_TRUE(overwrite_at(clip_, at, *clipboard_));
        committed(std::move(*entry));
        return;
      }
      case 4:
        return sample_swap(EditKind::Silence, clamped,
                           [&] { return silence_frames(clip_, clamped.start, clamped.end); });
      case 5:
        return sample_swap(EditKind::Reverse, clamped, [&] { return reverse_range(clip_, r); });
      case 6:
      case 7: {
        const bool out = pick(2);
        // pick(3) yields 0 to 2, the curve values used here.
        const auto curve = static_cast<FadeCurve>(pick(3));
        return sample_swap(out ? EditKind::FadeOut : EditKind::FadeIn, clamped, [&] {
          return apply_fade(clip_, r.start, r.end, out ? FadeDirection::Out : FadeDirection::In,
                            curve);
        });
      }
      case 8: {
        const float db = std::uniform_real_distribution<float>(-12.0f, 12.0f)(rng_);
        const bool clip_pcm = pick(2);
        return sample_swap(EditKind::Gain, clamped, [&] {
          // Only Applied counts as a change; NoChange, EmptyRange and Invalid must leave the clip
          // untouched, as sample_swap asserts.
          return apply_gain(clip_, r, past_full_scale(clip_pcm), db).status == GainStatus::Applied;
        });
      }
      case 9:
      case 10: {
        const bool lufs = pick(2);
        const bool clip_pcm = pick(2);
        // −20 is the LUFS target and −1 the peak target.
        const float target = lufs ? -20.0f : -1.0f;
        return sample_swap(
            lufs ? EditKind::LufsNormalization : EditKind::PeakNormalization, clamped, [&] {
              const auto status =
                  normalize_range(clip_, r, lufs ? NormalizeBy::Loudness : NormalizeBy::Peak,
                                  past_full_scale(clip_pcm), target)
                      .status;
              return status == NormalizeStatus::PeakApplied ||
                     status == NormalizeStatus::LufsApplied;
            });
      }
      default: {
        // A terminal tail: WRAP or ROTATE installs a new clip.
        if (clip_.frames < 5) return;
        // start lies in [1, frames − 1], so the loop region from start to the end always holds at
        // least one frame.
        const std::size_t start = 1 + pick(clip_.frames - 1);
        std::optional<ClipBuffer> made;
        EditKind kind = EditKind::Wrap;
        if (pick(2)) {
          auto result = wrap_seamless_loop(clip_, start, clip_.frames);
          if (auto* wrap = std::get_if<WrapResult>(&result)) made = std::move(wrap->clip);
        } else {
          kind = EditKind::Rotate;
          auto result = rotate_seamless_loop(clip_, start, clip_.frames);
          if (auto* rotate = std::get_if<RotateResult>(&result)) made = std::move(rotate->clip);
        }
        if (!made) return;
        const FrameRange selection{start, clip_.frames};
        // The entry takes ownership of the old clip before made replaces it, so the history keeps
        // the whole previous clip.
        ClipSwapEntry entry = build_clip_swap_entry(kind, std::move(clip_), *made, selection);
        clip_ = std::move(*made);
        committed(std::move(entry));
        return;
      }
    }
  }

  std::mt19937_64 rng_;
  ClipBuffer clip_;
  EditHistory history_;
  std::optional<ClipboardAudio> clipboard_;
  std::vector<ClipBuffer> states_;  // every state the clip went through, oldest first
  std::size_t position_ = 0;        // the state the clip is in now
  std::size_t floor_ = 0;           // the oldest state the history can still return to
};

TEST(EditHistoryRandom, UndoingAndRedoingEverythingRestoresEachStateBitForBit) {
  std::size_t total_edits = 0;
  std::size_t evicting_sequences = 0;
  // 1000 seeds, each running between 1 and 40 operations (seed % 40 + 1).
  for (std::uint64_t seed = 1; seed <= 1000; ++seed) {
    SCOPED_TRACE(seed);
    Editor editor(seed);
    editor.run(1 + static_cast<int>(seed % 40));
    // An ASSERT inside a helper returns only from that helper, so the loop checks for a fatal
    // failure and stops instead of running on into more failures.
    if (::testing::Test::HasFatalFailure()) return;
    total_edits += editor.edits();
    evicting_sequences += editor.oldest() > 0 ? 1 : 0;
  }
  // The sequences must really edit, and some must run into the history's limits.
  EXPECT_GT(total_edits, 5000u);
  // More than 50 of the 1000 sequences must have evicted entries, or the tight limits were never
  // tested.
  EXPECT_GT(evicting_sequences, 50u);
}

}  // namespace
}  // namespace quorvane
