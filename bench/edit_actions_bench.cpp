// The editor's LUFS-I button and undo/redo on a 10-minute stereo clip, each with everything the
// click does: the history entry, the edit, the push and the rebuilt waveform tables.
#include <benchmark/benchmark.h>

#include "bench/music_clip.hpp"
#include "src/ui/actions/edit_actions.hpp"
#include "src/ui/actions/undo_redo.hpp"

namespace {

using namespace quorvane;

EditorState state_with_ten_minute_clip() {
  EditorState state;
  install_clip(state, bench::ten_minutes_of_music_like_audio());
  return state;
}

void BM_LufsNormalizeActionTenMinutesStereo(benchmark::State& bench_state) {
  EditorState state = state_with_ten_minute_clip();
  for (auto _ : bench_state) {
    action_normalize(state, nullptr, NormalizeBy::Loudness, EditKind::LufsNormalization, "LUFS-I",
                     -23.0f);
    if (state.status_is_error) bench_state.SkipWithError(state.status.c_str());
  }
  bench_state.counters["x_realtime"] =
      benchmark::Counter(bench::kClipSeconds * static_cast<double>(bench_state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LufsNormalizeActionTenMinutesStereo)->Unit(benchmark::kMillisecond)->UseRealTime();

// One undo and one redo of a whole-clip gain per iteration.
void BM_UndoRedoTenMinutesStereo(benchmark::State& bench_state) {
  EditorState state = state_with_ten_minute_clip();
  state.gain_db = -3.0f;
  action_gain(state, nullptr);
  for (auto _ : bench_state) {
    undo_action(state, nullptr);
    redo_action(state, nullptr);
    if (state.status != "redid gain") bench_state.SkipWithError(state.status.c_str());
  }
}
BENCHMARK(BM_UndoRedoTenMinutesStereo)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
