// ctest-labels: unit asan
#include "kovra-standalone/src/audio/chunked_process.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "kovra-standalone/src/audio/scratch_buffers.hpp"
#include "tests/support/test_plugin.hpp"

namespace kovra::standalone {
namespace {

using test::kAccurateParam;
using test::kPlainParam;
using test::TestPlugin;

// A playing transport at `beat`: the block's own transport sits at beat 1.0, and each Transport
// event carries a different beat, so a chunk's recorded position shows which transport it was
// handed.
TransportInfo at_beat(double beat) {
  TransportInfo info;
  info.position_beats = beat;
  info.playing = true;
  return info;
}

// One block of `frames` frames over two channels, run through process_in_chunks.
struct ChunkRun {
  // Both input channels hold 0.25 and both outputs start at zero. The pointer vectors are filled
  // only after `inputs` and `outputs` have their final size, so the `data()` pointers stay valid.
  explicit ChunkRun(std::uint32_t frames)
      : inputs(2, std::vector<float>(frames, 0.25f)), outputs(2, std::vector<float>(frames)) {
    for (auto& channel : inputs) input_ptrs.push_back(channel.data());
    for (auto& channel : outputs) output_ptrs.push_back(channel.data());
    // The body runs after every member initialiser, so `scratch` already exists here. The last
    // argument is false, the same flag that empties an aliased input in the BuildAudioBuffer test
    // below.
    block = build_audio_buffer(scratch, input_ptrs, output_ptrs, 2, 2, frames, false);
  }

  // Builds the chunk config from the block's events, transport and parameter infos at 48 kHz, with
  // a shortest chunk of `min_chunk` frames (32 unless given). It runs the block once and returns
  // each chunk the plug-in recorded as a half-open [start, end) pair.
  std::vector<std::pair<std::size_t, std::size_t>> run(std::uint32_t min_chunk = 32) {
    const std::vector<ParamInfo> infos = plugin.params()->param_infos();
    ChunkConfig config{events,  chunk_events, transport, output_events, infos,
                       48000.0, {},           {},        min_chunk,     false};
    process_in_chunks(plugin, *plugin.params(), block, config);
    std::vector<std::pair<std::size_t, std::size_t>> chunks;
    // A chunk at offset 40 with 24 frames becomes {40, 64}.
    for (const auto& c : plugin.chunks) chunks.emplace_back(c.offset, c.offset + c.frames);
    return chunks;
  }

