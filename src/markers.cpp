/*
 * Carries beat, bar and transport markers from a single writer thread into a fixed ring of
 * sequence-numbered slots, and lets each editor copy the ring into a position-sorted list that it
 * then queries. The writer either appends markers one at a time with marker_append, or gathers a
 * chunk in a MarkerBatch whose three sorted runs are merged into the ring by position.
 * sync_markers snapshots the ring whenever its (epoch, count) pair has moved, reading each slot
 * through MarkerRingReader's before-and-after sequence check. Every query locates its candidates
 * through window's bisection, so all of them depend on entries being sorted by position.
 */
#include "src/markers.hpp"

#include <algorithm>
#include <limits>

namespace quorvane {

namespace {

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();
// Positions use the low 62 bits and the two-bit kind sits above them. pack assumes the position is
// at most kMaxMarkerPosition, and both of its callers check that first.
constexpr unsigned kKindShift = 62;

std::uint64_t pack(std::uint64_t position, MarkerKind kind) {
  return position | (std::uint64_t{static_cast<std::uint8_t>(kind)} << kKindShift);
}

// Masks off the kind bits, so runs can compare packed values by position alone.
std::uint64_t packed_position(std::uint64_t value) {
  return value & kMaxMarkerPosition;
}

Marker unpack(std::uint64_t value) {
  // Inverse of pack: a Bar at position 100 packs to 100 | (1 << 62) and unpacks to {100, Bar}.
  return {packed_position(value), static_cast<MarkerKind>(value >> kKindShift)};
}

bool is_beat_or_bar(MarkerKind kind) {
  return kind == MarkerKind::Beat || kind == MarkerKind::Bar;
}

// Entries with positions in [lo, hi), located by bisection: first index and end index.
std::pair<std::size_t, std::size_t> window(const MarkerList& list, std::uint64_t lo,
                                           std::uint64_t hi) {
  // Comparator for lower_bound on the position key. For [lo, hi) = [10, 20) over positions 5, 10,
  // 10, 19, 20, the result is (1, 4).
  const auto by_position = [](const Marker& m, std::uint64_t p) { return m.position < p; };
  const auto begin = std::lower_bound(list.entries.begin(), list.entries.end(), lo, by_position);
  // An empty or inverted range yields an empty window at lo's insertion point, and
  // bars_cover_range uses that point as its starting index.
  if (hi <= lo) {
    const auto index = static_cast<std::size_t>(begin - list.entries.begin());
    return {index, index};
  }
  // The second search starts at begin, because with hi > lo its answer cannot come earlier.
  const auto end = std::lower_bound(begin, list.entries.end(), hi, by_position);
  return {static_cast<std::size_t>(begin - list.entries.begin()),
          static_cast<std::size_t>(end - list.entries.begin())};
}

// Clamps at 2^64 - 1 instead of wrapping, so p + r + 1 near the top still bounds a window.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > kMaxU64 - b ? kMaxU64 : a + b;
}

template <typename Accept>
std::optional<Marker> nearest(const MarkerList& list, std::uint64_t p, std::uint64_t r,
                              std::uint64_t lower, std::uint64_t upper, Accept accept) {
  // The scanned window is [max(lower, p - r), min(upper, p + r + 1)), with p - r clamped at 0. For
  // example, p 1000, r 50, lower 0 and upper 2000 scan [950, 1051).
  const std::uint64_t from = std::max(lower, p > r ? p - r : 0);
  const std::uint64_t to = std::min(upper, saturating_add(saturating_add(p, r), 1));
  const auto [first, last] = window(list, from, to);
  std::optional<Marker> best;
  // Starting at r + 1 accepts only distances up to r. Because entries are scanned in position
  // order, the strict less-than keeps the earlier of two equally distant markers.
  std::uint64_t best_distance = saturating_add(r, 1);
  for (std::size_t i = first; i < last; ++i) {
    const Marker& m = list.entries[i];
    if (!accept(m.kind)) continue;
    const std::uint64_t distance = m.position > p ? m.position - p : p - m.position;
    if (distance < best_distance) {
      best = m;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace

// make_unique<Slot[]> value-initialises the slots, so every sequence number starts at 0, meaning
// the slot is empty.
MarkerRing::MarkerRing() : slots_(std::make_unique<Slot[]>(kMarkerRingCapacity)) {}

void marker_append(MarkerRing& ring, std::uint64_t position, MarkerKind kind) {
  // A position that cannot be packed is dropped, and count stays unchanged.
  if (position > kMaxMarkerPosition) return;
  // Only this thread writes `count`, so a plain read-then-store is enough. Every store is a
  // release: a reader that sees the new sequence number also sees the value, and one that sees
  // the new value also sees the slot's sequence number cleared before it.
  const std::uint64_t n = ring.count_.load(std::memory_order_relaxed);
  // The marker numbered n + 1 lands in slot n mod capacity and overwrites the one appended
  // capacity markers earlier; n 65536 reuses slot 0.
  MarkerRing::Slot& slot = ring.slots_[n % ring.capacity()];
  // Clearing the sequence number first means a reader that loads the value while it is being
  // replaced sees a sequence other than the one it expects.
  slot.seq.store(0, std::memory_order_release);
  slot.value.store(pack(position, kind), std::memory_order_release);
  slot.seq.store(n + 1, std::memory_order_release);
  // count is published last, so a reader that sees count n + 1 finds this slot's sequence already
  // at n + 1.
  ring.count_.store(n + 1, std::memory_order_release);
}

void marker_ring_clear(MarkerRing& ring) {
  // Bumping the epoch makes every list rebuild, even if the count later climbs back to the value a
  // list was built at.
  ring.count_.store(0, std::memory_order_release);
  ring.epoch_.fetch_add(1, std::memory_order_acq_rel);
}

// Reads one slot the way the writer's store order allows: the value counts only when the
// sequence number is the expected one both before and after it.
struct MarkerRingReader {
  static std::optional<std::uint64_t> read(const MarkerRing& ring, std::uint64_t n) {
    // Marker n sits in slot (n - 1) mod capacity, so n must be at least 1.
    const MarkerRing::Slot& slot = ring.slots_[(n - 1) % ring.capacity()];
    // A mismatch means the slot holds another marker or is being written, and the caller then
    // leaves this marker out.
    if (slot.seq.load(std::memory_order_acquire) != n) return std::nullopt;
    const std::uint64_t value = slot.value.load(std::memory_order_acquire);
    // Checking again after loading the value rejects a value that the writer replaced between the
    // two sequence loads.
    if (slot.seq.load(std::memory_order_acquire) != n) return std::nullopt;
    return value;
  }
};

template <std::size_t N>
bool MarkerBatch::Run<N>::add(std::uint64_t value) {
  // A full run refuses the marker, and MarkerBatch::add reports it as dropped.
  if (size == N) return false;
  // Usually appended in order; an earlier position is inserted after every entry at or before it.
  std::size_t at = size;
  // Insertion step that shifts entries with later positions to the right and stops at an equal
  // position. Adding 30 to 10, 40 gives 10, 30, 40; adding another 10 then gives 10, 10, 30, 40,
  // with the new one placed after the old.
  while (at > 0 && packed_position(packed[at - 1]) > packed_position(value)) {
    packed[at] = packed[at - 1];
    --at;
  }
  packed[at] = value;
  ++size;
  return true;
}

bool MarkerBatch::add(std::uint64_t position, MarkerKind kind) {
  if (position > kMaxMarkerPosition) return false;
  const std::uint64_t value = pack(position, kind);
  // Beats and bars each get a run of kMaxPerKind entries.
  switch (kind) {
    case MarkerKind::Beat:
      return beats_.add(value);
    case MarkerKind::Bar:
      return bars_.add(value);
    case MarkerKind::TransportStart:
    case MarkerKind::TransportStop:
      break;
  }
  // Both transport kinds fall through the switch into the four-entry edges run.
  return edges_.add(value);
}

void MarkerBatch::append_to(MarkerRing& ring) {
  std::size_t e = 0;
  std::size_t b = 0;
  std::size_t r = 0;
  // An exhausted run reports 2^64 - 1, which is above any packable position, so it loses every
  // comparison while another run still has entries.
  const auto head = [](const auto& run, std::size_t i) {
    return i < run.size ? packed_position(run.packed[i]) : kMaxU64;
  };
  while (e < edges_.size || b < beats_.size || r < bars_.size) {
    // Ties go to transport edges, then beats, then bars: the order the chunk derived them in.
    const std::uint64_t pe = head(edges_, e);
    const std::uint64_t pb = head(beats_, b);
    const std::uint64_t pr = head(bars_, r);
    std::uint64_t value = 0;
    // Three-way merge of sorted runs in which the comparison order sets the tie rule: an edge, a
    // beat and a bar all at 480 are appended as edge, then beat, then bar.
    if (e < edges_.size && pe <= pb && pe <= pr) {
      value = edges_.packed[e++];
    } else if (b < beats_.size && pb <= pr) {
      value = beats_.packed[b++];
    } else {
      value = bars_.packed[r++];
    }
    const Marker m = unpack(value);
    // Going through marker_append keeps the per-slot store order, and count grows one marker at a
    // time.
    marker_append(ring, m.position, m.kind);
  }
  // Resetting the sizes empties the batch without touching its storage, so it is reused without
  // allocating.
  edges_.size = 0;
  beats_.size = 0;
  bars_.size = 0;
}

void sync_markers(MarkerList& list, const MarkerRing& ring) {
  // (epoch, count) is read before and after the copy, and the list counts as current only if
  // neither moved.
  const std::uint64_t e0 = ring.epoch();
  const std::uint64_t c0 = ring.count();
  // Nothing has changed since the last complete build, so the list is kept as it is.
  if (list.seen && *list.seen == std::make_pair(e0, c0)) return;
  list.entries.clear();
  const std::uint64_t c = ring.count();
  if (c > 0) {
    const std::uint64_t capacity = ring.capacity();
    // Once the ring has wrapped, only the newest capacity markers are still stored. For example,
    // count 70000 reads markers 4465 through 70000.
    const std::uint64_t first = c > capacity ? c - capacity + 1 : 1;
    list.entries.reserve(static_cast<std::size_t>(c - first + 1));
    for (std::uint64_t n = first; n <= c; ++n) {
      // Slots the reader rejects are skipped, so the list can lack markers that were being
      // overwritten during the copy.
      if (const auto value = MarkerRingReader::read(ring, n))
        list.entries.push_back(unpack(*value));
    }
  }
  // The queries bisect by position. Markers of one chunk arrive sorted when the writer appends
  // them through a MarkerBatch; should a writer append a chunk's beats and bars one kind after
  // the other, order them here (stably, so equal positions keep their append order).
  const auto by_position = [](const Marker& x, const Marker& y) { return x.position < y.position; };
  // is_sorted is one linear pass, and it spares the sort in the usual already-ordered case.
  if (!std::is_sorted(list.entries.begin(), list.entries.end(), by_position)) {
    std::stable_sort(list.entries.begin(), list.entries.end(), by_position);
  }
  const std::uint64_t e1 = ring.epoch();
  const std::uint64_t c1 = ring.count();
  // Only an unchanged snapshot is recorded as seen, so the next call rebuilds if the writer
  // appended or cleared during this one.
  if (e1 == e0 && c1 == c0) {
    list.seen = std::make_pair(e1, c1);
  } else {
    list.seen.reset();
  }
}

bool marker_at(const MarkerList& list, std::uint64_t position, MarkerKind kind) {
  // position + 1 would wrap to 0 at 2^64 - 1, and no marker can sit there because positions stop
  // below 2^62.
  if (position == kMaxU64) return false;
  // The window [position, position + 1) holds exactly the entries at that position.
  const auto [first, last] = window(list, position, position + 1);
  for (std::size_t i = first; i < last; ++i) {
    if (list.entries[i].kind == kind) return true;
  }
  return false;
}

bool any_beat_or_bar_in(const MarkerList& list, std::uint64_t a, std::uint64_t b) {
  // An inverted range is empty. Otherwise the closed range [a, b] becomes half-open by adding one,
  // saturated at the top.
  if (b < a) return false;
  const auto [first, last] = window(list, a, saturating_add(b, 1));
  for (std::size_t i = first; i < last; ++i) {
    if (is_beat_or_bar(list.entries[i].kind)) return true;
  }
  return false;
}

std::optional<Marker> nearest_beat_or_bar(const MarkerList& list, std::uint64_t position,
                                          std::uint64_t radius, std::uint64_t lower,
                                          std::uint64_t upper) {
  return nearest(list, position, radius, lower, upper, is_beat_or_bar);
}

std::optional<Marker> nearest_marker(const MarkerList& list, std::uint64_t position,
                                     std::uint64_t radius, std::uint64_t lower,
                                     std::uint64_t upper) {
  // Accepts every kind except a transport stop.
  return nearest(list, position, radius, lower, upper,
                 [](MarkerKind kind) { return kind != MarkerKind::TransportStop; });
}

std::optional<double> bars_cover_range(const MarkerList& list, std::uint64_t a, std::uint64_t b) {
  if (b <= a) return std::nullopt;
  // Only the insertion point of a is needed, which is the first entry at or after a.
  const auto [start, unused] = window(list, a, a);
  (void)unused;
  // The bar line before the range, unless a transport edge came after it.
  bool has_previous = false;
  std::uint64_t previous = 0;
  // Walks back past beats to the nearest bar or transport edge before a. A bar there opens the
  // first bar interval; an edge means no bar line precedes the range.
  for (std::size_t i = start; i > 0; --i) {
    const Marker& m = list.entries[i - 1];
    if (m.kind == MarkerKind::Beat) continue;
    has_previous = m.kind == MarkerKind::Bar;
    previous = m.position;
    break;
  }
  std::uint64_t covered = 0;
  double bars = 0.0;
  for (std::size_t i = start; i < list.entries.size(); ++i) {
    const Marker& m = list.entries[i];
    if (m.kind == MarkerKind::Beat) continue;
    // A transport edge before b breaks the chain of bars, so the next bar opens a new interval and
    // the gap is not counted.
    if (m.kind != MarkerKind::Bar) {
      if (m.position >= b) break;
      has_previous = false;
      continue;
    }
    const std::uint64_t q = m.position;
    // Each bar interval [previous, q) adds its overlap with [a, b) as a fraction of the bar. Bars
    // at 0, 1000 and 2000 with range [500, 1500) give 0.5 + 0.5 = 1.0.
    if (has_previous && q > previous) {
      const std::uint64_t lo = std::max(a, previous);
      const std::uint64_t hi = std::min(b, q);
      if (hi > lo) {
        covered = saturating_add(covered, hi - lo);
        bars += static_cast<double>(hi - lo) / static_cast<double>(q - previous);
      }
    }
    // The first bar at or past b closes the last interval that covers the range.
    if (q >= b) break;
    has_previous = true;
    previous = q;
  }
  // Any gap leaves covered short and gives no result: no bar before a, a transport edge inside the
  // range, or no bar at or after b.
  if (covered != b - a) return std::nullopt;
  return bars;
}

std::optional<MarkerStroke> marker_stroke(MarkerKind kind) {
  // A transport stop falls through to no stroke, which makes draw_markers return before drawing.
  switch (kind) {
    case MarkerKind::Beat:
      return MarkerStroke{1.0f, {133, 103, 34, 148}};
    case MarkerKind::Bar:
      return MarkerStroke{1.35f, {174, 132, 220, 255}};
    case MarkerKind::TransportStart:
      return MarkerStroke{1.5f, {92, 196, 126, 255}};
    case MarkerKind::TransportStop:
      break;
  }
  return std::nullopt;
}

void draw_markers(const MarkerList& list, std::uint64_t a, std::uint64_t b, MarkerKind kind,
                  const MarkerView& view, const MarkerRect& clip, MarkerPainter& painter) {
  const std::optional<MarkerStroke> stroke = marker_stroke(kind);
  // A kind without a stroke, or an empty or inverted range, draws nothing.
  if (!stroke || a >= b) return;
  const auto [first, last] = window(list, a, b);
  for (std::size_t i = first; i < last; ++i) {
    const Marker& m = list.entries[i];
    if (m.kind != kind) continue;
    // Maps the frame through the view in double before narrowing to float. Frame 4800 with
    // start_frame 4000, 2 frames per pixel and left_x 10 gives x = 410.
    const float x = static_cast<float>((static_cast<double>(m.position) - view.start_frame) /
                                       view.frames_per_pixel) +
                    view.left_x;
    // Written as "inside" so a NaN x (a degenerate view) is left out too.
    if (!(x >= clip.left && x <= clip.right)) continue;
    // Each line spans the full height of the clip at the marker's x.
    painter.line(x, clip.top, x, clip.bottom, *stroke);
  }
}

}  // namespace quorvane
