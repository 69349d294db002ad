// WAV files on disk for editor tests, and the export folder pointed at a test's own folder.
#pragma once

#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "src/export/byte_stream.hpp"
#include "src/export/wav.hpp"
#include "src/export/wav_codec.hpp"
#include "tests/support/scoped_env.hpp"

namespace quorvane::testing {

// A sine of `frames` frames in the given format (integer or float), written to `path`.
inline void write_test_wav(const std::filesystem::path& path, std::size_t frames,
                           std::uint16_t channels = 1, std::uint32_t rate = 44100,
                           std::uint16_t bits = 16, WavSampleFormat format = WavSampleFormat::Int) {
  std::vector<float> samples(frames * channels);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = 0.5f * std::sin(static_cast<float>(i / channels) * 0.05f);
  }
  VectorSink sink;
  const auto written = write_wav_in_source_format(sink, samples, {channels, rate, bits, format});
  if (!written) throw std::runtime_error(written.error());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(sink.bytes().data()),
            static_cast<std::streamsize>(sink.bytes().size()));
}

// The format of a WAV file on disk.
inline std::optional<WavFormat> wav_format_of(const std::filesystem::path& path) {
  auto source = FileSource::open(path);
  if (!source) return std::nullopt;
  auto layout = parse_wav(*source);
  if (!layout) return std::nullopt;
  return layout->format;
}

// QUORVANE_RECORDER_EXPORT_DIR set to `folder` for the scope, restored afterwards.
class ScopedExportDir {
 public:
  explicit ScopedExportDir(const std::filesystem::path& folder)
      : env_("QUORVANE_RECORDER_EXPORT_DIR", folder.string()) {}

 private:
  ScopedEnv env_;
};

}  // namespace quorvane::testing
