// ctest-labels: unit asan
#include "src/export/wav.hpp"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <cmath>
#include <filesystem>
#include <limits>
#include <numbers>
#include <vector>

#if !defined(_WIN32)
#include "tests/support/file_access.hpp"
#endif
#include "tests/support/riff_builder.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/test_clips.hpp"
#include "tests/support/wav_files.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::ramp_clip;
using testing::TempFolder;

// Writes the samples as a file of the given format and returns its path.
fs::path write_wav(const TempFolder& folder, const std::string& name, const WavFormat& format,
                   const std::vector<float>& samples) {
  // Writes into memory first. A failed write is recorded without stopping, so the file is created
  // anyway.
  VectorSink sink;
  EXPECT_TRUE(write_wav_in_source_format(sink, samples, format).ok());
  const auto& b = sink.bytes();
  return folder.write(name, std::string(reinterpret_cast<const char*>(b.data()), b.size()));
}

// Counts only the direct entries of the folder that end in ".tmp". An overwrite must leave none
// behind whether it succeeds or is refused.
std::size_t count_temp_files(const fs::path& dir) {
  std::size_t count = 0;
  for (const auto& e : fs::directory_iterator(dir)) count += e.path().extension() == ".tmp";
  return count;
}

// 16384 → 0.5, -32768 → -1.0 and 32767 → 32767/32768, so reading divides by 32768 for both signs.
TEST(WavClip, ReadsIntegerSamplesDividedByHalfTheirRange) {
  TempFolder folder;
  VectorSink sink;
  auto writer = WavWriter::create(sink, {1, 44100, 16, WavSampleFormat::Int}, 3);
  ASSERT_TRUE(writer->write_int(std::vector<std::int32_t>{16384, -32768, 32767}).ok());
  ASSERT_TRUE(writer->finish().ok());
  const auto path = folder.write(
      "a.wav",
      std::string(reinterpret_cast<const char*>(sink.bytes().data()), sink.bytes().size()));
  const auto clip = read_wav_clip(path, 0);
  ASSERT_TRUE(clip.ok()) << clip.error();
  // A rate of 0 keeps the file's rate. source_start and source_end then span the whole file, 0 to
  // 3 frames.
  EXPECT_EQ(clip->samples, (std::vector<float>{0.5f, -1.0f, 32767.0f / 32768.0f}));
  EXPECT_EQ(clip->channels, 1u);
  EXPECT_EQ(clip->frames, 3u);
  EXPECT_EQ(clip->sample_rate, 44100u);
  EXPECT_EQ(clip->source_start, 0u);
  EXPECT_EQ(clip->source_end, 3u);
}

// Only mono or stereo files with a rate from 1000 to 768000 Hz, and at least one whole frame,
// become clips. Each refusal has its own exact message.
TEST(WavClip, RefusesFilesThatAreNoMonoOrStereoClip) {
  TempFolder folder;
  struct Case {
    WavFormat format;
    std::vector<float> samples;
    std::string error;
  };
  const Case cases[] = {
      {{3, 48000, 16, WavSampleFormat::Int},
       {0, 0, 0},
       "preview requires a mono or stereo WAV with a valid sample rate"},
      {{1, 0, 16, WavSampleFormat::Int},
       {0},
       "preview requires a mono or stereo WAV with a valid sample rate"},
      {{1, 4'000'000, 16, WavSampleFormat::Int},
       {0},
       "WAV sample rate of 4000000 Hz is out of range (1000 to 768000 Hz)"},
      // A few kilobytes at 1 Hz would resample to a clip of gigabytes.
      {{1, 1, 16, WavSampleFormat::Int},
       std::vector<float>(2800, 0.1f),
       "WAV sample rate of 1 Hz is out of range (1000 to 768000 Hz)"},
      {{1, 999, 16, WavSampleFormat::Int},
       {0},
       "WAV sample rate of 999 Hz is out of range (1000 to 768000 Hz)"},
      {{2, 48000, 16, WavSampleFormat::Int}, {}, "WAV contains no complete audio frames"},
      {{2, 48000, 16, WavSampleFormat::Int},
       {0.1f, 0.2f, 0.3f},
       "WAV contains no complete audio frames"},
  };
  for (const auto& c : cases) {
    const auto path = write_wav(folder, "c.wav", c.format, c.samples);
    const auto clip = read_wav_clip(path, 48000);
    ASSERT_FALSE(clip.ok()) << c.error;
    EXPECT_EQ(clip.error(), c.error);
  }
  // One frame at the lowest accepted rate, 1000 Hz, read at 48000 Hz gives 1 × 48000 / 1000 = 48
  // frames.
  const auto lowest = write_wav(folder, "c.wav", {1, 1000, 16, WavSampleFormat::Int}, {0.5f});
  EXPECT_EQ(read_wav_clip(lowest, 48000).value().frames, 48u);
  EXPECT_FALSE(read_wav_clip(folder / "missing.wav", 48000).ok());
  fs::create_directory(folder / "dir.wav");
  // A directory named like a WAV is refused before any attempt to parse it.
  EXPECT_EQ(read_wav_clip(folder / "dir.wav", 48000).error(), "not a regular file");
}

