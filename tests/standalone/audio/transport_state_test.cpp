// ctest-labels: unit
#include "kovra-standalone/src/audio/transport_state.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace kovra::standalone {
namespace {

// kMax is the saturation bound for the frame position, the micro-beat position and the tempo
// conversion.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// The tempo is in thousandths of a BPM: 120000 reads back as tempo 120.0.
struct Playing : TransportState {
  Playing(std::uint64_t tempo, std::uint64_t rate) {
    tempo_milli = tempo;
    sample_rate = rate;
    playing = true;
  }
};

// 480 frames at 48 kHz last 10 ms, and 120 BPM is 2 beats a second. So each block adds 0.02 beats,
// and 100 blocks make 1 s = 2 beats = 2,000,000 micro-beats.
TEST(Transport, HundredBlocksAtOneTwentyBpmAdvanceExactlyTwoBeats) {
  Playing state(120000, 48000);
  for (int block = 0; block < 100; ++block) {
    // The record holds the position before this block's frames are added.
    const TransportInfo info = advance_transport(state, 480);
    // Each record describes the block's first frame.
    EXPECT_EQ(info.position_samples, 480 * block);
    EXPECT_DOUBLE_EQ(info.position_beats, 0.02 * block);
    EXPECT_DOUBLE_EQ(info.position_seconds, 0.01 * block);
    EXPECT_DOUBLE_EQ(info.tempo, 120.0);
    EXPECT_TRUE(info.playing);
    EXPECT_EQ(info.time_sig_numerator, 4);
    EXPECT_EQ(info.time_sig_denominator, 4);
  }
  // position_micro counts millionths of a beat.
  EXPECT_EQ(position_micro(state), 2000000u);
  EXPECT_EQ(transport_snapshot(state).position_beats, 2.0);
}

// The micro-beat position is frames * tempo_milli * 1000 / (60 * rate), floored. At 120000 and 48
// kHz that is 41.666… per frame, so a 64-frame block adds 2666.66… micro-beats, which is not a
// whole number.
TEST(Transport, PositionStaysExactOverManyOddBlocks) {
  // Rates and tempi whose per-block beat increments are not whole millionths: summing rounded
  // increments would drift, deriving from the frame count does not.
  struct Case {
    std::uint64_t tempo_milli, rate, block, blocks;
  };
  for (const Case c : {Case{120000, 48000, 64, 1000000}, Case{93700, 44100, 441, 200000},
                       Case{174999, 96000, 37, 300000}}) {
    Playing state(c.tempo_milli, c.rate);
    for (std::uint64_t i = 0; i < c.blocks; ++i) (void)advance_transport(state, c.block);
    const std::uint64_t frames = c.block * c.blocks;
    EXPECT_EQ(state.position_frames.load(), frames);
    // A long double keeps this reference exact enough for the floor to match.
    const long double exact = static_cast<long double>(frames) * c.tempo_milli * 1000.0L /
                              (60.0L * static_cast<long double>(c.rate));
    EXPECT_EQ(position_micro(state), static_cast<std::uint64_t>(std::floor(exact)))
        << c.tempo_milli << " " << c.rate;
  }
}

// Stopped blocks add no frames. The first block leaves 480 frames = 0.02 beats = 20000
// micro-beats, and the next playing block doubles that to 40000.
TEST(Transport, StoppedKeepsThePositionAndPlayingContinuesFromIt) {
  Playing state(120000, 48000);
  (void)advance_transport(state, 480);
  state.playing = false;
  const TransportInfo stopped = advance_transport(state, 480);
  EXPECT_FALSE(stopped.playing);
  // The stopped record still reports where playback stopped.
  EXPECT_EQ(stopped.position_samples, 480);
  EXPECT_EQ(position_micro(state), 20000u);
  state.playing = true;
  (void)advance_transport(state, 480);
  EXPECT_EQ(position_micro(state), 40000u);
}

// With a zero tempo the frame position does not move even while playing, so two blocks still
// report sample 0. With a zero rate the frames stay 0 as well.
TEST(Transport, ZeroTempoOrRateLeavesEverythingAtZero) {
  Playing no_tempo(0, 48000);
  (void)advance_transport(no_tempo, 480);
  const TransportInfo info = advance_transport(no_tempo, 480);
  EXPECT_EQ(info.tempo, 0.0);
  EXPECT_EQ(info.position_beats, 0.0);
  EXPECT_EQ(info.position_seconds, 0.0);
  EXPECT_EQ(info.position_samples, 0);

  Playing no_rate(120000, 0);
  (void)advance_transport(no_rate, 480);
  EXPECT_EQ(no_rate.position_frames.load(), 0u);
  EXPECT_EQ(position_micro(no_rate), 0u);
}

// kMax - 10 + 480 would wrap, so the frame position clamps at kMax. The micro-beat position clamps
// to kMax, and the signed sample position clamps to the int64 maximum.
TEST(Transport, PositionSaturatesInsteadOfWrapping) {
  Playing state(120000, 48000);
  state.position_frames = kMax - 10;
  (void)advance_transport(state, 480);
  EXPECT_EQ(state.position_frames.load(), kMax);
  EXPECT_EQ(position_micro(state), kMax);
  EXPECT_EQ(transport_snapshot(state).position_samples, std::numeric_limits<std::int64_t>::max());
}

// 96000 frames at 48 kHz are 2 s, which at 120 BPM is 4 beats. The snapshot reports them while
// stopped too.
TEST(Transport, SnapshotReportsBeatsSecondsAndFrames) {
  Playing state(120000, 48000);
  state.position_frames = 96000;
  state.playing = false;
  const TransportInfo info = transport_snapshot(state);
  EXPECT_EQ(info.tempo, 120.0);
  EXPECT_EQ(info.position_beats, 4.0);
  EXPECT_EQ(info.position_seconds, 2.0);
  EXPECT_EQ(info.position_samples, 96000);
  EXPECT_FALSE(info.playing);
}

// No value gives the 120 BPM default and 90.5 BPM gives 90500. Negative and NaN inputs give 0; a
// value too large for the cell gives kMax.
TEST(Transport, TempoCellFromBpm) {
  EXPECT_EQ(tempo_milli_from_bpm(std::nullopt), 120000u);
  EXPECT_EQ(tempo_milli_from_bpm(90.5), 90500u);
  EXPECT_EQ(tempo_milli_from_bpm(-3.0), 0u);
  EXPECT_EQ(tempo_milli_from_bpm(std::nan("")), 0u);
  EXPECT_EQ(tempo_milli_from_bpm(1e300), kMax);
}

}  // namespace
}  // namespace kovra::standalone