  std::vector<std::vector<float>> inputs, outputs;
  std::vector<const float*> input_ptrs;
  std::vector<float*> output_ptrs;
  ScratchBuffers scratch = new_scratch_buffers();
  AudioBuffer block;
  EventList events{256, 1024};
  EventList chunk_events{256, 1024};
  EventList output_events{256, 1024};
  TransportInfo transport = at_beat(1.0);
  TestPlugin plugin;
};

using Chunks = std::vector<std::pair<std::size_t, std::size_t>>;

// With a 64-frame block and a 32-frame shortest chunk, a cut at 40 is taken even though it leaves
// a 24-frame tail, while a cut at 10 is refused. So the minimum is measured from the previous cut,
// not from the block's end.
TEST(ProcessInChunks, CutsOnlyAtQualifyingEventsAndNeverCloserThanTheShortestChunk) {
  const struct {
    const char* what;
    TimedEvent event;
    Chunks chunks;
  } cases[] = {
      {"transport at 40", {Transport{at_beat(5.0)}, 40, 0}, {{0, 40}, {40, 64}}},
      {"transport at 10, inside the shortest chunk", {Transport{at_beat(5.0)}, 10, 0}, {{0, 64}}},
      {"sample-accurate parameter at 48",
       {ParamChange{kAccurateParam, 3.0}, 48, 0},
       {{0, 48}, {48, 64}}},
      {"other parameter never cuts", {ParamChange{kPlainParam, 3.0}, 48, 0}, {{0, 64}}},
      {"unknown parameter never cuts", {ParamChange{99, 3.0}, 48, 0}, {{0, 64}}},
      {"targeted change without a target cuts",
       {TargetedParamChange{kAccurateParam, -1, 2.0}, 33, 0},
       {{0, 33}, {33, 64}}},
      {"targeted change with a target does not",
       {TargetedParamChange{kAccurateParam, 4, 2.0}, 33, 0},
       {{0, 64}}},
      {"MIDI never cuts", {NoteOn{0, 60, 90}, 50, 0}, {{0, 64}}},
      {"event past the block ends the chunk at the block end",
       {Transport{at_beat(5.0)}, 500, 0},
       {{0, 64}}},
  };
  // Each case gets a fresh run, so chunks the plug-in recorded in one case never leak into the
  // next.
  for (const auto& c : cases) {
    ChunkRun run(64);
    run.events.push(c.event);
    EXPECT_EQ(run.run(), c.chunks) << c.what;
  }
}

// Expected cuts: the transport at 40 and the parameter at 100 (60 frames after 40). The change at
// 5 is only 5 frames in and the notes never cut, so the block splits into 0–40, 40–100 and
// 100–128.
TEST(ProcessInChunks, AppliesChangesBeforeTheirChunkAndRebasesEventOffsets) {
  ChunkRun run(128);
  run.events.push({NoteOn{0, 60, 90}, 0, 1});
  run.events.push({ParamChange{kAccurateParam, 2.0}, 5, 0});  // inside the first chunk
  run.events.push({Transport{at_beat(7.0)}, 40, 0});
  run.events.push({NoteOff{0, 60, 0}, 41, 2});
  run.events.push({ParamChange{kAccurateParam, 4.0}, 100, 0});
  run.events.push({NoteOn{0, 62, 90}, 120, 0});
  EXPECT_EQ(run.run(), (Chunks{{0, 40}, {40, 100}, {100, 128}}));

  const auto& chunks = run.plugin.chunks;
  // The change at offset 5 made no cut, yet the first chunk already sees 2.0: every change that
  // falls inside a chunk is applied before that chunk runs.
  EXPECT_EQ(chunks[0].accurate_param, 2.0);
  EXPECT_EQ(chunks[0].transport.position_beats, 1.0);
  EXPECT_EQ(chunks[1].transport.position_beats, 7.0);
  EXPECT_EQ(chunks[2].transport.position_beats, 7.0);  // the copy stands for later chunks
  EXPECT_EQ(chunks[2].accurate_param, 4.0);
  for (const auto& c : chunks) EXPECT_EQ(c.sample_rate, 48000.0);

  // Each chunk's events with offsets relative to the chunk start; ports kept.
  std::vector<std::pair<std::uint32_t, std::uint8_t>> seen;
  // The cutting events are delivered too, as the first event of the chunk they start. The NoteOff
  // at 41 becomes offset 1 in the chunk that starts at 40, and the NoteOn at 120 becomes 20 in the
  // chunk that starts at 100.
  for (const auto& e : run.plugin.events) seen.emplace_back(e.offset, e.port);
  EXPECT_EQ(chunks[0].event_count, 2u);
  EXPECT_EQ(chunks[1].event_count, 2u);
  EXPECT_EQ(chunks[2].event_count, 2u);
  EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, std::uint8_t>>{
                      {0, 1}, {5, 0}, {0, 0}, {1, 2}, {0, 0}, {20, 0}}));
}

// The transport at 40 splits the block in two, and the plug-in emits one event at chunk offset 3
// in each chunk; adding back each chunk's start gives 3 and 40 + 3 = 43.
TEST(ProcessInChunks, OutputEventsAreRebasedToTheBlockWithSaturation) {
  ChunkRun run(64);
  run.events.push({Transport{at_beat(2.0)}, 40, 0});
  run.plugin.emit_at = 3;
  run.run();
  ASSERT_EQ(run.output_events.events.size(), 2u);
  EXPECT_EQ(run.output_events.events[0].offset, 3u);
  EXPECT_EQ(run.output_events.events[1].offset, 43u);

  // Here the second chunk starts at 100, and 0xFFFFFFF0 + 100 does not fit in 32 bits, so the
  // rebased offset is clamped to 0xFFFFFFFF rather than wrapping round to a small value.
  ChunkRun late(200);
  late.events.push({Transport{at_beat(2.0)}, 100, 0});
  late.plugin.emit_at = 0xFFFFFFF0u;
  late.run();
  ASSERT_EQ(late.output_events.events.size(), 2u);
  EXPECT_EQ(late.output_events.events[1].offset, 0xFFFFFFFFu);
}