// A file whose header already shows that it cannot become a clip at the host's rate (12 MB of
// 1 kHz mono would be 288 million samples at 48 kHz) is refused before a sample is read: the
// read stops at its first progress report otherwise.
TEST(WavClip, AFileTooLargeAtTheHostsRateIsRefusedFromItsHeader) {
  TempFolder folder;
  constexpr std::uint32_t kDataBytes = 12'000'000;
  testing::RiffBuilder riff;
  riff.pcm_fmt(1, 1, 1000, 16, 2).id("data").u32(kDataBytes);
  const fs::path path = folder.write(
      "long.wav", std::string(reinterpret_cast<const char*>(riff.bytes.data()), riff.bytes.size()));
  // Extends the file to the length its data chunk announces, so the header is otherwise valid and
  // only the resampled size can refuse it.
  fs::resize_file(path, riff.bytes.size() + kDataBytes);  // sparse: nothing is stored
  int reports = 0;
  // The sink cancels at its first report. A count of 0 after the first read shows the refusal came
  // from the header alone.
  const ProgressSink stop = [&](double) {
    ++reports;
    return false;
  };
  const auto clip = read_wav_clip(path, 48000, nullptr, ProgressSpan(&stop));
  ASSERT_FALSE(clip.ok());
  EXPECT_EQ(clip.error().rfind("preview WAV is too large to resample", 0), 0u) << clip.error();
  EXPECT_EQ(reports, 0);
  // At 1000 Hz no resampling is needed, so reading starts and the first progress report cancels
  // it.
  EXPECT_EQ(read_wav_clip(path, 1000, nullptr, ProgressSpan(&stop)).error(), kWorkCancelled)
      << "at its own rate the file is read";
}

// NaN and infinite float samples, which no edit, measurement or player takes, are read as silence
// and counted; finite ones stay as they were.
TEST(WavClip, NonFiniteFloatSamplesAreReadAsSilenceAndCounted) {
  TempFolder folder;
  // Four stereo frames give 8 samples, matching the eight values set below.
  ClipBuffer clip = ramp_clip(4, 2);
  const float inf = std::numeric_limits<float>::infinity();
  clip.samples = {0.5f, std::numeric_limits<float>::quiet_NaN(), inf, -0.25f, -inf, 1.5f,
                  0.0f, -std::numeric_limits<float>::quiet_NaN()};
  VectorSink sink;
  ASSERT_TRUE(write_float_wav(sink, clip).ok());
  const auto& b = sink.bytes();
  const fs::path path =
      folder.write("nan.wav", std::string(reinterpret_cast<const char*>(b.data()), b.size()));
  WavReadNotes notes;
  const auto read = read_wav_clip(path, 48000, &notes);
  ASSERT_TRUE(read.ok()) << read.error();
  // 1.5 stays as it is: reading replaces only non-finite values, it does not clamp finite ones.
  EXPECT_EQ(read->samples, (std::vector<float>{0.5f, 0.0f, 0.0f, -0.25f, 0.0f, 1.5f, 0.0f, 0.0f}));
  EXPECT_EQ(notes.non_finite_samples, 4u);
  WavReadNotes resampled;
  ASSERT_TRUE(read_wav_clip(path, 44100, &resampled).ok());
  // The count comes from the samples in the file, so resampling to 44100 Hz neither hides nor adds
  // any.
  EXPECT_EQ(resampled.non_finite_samples, 4u) << "counted in the file, before resampling";
}

