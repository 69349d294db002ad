// Beat, bar and transport markers of the recording. The audio thread appends them to a fixed,
// lock-free ring (one writer, no allocation); each editor keeps a position-sorted copy that it
// refreshes once per frame and asks for snapping targets, bar counts and the lines it draws.
// Positions are absolute frame counts of the recording, not ring offsets.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/concurrency/lock_free_atomics.hpp"

namespace quorvane {

enum class MarkerKind : std::uint8_t { Beat = 0, Bar = 1, TransportStart = 2, TransportStop = 3 };

// A packed marker keeps the kind in the top two bits, so positions stop below 2^62.
inline constexpr std::uint64_t kMaxMarkerPosition = (std::uint64_t{1} << 62) - 1;
inline constexpr std::uint64_t kMarkerRingCapacity = 65536;

// The newest 65536 markers. Marker n (1-based since the last clear) lives in slot
// (n - 1) mod capacity; the slot's sequence number says which marker it holds (0: none, or
// being written), and readers compare it before and after reading the value.
class MarkerRing {
 public:
  MarkerRing();  // allocates and zeroes every slot (off the audio thread)
  MarkerRing(const MarkerRing&) = delete;
  MarkerRing& operator=(const MarkerRing&) = delete;

  std::uint64_t capacity() const { return kMarkerRingCapacity; }
  std::uint64_t count() const { return count_.load(std::memory_order_acquire); }
  std::uint64_t epoch() const { return epoch_.load(std::memory_order_acquire); }

 private:
  friend void marker_append(MarkerRing& ring, std::uint64_t position, MarkerKind kind);
  friend void marker_ring_clear(MarkerRing& ring);
  friend struct MarkerRingReader;

  struct Slot {
    std::atomic<std::uint64_t> seq{0};
    std::atomic<std::uint64_t> value{0};
  };
  std::unique_ptr<Slot[]> slots_;
  std::atomic<std::uint64_t> count_{0};
  std::atomic<std::uint64_t> epoch_{0};
};

// Single-writer append (the audio thread): four ordered stores, no allocation. A position above
// kMaxMarkerPosition cannot be packed and is dropped.
void marker_append(MarkerRing& ring, std::uint64_t position, MarkerKind kind);

// Forgets every marker (count 0, epoch + 1); every editor's list rebuilds. Called by preparation
// while the audio thread is not processing.
void marker_ring_clear(MarkerRing& ring);

// The markers of one processing chunk, collected in any order and appended sorted by position
// (at one position: stop, start, beat, bar), because readers bisect the appended sequence.
// Fixed storage, so the audio thread can keep one and reuse it without allocating.
class MarkerBatch {
 public:
  // Most markers of one kind a chunk derives (beats and bars); transport edges are at most two.
  static constexpr std::size_t kMaxPerKind = 1024;
  static constexpr std::size_t kMaxEdges = 4;

  // False when the marker was dropped: its kind's storage is full or the position cannot be
  // stored.
  bool add(std::uint64_t position, MarkerKind kind);
  std::size_t size() const { return edges_.size + beats_.size + bars_.size; }
  // Appends everything in position order and empties the batch.
  void append_to(MarkerRing& ring);

 private:
  template <std::size_t N>
  struct Run {
    std::array<std::uint64_t, N> packed{};
    std::size_t size = 0;
    bool add(std::uint64_t value);
  };
  Run<kMaxEdges> edges_;
  Run<kMaxPerKind> beats_;
  Run<kMaxPerKind> bars_;
};

// Editor side.

struct Marker {
  std::uint64_t position = 0;
  MarkerKind kind = MarkerKind::Beat;
  bool operator==(const Marker&) const = default;
};

// One editor's copy of the ring, in append order (sorted by position). Used on one thread.
struct MarkerList {
  std::optional<std::pair<std::uint64_t, std::uint64_t>> seen;  // (epoch, count) it was built at
  std::vector<Marker> entries;
};

// Rebuilds `entries` when the ring's (epoch, count) changed; slots that change under the read
// are left out, and a list built while the writer moved on is rebuilt on the next call. The
// entries come out sorted by position (append order among equal positions) even when a writer
// appended a chunk's markers out of order.
void sync_markers(MarkerList& list, const MarkerRing& ring);

// Whether an entry with exactly this position and kind exists.
bool marker_at(const MarkerList& list, std::uint64_t position, MarkerKind kind);
// Whether a beat or bar lies in [a, b], both ends included.
bool any_beat_or_bar_in(const MarkerList& list, std::uint64_t a, std::uint64_t b);
// The beat or bar nearest to `position` within `radius` and inside [lower, upper); ties keep the
// earlier one.
std::optional<Marker> nearest_beat_or_bar(const MarkerList& list, std::uint64_t position,
                                          std::uint64_t radius, std::uint64_t lower,
                                          std::uint64_t upper);
// The same over beats, bars and transport starts (never a transport stop).
std::optional<Marker> nearest_marker(const MarkerList& list, std::uint64_t position,
                                     std::uint64_t radius, std::uint64_t lower,
                                     std::uint64_t upper);
// When every frame of [a, b) lies between consecutive bar lines (no transport start or stop in
// between), the number of bars the range spans (sum of the covered fraction of each bar).
std::optional<double> bars_cover_range(const MarkerList& list, std::uint64_t a, std::uint64_t b);

// How a marker line looks: stroke width and colour bytes (red, green, blue, alpha, already
// premultiplied by alpha as the GUI stores colours).
struct MarkerStroke {
  float width = 1.0f;
  std::array<std::uint8_t, 4> rgba{};
  bool operator==(const MarkerStroke&) const = default;
};
// The stroke of a kind; none for a transport stop, which is never drawn.
std::optional<MarkerStroke> marker_stroke(MarkerKind kind);

// Maps frames to x: x = (frame - start_frame) / frames_per_pixel + left_x.
struct MarkerView {
  float left_x = 0.0f;
  double start_frame = 0.0;
  double frames_per_pixel = 1.0;
};
struct MarkerRect {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
};
// Where marker lines go (the editor adapts its draw list).
class MarkerPainter {
 public:
  virtual ~MarkerPainter() = default;
  virtual void line(float x0, float y0, float x1, float y1, const MarkerStroke& stroke) = 0;
};

// Draws the markers of one kind with positions in [a, b) as vertical lines over `clip`, leaving
// out those whose x falls outside it.
void draw_markers(const MarkerList& list, std::uint64_t a, std::uint64_t b, MarkerKind kind,
                  const MarkerView& view, const MarkerRect& clip, MarkerPainter& painter);

}  // namespace quorvane