// With zero frames no chunk runs, and the change at offset 0 is not applied either, because
// changes reach the plug-in only alongside a chunk.
TEST(ProcessInChunks, AnEmptyBlockCallsNothing) {
  ChunkRun run(0);
  run.events.push({ParamChange{kAccurateParam, 2.0}, 0, 0});
  EXPECT_TRUE(run.run().empty());
  EXPECT_EQ(run.plugin.test_params().accurate.load(), 0.0);
}

TEST(ProcessInChunks, ChunksSeeTheirSliceOfTheBlockChannels) {
  ChunkRun run(64);
  run.events.push({Transport{at_beat(2.0)}, 40, 0});
  run.run();
  // The plug-in wrote input + (channel + 1) / 8 over both chunks, so the whole block is covered.
  for (std::size_t j = 0; j < 2; ++j) {
    // Expected 0.375 on the left and 0.5 on the right; a frame that neither chunk covered would
    // still read 0.
    for (float v : run.outputs[j]) EXPECT_EQ(v, 0.25f + static_cast<float>(j + 1) / 8.0f);
  }
}

// Input 0 spans [0, 16) of `shared` and output 0 spans [8, 24), so they overlap; that is the one
// aliased input counted. The null input and the null output each come back as 16 zeros, and input
// 1 is passed through by pointer.
TEST(BuildAudioBuffer, AbsentChannelsGetZerosAndAliasedInputsPrivateCopies) {
  // The output overlaps input 0 and stays inside its own array: a range running past the end
  // could meet whatever the heap put next (input 1 under wine's heap).
  std::vector<float> shared(24, 0.5f), in1(16, 0.75f), out1(16);
  const std::array<const float*, 3> inputs{shared.data(), in1.data(), nullptr};
  const std::array<float*, 2> outputs{shared.data() + 8, nullptr};  // overlaps input 0

  // Without dropping, the aliased input gets a private copy of its 0.5 samples at a different
  // address; with dropping, it is left empty.
  for (const bool drop : {false, true}) {
    ScratchBuffers scratch = new_scratch_buffers();
    const AudioBuffer buffer = build_audio_buffer(scratch, inputs, outputs, 3, 2, 16, drop);
    EXPECT_EQ(buffer.aliased_inputs, 1u);
    EXPECT_EQ(buffer.frames, 16u);
    ASSERT_EQ(buffer.num_inputs(), 3u);
    ASSERT_EQ(buffer.num_outputs(), 2u);
    if (drop) {
      EXPECT_TRUE(buffer.inputs[0].empty());
    } else {
      EXPECT_NE(buffer.inputs[0].data(), shared.data());
      EXPECT_EQ(std::vector<float>(buffer.inputs[0].begin(), buffer.inputs[0].end()),
                std::vector<float>(16, 0.5f));
    }
    EXPECT_EQ(buffer.inputs[1].data(), in1.data());
    EXPECT_EQ(std::vector<float>(buffer.inputs[2].begin(), buffer.inputs[2].end()),
              std::vector<float>(16, 0.0f));
    EXPECT_EQ(buffer.outputs[0].data(), shared.data() + 8);
    EXPECT_EQ(std::vector<float>(buffer.outputs[1].begin(), buffer.outputs[1].end()),
              std::vector<float>(16, 0.0f));
  }
}

// [0, 16) and [16, 32) meet at one address without sharing a sample, so ranges are compared
// half-open and the input keeps its own pointer.
TEST(BuildAudioBuffer, NeighbouringButSeparateRangesAreNotAliased) {
  std::vector<float> storage(32, 0.0f);
  const std::array<const float*, 1> inputs{storage.data()};
  const std::array<float*, 1> outputs{storage.data() + 16};
  ScratchBuffers scratch = new_scratch_buffers();
  const AudioBuffer buffer = build_audio_buffer(scratch, inputs, outputs, 1, 1, 16, false);
  EXPECT_EQ(buffer.aliased_inputs, 0u);
  EXPECT_EQ(buffer.inputs[0].data(), storage.data());
}

}  // namespace
}  // namespace kovra::standalone