// Integer writing maps 1.0 and 2.0 to the top code 2^(bits-1) − 1 and -1.0 to the bottom code.
// ±0.5 map to exactly half, and NaN and -inf become 0 rather than a clamped extreme.
TEST(WavClip, SourceFormatWritingRoundsScalesAndClamps) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> in = {1.0f, -1.0f, 0.5f, nan, 2.0f, -inf, -0.5f, 0.0f};
  struct Case {
    unsigned bits;
    std::vector<double> expected;  // what reading gives back, times 2^(bits-1)
  };
  for (const Case& c : {Case{16, {32767, -32768, 16384, 0, 32767, 0, -16384, 0}},
                        Case{8, {127, -128, 64, 0, 127, 0, -64, 0}},
                        Case{24, {8388607, -8388608, 4194304, 0, 8388607, 0, -4194304, 0}},
                        Case{12, {2047, -2048, 1024, 0, 2047, 0, -1024, 0}},
                        Case{20, {524287, -524288, 262144, 0, 524287, 0, -262144, 0}}}) {
    VectorSink sink;
    ASSERT_TRUE(write_wav_in_source_format(
                    sink, in, {1, 48000, static_cast<std::uint16_t>(c.bits), WavSampleFormat::Int})
                    .ok());
    MemorySource source(sink.bytes());
    auto layout = parse_wav(source);
    ASSERT_TRUE(layout.ok());
    auto samples = decode_wav_samples(source, layout.value(), 100);
    ASSERT_TRUE(samples.ok());
    for (std::size_t i = 0; i < in.size(); ++i) {
      // ldexp multiplies the decoded float by 2^(bits-1). This turns it back into the integer code
      // so it can be compared exactly, e.g. 0.5 × 32768 = 16384.
      EXPECT_EQ(std::ldexp(static_cast<double>((*samples)[i]), static_cast<int>(c.bits) - 1),
                c.expected[i])
          << c.bits << " bits, sample " << i;
    }
  }
  VectorSink floats;
  ASSERT_TRUE(write_wav_in_source_format(floats, in, {1, 48000, 32, WavSampleFormat::Float}).ok());
  MemorySource source(floats.bytes());
  auto layout = parse_wav(source);
  auto samples = decode_wav_samples(source, layout.value(), 100);
  // The float path also turns NaN and -inf into 0, but keeps 2.0 unclamped.
  EXPECT_EQ(*samples, (std::vector<float>{1.0f, -1.0f, 0.5f, 0.0f, 2.0f, 0.0f, -0.5f, 0.0f}));

  VectorSink refused;
  EXPECT_FALSE(write_wav_in_source_format(refused, in, {1, 48000, 33, WavSampleFormat::Int}).ok());
  // 24 valid bits cannot fit a 2-byte container. Like the 33-bit depth, this is refused before
  // anything is written.
  EXPECT_FALSE(
      write_wav_in_source_format(refused, in, {1, 48000, 24, WavSampleFormat::Int}, 2).ok());
  EXPECT_TRUE(refused.bytes().empty());
}

