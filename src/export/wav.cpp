/*
 * Reads, writes and rewrites WAV files for clips. read_wav_clip opens and parses the file, refuses
 * it from the header alone where it can, then decodes up to the cap from max_wav_clip_samples,
 * turns non-finite samples into 0 and hands the clip to the resampler. write_float_wav and
 * write_wav_in_source_format feed samples to a WavWriter in chunks, reporting progress between
 * chunks and stopping when a report returns false. overwrite_original_wav learns the source's
 * format, converts the clip back to the source's rate if needed, writes a StagedFile beside the
 * source, and commits it over the source only once the whole write has succeeded.
 */
#include "src/export/wav.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "platform/files/file_status.hpp"
#include "platform/numeric.hpp"
#include "src/clip_path.hpp"
#include "src/export/resample.hpp"
#include "src/export/staged_file.hpp"
#include "src/params.hpp"

namespace quorvane {
namespace {

// Samples written between two reports of a write's progress.
constexpr std::size_t kProgressStep = std::size_t{1} << 20;

// Both bounds are inclusive. The message names `what`, for example "WAV sample rate of 500 Hz is
// out of range (1000 to 768000 Hz)".
kovra::Status check_rate(std::uint32_t rate, const char* what) {
  if (rate < kMinWavSampleRate || rate > kMaxWavSampleRate) {
    return kovra::Error{std::string(what) + " sample rate of " + std::to_string(rate) +
                        " Hz is out of range (" + std::to_string(kMinWavSampleRate) + " to " +
                        std::to_string(kMaxWavSampleRate) + " Hz)"};
  }
  return {};
}

// The open file goes into the caller's optional so it outlives this call. The layout returned
// holds only offsets into it, and read_wav_clip decodes from that same open file afterwards.
kovra::Result<WavLayout> open_and_parse(const std::filesystem::path& path,
                                        std::optional<FileSource>& file) {
  auto opened = FileSource::open(path);
  if (!opened) return kovra::Error{opened.error()};
  file.emplace(std::move(opened).value());
  return parse_wav(*file);
}

}  // namespace

kovra::Status write_float_wav(ByteSink& writer, const ClipBuffer& clip,
                              const ProgressSpan& progress) {
  WavFormat format;
  // A clip with zero channels is written as one channel, so the frame check below never divides by
  // zero. Counts above 65535 saturate.
  format.channels = kovra::saturate_cast<std::uint16_t>(std::max<std::size_t>(clip.channels, 1));
  format.sample_rate = clip.sample_rate;
  format.bits_per_sample = 32;
  format.sample_format = WavSampleFormat::Float;
  // For example, 5 samples in 2 channels leave half a frame. That clip is refused before any
  // header byte is written.
  if (clip.samples.size() % format.channels != 0) {
    return kovra::Error{"clip samples do not fill whole frames"};
  }
  // The header announces exactly clip.samples.size() samples, and finish fails if fewer reach the
  // writer.
  auto wav = WavWriter::create(writer, format, clip.samples.size());
  if (!wav) return kovra::Error{wav.error()};
  const std::span<const float> samples(clip.samples);
  // With 3,000,000 samples, progress is reported at 0, 1,048,576 and 2,097,152, and the last chunk
  // holds 902,848 samples.
  for (std::size_t first = 0; first < samples.size(); first += kProgressStep) {
    if (!progress.report(first, samples.size())) return kovra::Error{std::string(kWorkCancelled)};
    const std::size_t n = std::min(kProgressStep, samples.size() - first);
    if (auto st = wav->write_float(samples.subspan(first, n)); !st) return st;
  }
  return wav->finish();
}

// The cap is the larger of the two, so a high target rate can raise it above 2^28 samples but a
// low one never lowers it below that.
std::uint64_t max_wav_clip_samples(std::uint32_t target_rate) {
  // Two channels of the longest "Buffer Length".
  const std::uint64_t longest_ring = 2 * std::uint64_t{kBufferLengthSeconds.back()} * target_rate;
  return std::max(kMaxWavClipSamples, longest_ring);
}

kovra::Result<ClipBuffer> read_wav_clip(const std::filesystem::path& path,
                                        std::uint32_t target_rate, WavReadNotes* notes,
                                        const ProgressSpan& progress) {
  std::optional<FileSource> file;
  auto layout = open_and_parse(path, file);
  if (!layout) return kovra::Error{layout.error()};
  const WavFormat& format = layout->format;
  // A zero rate is caught here with a message of its own, before check_rate would report it as out
  // of range.
  if (format.sample_rate == 0 || (format.channels != 1 && format.channels != 2)) {
    return kovra::Error{"preview requires a mono or stereo WAV with a valid sample rate"};
  }
  if (auto st = check_rate(format.sample_rate, "WAV"); !st) return kovra::Error{st.error()};
  // The header tells how long the clip at the target rate would be: a file it cannot become is
  // refused before its samples are read.
  if (auto st = check_resample_size(layout->sample_count() / format.channels, format.channels,
                                    format.sample_rate, target_rate);
      !st) {
    return kovra::Error{st.error()};
  }
  // A target of 0 keeps the file's rate. Without resampling, decoding gets the whole progress
  // span; with resampling, decoding gets the first 40% and the resampler the rest.
  const bool resampling = target_rate != 0 && target_rate != format.sample_rate;

  // The decoder refuses a data chunk holding more samples than this cap before allocating the
  // sample vector.
  auto samples = decode_wav_samples(*file, layout.value(), max_wav_clip_samples(target_rate),
                                    resampling ? progress.part(0.0, 0.4) : progress);
  if (!samples) return kovra::Error{samples.error()};
  // For example, 7 samples in a stereo file end mid-frame, and the file is refused rather than
  // trimmed.
  if (samples->empty() || samples->size() % format.channels != 0) {
    return kovra::Error{"WAV contains no complete audio frames"};
  }
  // A float file may hold NaN or infinite values, which no edit, measurement or player takes:
  // they are read as silence, and the caller says how many there were.
  std::uint64_t non_finite = 0;
  for (float& x : *samples) {
    if (!std::isfinite(x)) {
      x = 0.0f;
      ++non_finite;
    }
  }
  // The count is taken whether or not the caller asked for notes.
  if (notes != nullptr) notes->non_finite_samples = non_finite;
  ClipBuffer clip;
  clip.channels = format.channels;
  clip.frames = samples->size() / format.channels;
  clip.samples = std::move(samples).value();
  clip.source_start = 0;
  // The clip starts out covering its whole source range.
  clip.source_end = clip.frames;
  clip.sample_rate = format.sample_rate;
  // The last 60% of progress goes to resample_clip.
  return resample_clip(std::move(clip), target_rate, progress.part(0.4, 1.0));
}

kovra::Status write_wav_in_source_format(ByteSink& writer, std::span<const float> samples,
                                         const WavFormat& format, std::uint16_t container_bytes,
                                         const ProgressSpan& progress) {
  // A container_bytes of 0 lets WavWriter::create choose the fewest bytes that hold the bits.
  auto wav = WavWriter::create(writer, format, samples.size(), container_bytes);
  if (!wav) return kovra::Error{wav.error()};
  const unsigned bits = format.bits_per_sample;
  // kProgressStep (2^20) is a multiple of kBlock, so progress is reported before every 256th
  // block.
  constexpr std::size_t kBlock = 4096;

  if (format.sample_format == WavSampleFormat::Float) {
    if (bits != 32) return kovra::Error{"unsupported source WAV sample format"};
    std::array<float, kBlock> block{};
    for (std::size_t first = 0; first < samples.size(); first += kBlock) {
      if (first % kProgressStep == 0 && !progress.report(first, samples.size())) {
        return kovra::Error{std::string(kWorkCancelled)};
      }
      const std::size_t n = std::min(kBlock, samples.size() - first);
      for (std::size_t i = 0; i < n; ++i) {
        const float x = samples[first + i];
        // As in reading, non-finite values are written as silence.
        block[i] = std::isfinite(x) ? x : 0.0f;
      }
      if (auto st = wav->write_float(std::span(block).first(n)); !st) return st;
    }
    return wav->finish();
  }

  if (bits < 1 || bits > 32) return kovra::Error{"unsupported source WAV sample format"};
  // For 16 bits, negative_scale is 32768 and positive_scale 32767, so -1.0 becomes -32768, 1.0
  // becomes 32767 and 0.5 (16383.5) rounds to 16384. For 1 bit the scales are 1 and 0, so only
  // samples at or below -0.5 become -1.
  const double negative_scale = std::ldexp(1.0, static_cast<int>(bits) - 1);
  const double positive_scale = negative_scale - 1.0;
  const auto low = static_cast<std::int64_t>(-negative_scale);
  const auto high = static_cast<std::int64_t>(positive_scale);
  std::array<std::int32_t, kBlock> block{};
  for (std::size_t first = 0; first < samples.size(); first += kBlock) {
    if (first % kProgressStep == 0 && !progress.report(first, samples.size())) {
      return kovra::Error{std::string(kWorkCancelled)};
    }
    const std::size_t n = std::min(kBlock, samples.size() - first);
    for (std::size_t i = 0; i < n; ++i) {
      const float raw = samples[first + i];
      const double x = std::isfinite(raw) ? std::clamp(static_cast<double>(raw), -1.0, 1.0) : 0.0;
      const double scaled = x < 0.0 ? x * negative_scale : x * positive_scale;
      // The clamp keeps every value within [low, high], so the cast to int32 below holds for all
      // depths up to 32 bits.
      const auto value = std::clamp(kovra::saturate_round<std::int64_t>(scaled), low, high);
      block[i] = static_cast<std::int32_t>(value);
    }
    // write_int shifts each value into the top of its container.
    if (auto st = wav->write_int(std::span(block).first(n)); !st) return st;
  }
  return wav->finish();
}

kovra::Status overwrite_original_wav(const std::filesystem::path& source, const ClipBuffer& clip,
                                     const ProgressSpan& progress) {
  if (!has_wav_extension(source)) return kovra::Error{"source is not a WAV file"};
  auto status = kovra::link_status(source);
  if (!status) return kovra::Error{status.error()};
  // Anything but a regular file, as kovra::link_status reports it, is refused before the source is
  // opened.
  if (status->type != kovra::FileType::Regular) return kovra::Error{"source is not a regular file"};

  WavFormat format;
  std::uint16_t container_bytes = 0;
  std::uint64_t source_frames = 0;
  {
    std::optional<FileSource> file;
    auto layout = open_and_parse(source, file);
    if (!layout) return kovra::Error{layout.error()};
    format = layout->format;
    container_bytes = layout->container_bytes;
    // A zero channel count leaves source_frames at 0 rather than dividing by zero. The channel
    // check below then holds only for a clip of zero channels.
    if (format.channels != 0) source_frames = layout->sample_count() / format.channels;
  }
  if (clip.channels != format.channels) {
    return kovra::Error{"edited audio no longer matches the source channel count"};
  }
  if (auto rate = check_rate(format.sample_rate, "source WAV"); !rate) return rate;

  std::optional<ClipBuffer> resampled;
  if (clip.sample_rate != format.sample_rate) {
    // Resampling to the nearest length is not always undone by resampling back (a 96 kHz file
    // read at 48 kHz has half as many frames, whole or not), so a clip as long as the source
    // reads at the clip's rate takes the source's own length.
    const bool source_length =
        frames_at_rate(source_frames, format.sample_rate, clip.sample_rate) == clip.frames;
    // For example, a 96 kHz source of 1001 frames read at 48 kHz gives a clip of about 500 frames.
    // Converting that count back gives an even number, so a clip of unchanged length is written
    // with 1001 frames.
    const std::uint64_t frames =
        source_length ? source_frames
                      : frames_at_rate(clip.frames, clip.sample_rate, format.sample_rate);
    // This check guards builds where size_t is narrower than 64 bits.
    if (frames > std::numeric_limits<std::size_t>::max()) {
      return kovra::Error{"edited audio is too long to resample"};
    }
    // Resampling takes the first half of progress, and writing takes the second half.
    auto converted = resample_clip_to(clip, format.sample_rate, static_cast<std::size_t>(frames),
                                      progress.part(0.0, 0.5));
    if (!converted) return kovra::Error{converted.error()};
    resampled = std::move(converted).value();
  }
  // From here on, `audio` is either the converted copy or the caller's clip untouched.
  const ClipBuffer& audio = resampled ? *resampled : clip;
  if (!clip_is_consistent(audio)) {
    return kovra::Error{"clip samples do not match its frame count"};
  }

  const auto folder = parent_of(source);
  if (!folder) return kovra::Error{"source has no parent directory"};
  const auto name = plain_file_name(source);
  if (!name) return kovra::Error{"source has no filename"};

  // A bare file name has an empty parent, so the staged file goes in the current folder.
  auto staged = StagedFile::create(folder->empty() ? std::filesystem::path(".") : *folder, *name);
  if (!staged) return kovra::Error{staged.error()};
  const ProgressSpan writing = resampled ? progress.part(0.5, 1.0) : progress;
  if (auto written =
          write_wav_in_source_format(*staged, audio.samples, format, container_bytes, writing);
      !written) {
    return written;  // the staged file removes itself
  }
  // The staged file takes the source's place only here, after every sample and the header have
  // been written.
  return staged->commit_replacing(source);
}

}  // namespace quorvane
