// ctest-labels: unit asan
// Random and mutated WAV files against the reader. Under AddressSanitizer any read out of
// bounds fails the run, and so does any single allocation above 64 MiB (the files here are a
// few KiB, so only a header trusted too far could ask for that).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "src/export/wav.hpp"
#include "tests/support/temp_folder.hpp"

#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() {
  return "max_allocation_size_mb=64:allocator_may_return_null=0";
}
#endif

namespace quorvane {
namespace {

using Bytes = std::vector<std::byte>;
constexpr int kCases = 100'000;
constexpr int kThroughFilesEvery = 50;

Bytes write_seed(const WavFormat& format, std::size_t count, std::mt19937& rng) {
  VectorSink sink;
  std::uniform_real_distribution<float> sample(-1.2f, 1.2f);
  std::vector<float> samples(count);
  for (float& s : samples) s = sample(rng);
  EXPECT_TRUE(write_wav_in_source_format(sink, samples, format).ok());
  return sink.bytes();
}

// Well-formed files of every format the reader accepts, plus foreign chunks around them.
std::vector<Bytes> seeds(std::mt19937& rng) {
  std::vector<Bytes> out;
  for (const std::uint16_t channels : {std::uint16_t{1}, std::uint16_t{2}, std::uint16_t{3}}) {
    for (const std::uint16_t bits :
         {std::uint16_t{8}, std::uint16_t{16}, std::uint16_t{24}, std::uint16_t{32}}) {
      out.push_back(write_seed({channels, 44100, bits, WavSampleFormat::Int}, 3u * channels, rng));
    }
    out.push_back(write_seed({channels, 48000, 32, WavSampleFormat::Float}, 5u * channels, rng));
  }
  Bytes with_list = out[1];
  const Bytes list = {std::byte{'L'}, std::byte{'I'}, std::byte{'S'}, std::byte{'T'},
                      std::byte{3},   std::byte{0},   std::byte{0},   std::byte{0},
                      std::byte{'a'}, std::byte{'b'}, std::byte{'c'}, std::byte{0}};
  with_list.insert(with_list.begin() + 12, list.begin(), list.end());
  out.push_back(with_list);
  return out;
}

void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4 && at + i < b.size(); ++i) {
    b[at + i] = static_cast<std::byte>((v >> (8 * i)) & 0xFF);
  }
}

Bytes mutate(const std::vector<Bytes>& pool, std::mt19937& rng) {
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  Bytes b = pool[pick(pool.size())];
  const int rounds = 1 + static_cast<int>(pick(4));
  for (int r = 0; r < rounds && !b.empty(); ++r) {
    switch (pick(7)) {
      case 0:  // flip bits
        b[pick(b.size())] ^= static_cast<std::byte>(1u << pick(8));
        break;
      case 1: {  // a size or field set to a boundary value
        const std::uint32_t values[] = {0,
                                        1,
                                        2,
                                        3,
                                        7,
                                        0x7FFFFFFF,
                                        0x80000000,
                                        0xFFFFFFFF,
                                        0xFFFFFFFE,
                                        static_cast<std::uint32_t>(b.size()),
                                        static_cast<std::uint32_t>(b.size() + 1)};
        put_u32(b, pick(b.size()), values[pick(std::size(values))]);
        break;
      }
      case 2:  // a header field (chunk sizes, tag, channels, rate, align, bits) set at random
        put_u32(b, std::min<std::size_t>(b.size() - 1, 4 + 2 * pick(30)),
                static_cast<std::uint32_t>(rng()));
        break;
      case 3:  // truncated
        b.resize(pick(b.size() + 1));
        break;
      case 4: {  // a slice duplicated somewhere else
        const std::size_t from = pick(b.size());
        const std::size_t len = std::min(b.size() - from, pick(48) + 1);
        const Bytes slice(b.begin() + static_cast<std::ptrdiff_t>(from),
                          b.begin() + static_cast<std::ptrdiff_t>(from + len));
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(pick(b.size() + 1)), slice.begin(),
                 slice.end());
        break;
      }
      case 5:  // random bytes appended
        for (std::size_t n = pick(64); n > 0; --n) b.push_back(static_cast<std::byte>(rng()));
        break;
      default: {  // random bytes behind a RIFF/WAVE prefix
        Bytes fresh(b.begin(),
                    b.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(12, b.size())));
        for (std::size_t n = pick(200); n > 0; --n) fresh.push_back(static_cast<std::byte>(rng()));
        b = std::move(fresh);
      }
    }
  }
  return b;
}

void check_in_memory(const Bytes& bytes) {
  MemorySource source(bytes);
  const auto layout = parse_wav(source);
  if (!layout) return;
  ASSERT_LE(layout->data_offset + layout->data_bytes, bytes.size());
  ASSERT_GE(layout->container_bytes, 1);
  ASSERT_LE(layout->container_bytes, 4);
  const auto samples = decode_wav_samples(source, layout.value(), kMaxWavClipSamples);
  if (!samples) return;
  ASSERT_EQ(samples->size(), layout->sample_count());
  if (layout->format.sample_format == WavSampleFormat::Int) {
    for (const float s : *samples) ASSERT_TRUE(s >= -1.0f && s <= 1.0f) << s;
  }
}

TEST(WavFuzz, RandomAndMutatedFilesNeverReadOutOfBoundsOrAllocateFromTheHeader) {
  std::mt19937 rng(20240611);
  std::vector<Bytes> pool = seeds(rng);
  const std::size_t seed_count = pool.size();
  testing::TempFolder dir;
  const std::uint32_t rates[] = {0, 8000, 44100, 48000, 192000};
  int accepted = 0;
  for (int i = 0; i < kCases; ++i) {
    const Bytes bytes = mutate(pool, rng);
    check_in_memory(bytes);
    if (HasFatalFailure()) return;
    if (i % kThroughFilesEvery == 0) {
      // A new name each time: truncating a file on ext4 flushes it, which is slow.
      const auto path =
          dir.write("f" + std::to_string(i) + ".wav",
                    std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      const std::uint32_t rate = rates[rng() % std::size(rates)];
      const auto clip = read_wav_clip(path, rate);
      if (clip) {
        ++accepted;
        ASSERT_TRUE(clip_is_consistent(clip.value()));
        ASSERT_LE(clip->samples.size(), max_wav_clip_samples(rate));
      }
      std::filesystem::remove(path);
    }
    // Mutants that still parse become parents too, so damage accumulates in deeper layers.
    if (pool.size() < seed_count + 256 && bytes.size() < 4096) {
      MemorySource source(bytes);
      if (parse_wav(source)) pool.push_back(bytes);
    }
  }
  EXPECT_GT(accepted, 0);  // the mutations do not only produce files refused at the first byte
}

}  // namespace
}  // namespace quorvane
