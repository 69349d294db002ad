// WAV files of clips: 32-bit float exports, reading any mono or stereo WAV into a clip at the
// host's rate, and writing an edited clip back over the file it came from in that file's own
// format and rate. Rates are converted by the band-limited resampler (resample.hpp); a file at
// the host's rate is not resampled at all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "platform/result.hpp"
#include "src/clip_buffer.hpp"
#include "src/export/byte_stream.hpp"
#include "src/export/wav_codec.hpp"
#include "src/progress.hpp"

namespace quorvane {

// Files claiming a rate outside these are refused rather than resampled. No audio file is
// slower than 1 kHz, and a slower claim would let a tiny file ask for a huge resampled clip.
inline constexpr std::uint32_t kMinWavSampleRate = 1'000;
inline constexpr std::uint32_t kMaxWavSampleRate = 768'000;
// Largest clip read or resampled from a file, in samples: 1 GiB of floats (46 minutes of stereo
// at 48 kHz), or at a higher rate as much as the longest recording ring holds (20 minutes of
// stereo), so every take the recorder saved loads back. A header cannot make us allocate more.
inline constexpr std::uint64_t kMaxWavClipSamples = std::uint64_t{1} << 28;
std::uint64_t max_wav_clip_samples(std::uint32_t target_rate);

// Writes the clip as a 32-bit float file (extensible header) to an open writer.
kovra::Status write_float_wav(ByteSink& writer, const ClipBuffer& clip,
                              const ProgressSpan& progress = {});

// What reading a clip came across besides its audio.
struct WavReadNotes {
  // NaN and infinite samples of a float file, each read as 0 (silence).
  std::uint64_t non_finite_samples = 0;
};

// Reads a mono or stereo WAV file at `target_rate` (0: the file's own). A file whose header
// already shows it cannot become a clip (too many samples at that rate) is refused before any
// sample is read. Non-finite float samples become 0 and are counted in `notes`.
kovra::Result<ClipBuffer> read_wav_clip(const std::filesystem::path& path,
                                        std::uint32_t target_rate, WavReadNotes* notes = nullptr,
                                        const ProgressSpan& progress = {});

// Replaces `source` with the clip in the source's own format, container size and rate. The
// clip is written to a temporary file beside the source, which takes the source's place (with
// its permission bits and, where this process may set them, its owner and group) only once it
// is complete. A clip at another rate whose length is the source's as read at that rate is
// written back with the source's own frame count, so reading and writing back keeps the length.
kovra::Status overwrite_original_wav(const std::filesystem::path& source, const ClipBuffer& clip,
                                     const ProgressSpan& progress = {});

// Integer formats round half away from zero after scaling negative samples by 2^(bits-1) and
// others by 2^(bits-1) - 1; non-finite samples are written as 0. `container_bytes` as for
// WavWriter::create.
kovra::Status write_wav_in_source_format(ByteSink& writer, std::span<const float> samples,
                                         const WavFormat& format, std::uint16_t container_bytes = 0,
                                         const ProgressSpan& progress = {});

}  // namespace quorvane