TEST(WavClip, FloatExportsKeepEverySampleBitForBit) {
  auto clip = ramp_clip(5, 2, 96000);
  // The smallest denormal must survive the round trip, so the float path must not flush denormals
  // to zero.
  clip.samples[3] = std::numeric_limits<float>::denorm_min();
  VectorSink sink;
  ASSERT_TRUE(write_float_wav(sink, clip).ok());
  // 5 stereo frames are 10 floats, or 40 data bytes, after the 68-byte float header.
  EXPECT_EQ(sink.bytes().size(), 68u + 40u);
  MemorySource source(sink.bytes());
  auto layout = parse_wav(source);
  ASSERT_TRUE(layout.ok());
  EXPECT_EQ(layout->format, (WavFormat{2, 96000, 32, WavSampleFormat::Float}));
  EXPECT_EQ(decode_wav_samples(source, layout.value(), 100).value(), clip.samples);

  auto ragged = ramp_clip(5, 2, 96000);
  // Nine samples are not a whole number of stereo frames, so the export is refused.
  ragged.samples.pop_back();
  VectorSink unused;
  EXPECT_FALSE(write_float_wav(unused, ragged).ok());
}

TEST(WavOverwrite, ReplacesTheSourceInItsOwnFormatAndRate) {
  TempFolder folder;
  // The upper-case ".WAV" shows that the extension check accepts either case. 441 frames at 44.1
  // kHz last 10 ms, as do the 480 frames at 48 kHz below.
  const auto source = write_wav(folder, "take.WAV", {2, 44100, 24, WavSampleFormat::Int},
                                std::vector<float>(2 * 441, 0.25f));
  // As long as the source reads at 48 kHz: written back as long as the source.
  ClipBuffer clip = ramp_clip(480, 2, 48000);
  for (float& s : clip.samples) s = 0.5f;
  // The clip is at 48 kHz and is written back at the source's 44.1 kHz, 24-bit stereo, not at the
  // clip's rate.
  ASSERT_TRUE(overwrite_original_wav(source, clip).ok());

  {
    // Closed before the next overwrite: Windows replaces no file that is open.
    FileSource file = FileSource::open(source).value();
    auto layout = parse_wav(file);
    ASSERT_TRUE(layout.ok());
    EXPECT_EQ(layout->format, (WavFormat{2, 44100, 24, WavSampleFormat::Int}));
    EXPECT_EQ(layout->sample_count(), 441u * 2);
  }
  EXPECT_EQ(count_temp_files(folder.path()), 0u);
  const auto back = read_wav_clip(source, 44100);
  ASSERT_TRUE(back.ok());
  for (const float s : back->samples) ASSERT_NEAR(s, 0.5f, 1e-4f);

  // An edited length goes to the nearest length at the source's rate.
  const auto edited = overwrite_original_wav(source, ramp_clip(1000, 2, 48000));
  ASSERT_TRUE(edited.ok()) << edited.error();
  // 1000 frames at 48 kHz become 1000 × 44100 / 48000 = 918.75 frames at the source's rate,
  // rounded to the nearest, 919.
  EXPECT_EQ(read_wav_clip(source, 0).value().frames, 919u);
}

