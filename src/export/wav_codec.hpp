// Our own RIFF/WAVE reader and writer. Every file is untrusted: each chunk is bounds-checked
// against the real size of its source, and the decoded length is capped by the caller, so a
// damaged or hostile header can neither read out of bounds nor make us allocate more than the
// file holds.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/result.hpp"
#include "src/export/byte_stream.hpp"
#include "src/progress.hpp"

namespace quorvane {

enum class WavSampleFormat : std::uint8_t { Int, Float };

struct WavFormat {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits_per_sample = 0;  // valid bits of each sample
  WavSampleFormat sample_format = WavSampleFormat::Int;
  bool operator==(const WavFormat&) const = default;
};

// Where a parsed file keeps its samples.
struct WavLayout {
  WavFormat format;
  std::uint16_t container_bytes = 0;  // bytes each stored sample occupies (1 to 4)
  std::uint64_t data_offset = 0;
  std::uint64_t data_bytes = 0;  // lies within the source
  std::uint64_t sample_count() const { return data_bytes / container_bytes; }
};

// Reads the header chunks. Accepts integer samples of 1 to 32 bits (in 1- to 4-byte
// containers) and 32-bit IEEE float, in the PCM, IEEE-float and extensible forms.
kovra::Result<WavLayout> parse_wav(ByteSource& source);

// Decodes every whole sample of the data chunk to floats in [-1, 1]: integers are divided by
// half their container's range (8-bit files are unsigned, centred on 128), floats are copied.
// More than `max_samples` samples are refused before anything is allocated. Reports its
// progress to `progress` and stops with kWorkCancelled when told to.
kovra::Result<std::vector<float>> decode_wav_samples(ByteSource& source, const WavLayout& layout,
                                                     std::uint64_t max_samples,
                                                     const ProgressSpan& progress = {});

// Header and data of exactly `sample_count` samples. The header is written at creation with
// its final sizes; finish() checks that every announced sample arrived.
class WavWriter {
 public:
  // Integer samples keep `bits_per_sample` valid bits in containers of `container_bytes` bytes
  // (0: the fewest that hold them), so a 24-bit file stored in 32-bit words or a 12-bit file
  // can be written back as it came. Refuses channels of 0, integer depths outside 1 to 32 or
  // containers too small for them, float depths other than 32, and files past the 4 GiB that
  // RIFF sizes can describe.
  static kovra::Result<WavWriter> create(ByteSink& sink, const WavFormat& format,
                                         std::uint64_t sample_count,
                                         std::uint16_t container_bytes = 0);

  // Bit patterns of 32-bit float samples, stored as they are (float formats only).
  kovra::Status write_float(std::span<const float> samples);
  // Integer samples in [-2^(bits-1), 2^(bits-1) - 1], stored left-justified in their
  // container; 8-bit containers hold them unsigned, with 128 added.
  kovra::Status write_int(std::span<const std::int32_t> samples);
  kovra::Status finish();

 private:
  WavWriter(ByteSink& sink, const WavFormat& format, std::uint64_t sample_count,
            std::uint16_t container_bytes)
      : sink_(&sink),
        format_(format),
        remaining_(sample_count),
        container_bytes_(container_bytes) {}
  kovra::Status admit(std::size_t count);

  ByteSink* sink_;
  WavFormat format_;
  std::uint64_t remaining_;
  std::uint16_t container_bytes_;
  bool odd_data_ = false;
};

// The number of header bytes a file of this format starts with (44 or 68); `container_bytes`
// as for WavWriter::create.
std::uint32_t wav_header_size(const WavFormat& format, std::uint16_t container_bytes = 0);

}  // namespace quorvane
