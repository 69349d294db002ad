// Transport tracking: the tempo and time signature the editor sees, and the markers derived from
// the host transport.
#include "src/dsp/transport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

namespace quorvane {

// Failure messages name markers by position and kind (found by argument-dependent lookup).
void PrintTo(const Marker& m, std::ostream* os) {
  static const char* const kNames[] = {"beat", "bar", "start", "stop"};
  *os << kNames[static_cast<int>(m.kind) & 3] << "@" << m.position;
}

namespace {

class Tracking : public ::testing::Test {
 protected:
  void chunk(std::size_t frames, bool paused = false) {
    track_transport(tracker, TransportOutputs{tempo, time_signature, markers}, transport, write,
                    48000.0, frames, paused);
    write += paused ? 0 : frames;
  }
  std::vector<Marker> all_markers() {
    MarkerList list;
    sync_markers(list, markers);
    return list.entries;
  }

  TransportTracker tracker;
  std::atomic<double> tempo{0.0};
  std::atomic<std::uint32_t> time_signature{0};
  MarkerRing markers;
  kovra::TransportInfo transport;  // 120 BPM, 4/4, stopped at beat 0
  std::uint64_t write = 1000;
};

TEST_F(Tracking, PublishesOnlyPlausibleTempoAndTimeSignature) {
  struct Case {
    double tempo;
    std::uint8_t num, den;
    double published;
    std::uint32_t signature;
  };
  const Case cases[] = {
      {120.0, 6, 8, 120.0, 0x0608}, {19.999, 4, 4, 0.0, 0},       {999.001, 4, 4, 0.0, 0},
      {20.0, 32, 32, 20.0, 0x2020}, {120.0, 0, 4, 0.0, 0},        {120.0, 33, 4, 0.0, 0},
      {120.0, 4, 3, 0.0, 0},        {std::nan(""), 4, 4, 0.0, 0},
  };
  for (const auto& c : cases) {
    transport.tempo = c.tempo;
    transport.time_sig_numerator = c.num;
    transport.time_sig_denominator = c.den;
    chunk(64);
    EXPECT_EQ(tempo.load(), c.published) << c.tempo;
    EXPECT_EQ(time_signature.load(), c.signature) << c.tempo;
  }
}

TEST_F(Tracking, StartAtBeatZeroMarksStartAndBarThenBeatsFollow) {
  transport.playing = true;
  chunk(512);
  EXPECT_EQ(all_markers(),
            (std::vector<Marker>{{1000, MarkerKind::TransportStart}, {1000, MarkerKind::Bar}}));
  // 120 BPM at 48 kHz: 24000 frames a beat. Advance to just before beat 1.
  transport.position_beats = 0.99;
  write = 5000;
  chunk(512);
  const auto markers_now = all_markers();
  ASSERT_EQ(markers_now.size(), 3u);
  EXPECT_EQ(markers_now[2], (Marker{5000 + 240, MarkerKind::Beat}));
}

TEST_F(Tracking, JumpingBackWhilePlayingMarksAStopThenTheNewGrid) {
  transport.playing = true;
  transport.position_beats = 8.5;
  chunk(64);
  const std::size_t before = all_markers().size();
  transport.position_beats = 3.999;  // back, 0.001 beat (24 frames) before beat 4 (a bar line)
  chunk(64);
  const auto m = all_markers();
  ASSERT_EQ(m.size(), before + 3);
  EXPECT_EQ(m[before], (Marker{write - 64, MarkerKind::TransportStop}));
  EXPECT_EQ(m[before + 1], (Marker{write - 64 + 24, MarkerKind::Beat}));
  EXPECT_EQ(m[before + 2], (Marker{write - 64 + 24, MarkerKind::Bar}));
}

TEST_F(Tracking, StandingStillOrStoppedOrPausedDerivesNoGrid) {
  transport.playing = true;
  transport.position_beats = 2.0;
  chunk(64);
  const std::size_t after_start = all_markers().size();
  chunk(64);  // same position, no loop: nothing new
  EXPECT_EQ(all_markers().size(), after_start);

  transport.position_beats = 2.999;
  chunk(64, /*paused=*/true);  // paused: no beat although one falls inside
  EXPECT_EQ(all_markers().size(), after_start);

  transport.playing = false;
  chunk(0, /*paused=*/true);  // a stop marker even for an empty, paused chunk
  const auto m = all_markers();
  ASSERT_EQ(m.size(), after_start + 1);
  EXPECT_EQ(m.back().kind, MarkerKind::TransportStop);
}

TEST_F(Tracking, SlowTempoStillDerivesBeats) {
  transport.tempo = 10.0;  // implausible for display, fine for the grid
  transport.playing = true;
  transport.position_beats = 0.5;
  chunk(64);
  transport.position_beats = 0.99999;
  chunk(48000);  // 288000 frames a beat at 10 BPM: the next beat is 3 frames away
  EXPECT_EQ(tempo.load(), 0.0);
  const auto m = all_markers();
  EXPECT_EQ(m.back(), (Marker{write - 48000 + 3, MarkerKind::Beat}));
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

// A transport playing from `start_beat` at a tempo and rate whose beats fall between frames, cut
// into chunks by `next_chunk`: every beat and bar is marked exactly once, at the frame nearest
// to it, a line exactly half-way between two frames at the later one.
struct Grid {
  double bpm;
  double rate;
  double start_beat = 0.0;
  int beats = 40;
  std::uint8_t numerator = 4;
  std::uint8_t denominator = 4;
  double bar_start = 0.0;
};

template <typename NextChunk>
void expect_every_line_once(const Grid& grid, NextChunk&& next_chunk) {
  const double frames_per_beat = grid.rate * 60.0 / grid.bpm;
  const auto total = static_cast<std::uint64_t>((grid.beats - grid.start_beat) * frames_per_beat);
  TransportTracker tracker;
  std::atomic<double> tempo{0.0};
  std::atomic<std::uint32_t> signature{0};
  MarkerRing ring;
  kovra::TransportInfo transport;
  transport.tempo = grid.bpm;
  transport.playing = true;
  transport.time_sig_numerator = grid.numerator;
  transport.time_sig_denominator = grid.denominator;
  transport.bar_start_beats = grid.bar_start;
  for (std::uint64_t w = 0; w < total;) {
    const std::size_t frames = std::min<std::uint64_t>(next_chunk(w), total - w);
    transport.position_beats = grid.start_beat + static_cast<double>(w) / frames_per_beat;
    track_transport(tracker, TransportOutputs{tempo, signature, ring}, transport, w, grid.rate,
                    frames, false);
    w += frames;
  }
  MarkerList list;
  sync_markers(list, ring);
  // At one position the start comes first, then the beat, then the bar; the start marker takes
  // the place of a beat on the first frame.
  const auto frame_of = [&](double line) {
    return std::floor((line - grid.start_beat) * frames_per_beat + 0.5);
  };
  std::vector<Marker> expected{{0, MarkerKind::TransportStart}};
  for (int b = static_cast<int>(std::floor(grid.start_beat)); b < grid.beats; ++b) {
    const double at = frame_of(b);
    if (at < 0.0) continue;
    if (at >= static_cast<double>(total)) break;
    if (at != 0.0) expected.push_back({static_cast<std::uint64_t>(at), MarkerKind::Beat});
  }
  const double beats_per_bar = grid.numerator * 4.0 / grid.denominator;
  for (int k = -64; k < 4096; ++k) {
    const double at = frame_of(grid.bar_start + k * beats_per_bar);
    if (at < 0.0) continue;
    if (at >= static_cast<double>(total)) break;
    expected.push_back({static_cast<std::uint64_t>(at), MarkerKind::Bar});
  }
  // In position order, a bar after the start and the beat at its frame.
  std::stable_sort(expected.begin(), expected.end(),
                   [](const Marker& a, const Marker& b) { return a.position < b.position; });
  EXPECT_EQ(list.entries, expected)
      << grid.bpm << " BPM at " << grid.rate << " Hz from beat " << grid.start_beat;
}

TEST(TransportGrid, EveryBeatAndBarIsMarkedOnceWhateverTheChunking) {
  for (double bpm : {120.0, 130.0, 97.3}) {
    const Grid grid{bpm, 48000.0};
    std::uint64_t seed = 12345;
    expect_every_line_once(grid, [&](std::uint64_t) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      return static_cast<std::size_t>(1 + (seed >> 33) % 4096);
    });
    // Chunk edges exactly at, just before and just after each marked frame.
    for (int shift : {-1, 0, 1}) {
      const double fpb = 48000.0 * 60.0 / bpm;
      expect_every_line_once(grid, [&](std::uint64_t w) -> std::size_t {
        // A first chunk that spans a beat would derive none: the transport stood at beat 0.
        if (w == 0) return 256;
        const double next_beat = std::floor(static_cast<double>(w) / fpb) + 1.0;
        const auto edge = static_cast<std::int64_t>(std::floor(next_beat * fpb + 0.5)) + shift;
        return edge > static_cast<std::int64_t>(w)
                   ? static_cast<std::size_t>(edge - static_cast<std::int64_t>(w))
                   : 1;
      });
    }
  }
}

// Bars of any length, not starting on beat 0, whatever the chunking, chunk edges at each bar
// line included: each bar is marked once at its nearest frame.
TEST(TransportGrid, BarsOfEveryTimeSignatureAreMarkedOnce) {
  struct Signature {
    std::uint8_t numerator;
    std::uint8_t denominator;
    double bar_start;
  };
  for (const Signature sig : {Signature{7, 8, 0.0}, Signature{5, 16, 0.5}, Signature{7, 16, 1.0},
                              Signature{3, 4, 2.0}, Signature{13, 32, 0.75}}) {
    for (double bpm : {120.0, 97.3}) {
      Grid grid{bpm, 48000.0};
      grid.beats = 30;
      grid.numerator = sig.numerator;
      grid.denominator = sig.denominator;
      grid.bar_start = sig.bar_start;
      SCOPED_TRACE(testing::Message() << int{sig.numerator} << "/" << int{sig.denominator});
      std::uint64_t seed = 99;
      expect_every_line_once(grid, [&](std::uint64_t) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::size_t>(1 + (seed >> 33) % 3000);
      });
      const double frames_per_bar = 48000.0 * 60.0 / bpm * sig.numerator * 4.0 / sig.denominator;
      for (int shift : {-1, 0, 1}) {
        expect_every_line_once(grid, [&](std::uint64_t w) -> std::size_t {
          if (w == 0) return 256;
          const double from_start = static_cast<double>(w) - sig.bar_start * 48000.0 * 60.0 / bpm;
          const double next_bar = std::floor(from_start / frames_per_bar) + 1.0;
          const auto edge =
              static_cast<std::int64_t>(std::floor(next_bar * frames_per_bar + 0.5 +
                                                   sig.bar_start * 48000.0 * 60.0 / bpm)) +
              shift;
          return edge > static_cast<std::int64_t>(w)
                     ? static_cast<std::size_t>(edge - static_cast<std::int64_t>(w))
                     : 1;
        });
      }
    }
  }
}

// The tracker keeps its beat and bar steps from chunk to chunk: with the tempo and the time
// signature changing back and forth while playing (a NaN tempo between), it marks exactly what a
// tracker that forgets them before every chunk marks.
TEST(TransportGrid, KeptStepsFollowEveryTempoAndSignatureChange) {
  struct Setting {
    double bpm;
    std::uint8_t numerator;
    std::uint8_t denominator;
  };
  const Setting settings[] = {{120.0, 4, 4}, {90.0, 4, 4},  {90.0, 7, 8},
                              {120.0, 7, 8}, {120.0, 4, 4}, {std::nan(""), 4, 4},
                              {120.0, 4, 4}, {97.3, 5, 16}, {120.0, 4, 4}};
  TransportTracker kept;
  TransportTracker forgetful;
  std::atomic<double> tempo{0.0};
  std::atomic<std::uint32_t> signature{0};
  MarkerRing kept_markers;
  MarkerRing forgetful_markers;
  kovra::TransportInfo transport;
  transport.playing = true;
  double position = 0.0;
  std::uint64_t write = 0;
  for (const Setting& setting : settings) {
    transport.tempo = setting.bpm;
    transport.time_sig_numerator = setting.numerator;
    transport.time_sig_denominator = setting.denominator;
    const double beats_per_frame =
        std::isfinite(setting.bpm) ? setting.bpm / (48000.0 * 60.0) : 0.0;
    for (int chunk = 0; chunk < 100; ++chunk) {
      transport.position_beats = position;
      forgetful.steps_beats_per_frame.reset();
      forgetful.steps_numerator = 0;
      forgetful.steps_denominator = 0;
      track_transport(kept, TransportOutputs{tempo, signature, kept_markers}, transport, write,
                      48000.0, 4800, false);
      track_transport(forgetful, TransportOutputs{tempo, signature, forgetful_markers}, transport,
                      write, 48000.0, 4800, false);
      position += 4800 * (beats_per_frame > 0.0 ? beats_per_frame : 120.0 / (48000.0 * 60.0));
      write += 4800;
    }
  }
  MarkerList kept_list;
  MarkerList forgetful_list;
  sync_markers(kept_list, kept_markers);
  sync_markers(forgetful_list, forgetful_markers);
  EXPECT_GT(kept_list.entries.size(), 100u);
  EXPECT_EQ(kept_list.entries, forgetful_list.entries);
}

// Tempi, rates and start beats whose lines fall exactly half-way between two frames (all exact
// in binary, so every chunking sees the same halves): with any chunk length, each line is marked
// once, on the later of the two frames.
TEST(TransportGrid, LinesHalfWayBetweenFramesAreMarkedOnceOnTheLaterFrame) {
  const Grid grids[] = {
      {120.0, 4.0, 0.25, 64},             // 2 frames a beat from beat 0.25: lines at 1.5, 3.5, ...
      {120.0, 8.0, 0.125, 64},            // 4 frames a beat: lines at 3.5, 7.5, ...
      {120.0, 16.0, 0.0625, 64},          // 8 frames a beat: lines at 7.5, 15.5, ...
      {87.890625, 48000.0, 0x1p-16, 12},  // 32768 frames a beat: lines at 32767.5, ...
      {90.0, 6.0, 0.5, 64},               // 4 frames a beat, lines on whole frames (control)
  };
  for (const Grid& grid : grids) {
    for (std::size_t chunk : {1u, 2u, 3u, 8u, 64u, 4096u}) {
      SCOPED_TRACE(testing::Message() << chunk << "-frame chunks");
      expect_every_line_once(grid, [&](std::uint64_t) { return chunk; });
    }
  }
}

}  // namespace
}  // namespace quorvane