// A file is read at the host's rate and, unedited, written back over itself: it must come back as
// it was, with its format, its length and its sound.
TEST(WavOverwrite, AnUneditedFileWrittenBackIsTheFileItWas) {
  struct Case {
    const char* what;
    double hz;
    WavFormat format;
    std::size_t frames;
    std::uint32_t host_rate;
  };
  const Case cases[] = {
      {"15 kHz, 16-bit at 44.1 kHz", 15000, {1, 44100, 16, WavSampleFormat::Int}, 44100, 48000},
      {"1 kHz, 16-bit at 44.1 kHz", 1000, {1, 44100, 16, WavSampleFormat::Int}, 44100, 48000},
      {"1 kHz, float stereo at 44.1 kHz",
       1000,
       {2, 44100, 32, WavSampleFormat::Float},
       22050,
       48000},
      // 48001 frames at 96 kHz read at 48 kHz: 24000.5 rounds up, and back that is 48002.
      {"1 kHz, 24-bit at 96 kHz, odd length",
       1000,
       {2, 96000, 24, WavSampleFormat::Int},
       48001,
       48000},
      {"2 kHz, 24-bit at 22.05 kHz, short", 2000, {1, 22050, 24, WavSampleFormat::Int}, 7, 48000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    std::vector<float> tone(c.frames * c.format.channels);
    for (std::size_t i = 0; i < tone.size(); ++i) {
      // Time comes from the frame index, so both channels of a frame share one t. The second
      // channel is shifted by 0.5 radians so the two channels differ.
      const double t =
          static_cast<double>(i / c.format.channels) / static_cast<double>(c.format.sample_rate);
      tone[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * c.hz * t +
                                                  (i % c.format.channels == 1 ? 0.5 : 0.0)));
    }
    const auto source = write_wav(folder, "tone.wav", c.format, tone);
    const auto original = read_wav_clip(source, 0).value();
    const auto imported = read_wav_clip(source, c.host_rate);
    ASSERT_TRUE(imported.ok()) << imported.error();
    ASSERT_TRUE(overwrite_original_wav(source, *imported).ok());

    EXPECT_EQ(testing::wav_format_of(source), c.format);
    const auto back = read_wav_clip(source, 0).value();
    ASSERT_EQ(back.frames, c.frames);
    double energy = 0, back_energy = 0, error = 0;
    for (std::size_t i = 0; i < tone.size(); ++i) {
      const double x = original.samples[i], y = back.samples[i];
      energy += x * x;
      back_energy += y * y;
      error += (y - x) * (y - x);
    }
    // Every case must keep its level within 0.1 dB.
    EXPECT_NEAR(10 * std::log10(back_energy / energy), 0.0, 0.1);
    // The error-to-signal bound below -80 dB applies only to tones below 10 kHz with more than 100
    // frames. The 15 kHz tone and the 7-frame clip are checked for level only.
    if (c.hz < 10000 && c.frames > 100) {
      EXPECT_LT(10 * std::log10(error / energy), -80.0);
    }
  }
}

