// Exporting a 10-minute stereo clip as a 32-bit float WAV file, against copying the same number
// of bytes into a file the same way (8 KiB writes, fsync, rename into place). The difference is
// the cost of the WAV encoding itself. Also the rate conversion that reading a 10-minute 44.1 kHz
// file on a 48 kHz device, or writing it back, adds.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "src/export/folder.hpp"
#include "src/export/resample.hpp"

namespace {

namespace fs = std::filesystem;
// Ten minutes at 48 kHz is 28,800,000 frames.
constexpr std::size_t kFrames = 600u * 48000u;
// 68 bytes plus 2 channels of 4-byte floats per frame, which comes to 230,400,068 bytes.
constexpr std::size_t kFileBytes = 68 + kFrames * 2 * 4;

fs::path bench_folder() {
  // mkdtemp replaces the trailing XXXXXX in place, so the pattern needs a writable buffer. Without
  // a folder the benchmarks cannot run, so a failure aborts.
  std::string pattern = (fs::temp_directory_path() / "qr-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

quorvane::ClipBuffer sawtooth_clip(std::size_t frames, std::uint32_t rate) {
  quorvane::ClipBuffer clip;
  clip.channels = 2;
  clip.frames = frames;
  clip.sample_rate = rate;
  clip.source_end = frames;
  clip.samples.resize(frames * 2);
  for (std::size_t i = 0; i < clip.samples.size(); ++i) {
    // The samples are interleaved, and the ramp runs over 2000 of them: i = 0 gives -1.0, i = 1000
    // gives 0.0 and i = 1999 gives 0.999, after which it repeats.
    clip.samples[i] = static_cast<float>(i % 2000) / 1000.0f - 1.0f;
  }
  return clip;
}

void BM_ExportTenMinuteStereoClip(benchmark::State& state) {
  const fs::path folder = bench_folder();
  const quorvane::ClipBuffer clip = sawtooth_clip(kFrames, 48000);
  for (auto _ : state) {
    const auto path = quorvane::write_unique_export(folder, clip);
    if (!path) state.SkipWithError(path.error().c_str());
    // The file is deleted with the timer paused, so only the writing is measured and the folder
    // never holds more than one export.
    state.PauseTiming();
    if (path) fs::remove(path.value());
    state.ResumeTiming();
  }
  // Both file benchmarks count the same byte total, so their rates can be compared directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
  fs::remove_all(folder);
}

void BM_CopySameByteCount(benchmark::State& state) {
  const fs::path folder = bench_folder();
  const std::vector<char> bytes(kFileBytes, 'x');
  constexpr std::size_t kChunk = 8192;
  for (auto _ : state) {
    const fs::path temp = folder / "copy.tmp";
    // O_EXCL needs copy.tmp to be absent, which holds because every iteration renames it away.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
      // The last chunk is shorter: 230,400,068 bytes is 28,125 full 8 KiB chunks and then 68
      // bytes.
      const std::size_t n = std::min(kChunk, bytes.size() - at);
      if (::write(fd, bytes.data() + at, n) != static_cast<ssize_t>(n)) {
        state.SkipWithError("write failed");
      }
    }
    ::fsync(fd);
    ::close(fd);
    std::rename(temp.c_str(), (folder / "copy.wav").c_str());
    state.PauseTiming();
    fs::remove(folder / "copy.wav");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
  fs::remove_all(folder);
}

void BM_ResampleTenMinuteStereoFileTo48k(benchmark::State& state) {
  constexpr std::size_t kFileFrames = 600u * 44100u;
  const quorvane::ClipBuffer clip = sawtooth_clip(kFileFrames, 44100);
  for (auto _ : state) {
    auto out = quorvane::resample_clip_to(clip, 48000, 600u * 48000u);
    if (!out) state.SkipWithError(out.error().c_str());
    benchmark::DoNotOptimize(out);
  }
  // Counts input samples, frames times two channels.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFileFrames * 2));
}

// Each iteration moves about 230 MB through the disk, so a few fixed iterations are enough, and
// wall time includes the fsync wait.
BENCHMARK(BM_ExportTenMinuteStereoClip)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_CopySameByteCount)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ResampleTenMinuteStereoFileTo48k)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
