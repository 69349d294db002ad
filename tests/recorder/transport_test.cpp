// Transport tracking: the tempo and time signature the editor sees, and the markers derived from
// the host transport.
#include "src/dsp/transport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quorvane {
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

// A transport playing from beat 0 at a tempo whose beats fall between frames, cut into chunks
// by `next_chunk`: every beat and bar is marked exactly once, at the frame nearest to it.
template <typename NextChunk>
void expect_every_line_once(double bpm, NextChunk&& next_chunk) {
  const double rate = 48000.0;
  const double frames_per_beat = rate * 60.0 / bpm;
  const int beats = 40;
  const auto total = static_cast<std::uint64_t>(beats * frames_per_beat);
  TransportTracker tracker;
  std::atomic<double> tempo{0.0};
  std::atomic<std::uint32_t> signature{0};
  MarkerRing ring;
  kovra::TransportInfo transport;
  transport.tempo = bpm;
  transport.playing = true;
  for (std::uint64_t w = 0; w < total;) {
    const std::size_t frames = std::min<std::uint64_t>(next_chunk(w), total - w);
    transport.position_beats = static_cast<double>(w) / frames_per_beat;
    track_transport(tracker, TransportOutputs{tempo, signature, ring}, transport, w, rate, frames,
                    false);
    w += frames;
  }
  MarkerList list;
  sync_markers(list, ring);
  std::vector<Marker> expected{{0, MarkerKind::TransportStart}, {0, MarkerKind::Bar}};
  for (int b = 1; b < beats; ++b) {
    const auto at = static_cast<std::uint64_t>(std::floor(b * frames_per_beat + 0.5));
    if (at >= total) break;
    expected.push_back({at, MarkerKind::Beat});
    if (b % 4 == 0) expected.push_back({at, MarkerKind::Bar});
  }
  EXPECT_EQ(list.entries, expected) << bpm << " BPM";
}

TEST(TransportGrid, EveryBeatAndBarIsMarkedOnceWhateverTheChunking) {
  for (double bpm : {120.0, 130.0, 97.3}) {
    std::uint64_t seed = 12345;
    expect_every_line_once(bpm, [&](std::uint64_t) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      return static_cast<std::size_t>(1 + (seed >> 33) % 4096);
    });
    // Chunk edges exactly at, just before and just after each marked frame.
    for (int shift : {-1, 0, 1}) {
      const double fpb = 48000.0 * 60.0 / bpm;
      expect_every_line_once(bpm, [&](std::uint64_t w) -> std::size_t {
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

}  // namespace
}  // namespace quorvane