// At the host's rate, read and write must not resample. The samples come back bit for bit and the
// file keeps its size.
TEST(WavOverwrite, AFileAtTheHostsRateIsNotResampled) {
  TempFolder folder;
  std::vector<float> samples(2 * 1000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = i % 7 == 0 ? 0.99f : -0.3f;
  const auto source =
      write_wav(folder, "take.wav", {2, 48000, 32, WavSampleFormat::Float}, samples);
  const auto before = fs::file_size(source);
  const auto clip = read_wav_clip(source, 48000);
  ASSERT_TRUE(clip.ok());
  EXPECT_EQ(clip->samples, samples);
  ASSERT_TRUE(overwrite_original_wav(source, *clip).ok());
  EXPECT_EQ(fs::file_size(source), before);
  EXPECT_EQ(read_wav_clip(source, 0).value().samples, samples);
}

TEST(WavOverwrite, KeepsTheContainerAndValidBitsOfTheSource) {
  using testing::RiffBuilder;
  struct Case {
    const char* what;
    RiffBuilder header;
    unsigned channels;
    std::uint16_t bits, container_bytes;
  };
  const Case cases[] = {
      {"24 bits in 32", RiffBuilder().extensible_fmt(2, 32, 24, 1), 2, 24, 4},
      {"12 bits in 16", RiffBuilder().pcm_fmt(1, 1, 48000, 12, 2), 1, 12, 2},
      {"20 bits in 24", RiffBuilder().extensible_fmt(1, 24, 20, 1), 1, 20, 3},
      {"16 bits in 32", RiffBuilder().extensible_fmt(2, 32, 16, 1), 2, 16, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    RiffBuilder file = c.header;
    // Four frames of silence in the source's container size. They are replaced by the three-frame
    // clip below, which is at the same 48 kHz.
    file.data(std::vector<std::byte>(4u * c.channels * c.container_bytes));
    const auto source = folder.write(
        "take.wav",
        std::string(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()));
    auto clip = ramp_clip(3, c.channels, 48000);
    clip.samples[0] = 0.3f;  // lands between two steps of the source's depth
    ASSERT_TRUE(overwrite_original_wav(source, clip).ok());

    FileSource file_after = FileSource::open(source).value();
    const auto layout = parse_wav(file_after);
    ASSERT_TRUE(layout.ok()) << layout.error();
    EXPECT_EQ(layout->format, (WavFormat{static_cast<std::uint16_t>(c.channels), 48000, c.bits,
                                         WavSampleFormat::Int}));
    EXPECT_EQ(layout->container_bytes, c.container_bytes);
    EXPECT_EQ(layout->sample_count(), 3u * c.channels);
    // Samples keep the source's precision, left-justified in their containers.
    const auto back = read_wav_clip(source, 48000).value();
    const double full_scale = std::ldexp(1.0, c.bits - 1);
    // The expected value rounds 0.3 to a step of the source's valid bits, not of its container.
    // This shows the written samples carry only the source's precision.
    EXPECT_EQ(back.samples[0],
              static_cast<float>(std::round(double{0.3f} * (full_scale - 1)) / full_scale));
  }
}

// Windows has no permission bits; the replacement takes the folder's access rules.
#if !defined(_WIN32)
TEST(WavOverwrite, TheReplacementKeepsTheSourcesModeAndOwner) {
  TempFolder folder;
  // With umask 022, a newly created file would get mode 0644. Mode 0600 after the overwrite
  // therefore shows it was copied from the source, not defaulted.
  const mode_t old_mask = ::umask(022);
  const auto source = write_wav(folder, "take.wav", {1, 48000, 16, WavSampleFormat::Int}, {0.5f});
  const testing::FileAccess before = testing::set_access(source, 0600);
  ASSERT_EQ(before.mode, 0600u);
  const auto written = overwrite_original_wav(source, ramp_clip(4, 1, 48000));
  ::umask(old_mask);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(testing::access_of(source), before);
  EXPECT_EQ(read_wav_clip(source, 48000).value().frames, 4u);
}
#endif

// Every refusal must leave the source unchanged in size and leave no temporary file.
TEST(WavOverwrite, RefusesWithoutTouchingTheSource) {
  TempFolder folder;
  const auto mono = write_wav(folder, "mono.wav", {1, 48000, 16, WavSampleFormat::Int}, {0.5f});
  const auto before = fs::file_size(mono);
  struct Case {
    fs::path path;
    std::string error;
  };
  std::error_code no_links;
  fs::create_symlink(mono, folder / "link.wav", no_links);
  fs::create_directory(folder / "dir.wav");
  folder.write("text.txt", "hello");
  folder.write("fake.wav", "hello");
  // The mono source with a stereo clip fails on channel count. ".wav" is a name with no extension,
  // so it is not taken as a WAV. fake.wav has the extension, but its 5 bytes fail in the parser.
  std::vector<Case> cases = {
      {mono, "edited audio no longer matches the source channel count"},
      {folder / "dir.wav", "source is not a regular file"},
      {folder / "text.txt", "source is not a WAV file"},
      {folder / ".wav", "source is not a WAV file"},
      {folder / "fake.wav", "not a WAV file (too short)"},
  };
  // Symbolic links need a privilege on Windows (and wine has none).
  if (!no_links) cases.push_back({folder / "link.wav", "source is not a regular file"});
  const auto stereo = ramp_clip(4, 2, 48000);
  for (const auto& c : cases) {
    const auto st = overwrite_original_wav(c.path, stereo);
    ASSERT_FALSE(st.ok()) << c.path;
    EXPECT_EQ(st.error(), c.error) << c.path;
  }
  EXPECT_EQ(fs::file_size(mono), before);
  EXPECT_EQ(count_temp_files(folder.path()), 0u);
}

}  // namespace
}  // namespace quorvane
