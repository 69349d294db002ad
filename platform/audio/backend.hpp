// The audio device layer: devices of a direction, their configurations, and output and input
// streams with data and error callbacks. The system's backend (ALSA on Linux, WASAPI on
// Windows) serves the program; the fake backend serves tests with scripted in-process devices.
//
// Threads: device queries may come from any thread. A stream's callbacks run on a thread the
// backend owns (ALSA, WASAPI) or on the thread that drives it (fake). Destroying a stream stops
// it and waits until no callback of it runs any more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace kovra::audio {

enum class Direction : std::uint8_t { Output, Input };

// The twelve sample formats a stream can carry. I24 and U24 samples sit in the low 24 bits of
// a 32-bit word in native byte order.
enum class SampleFormat : std::uint8_t { I8, I16, I24, I32, I64, U8, U16, U24, U32, U64, F32, F64 };

inline constexpr SampleFormat kAllSampleFormats[] = {
    SampleFormat::I8,  SampleFormat::I16, SampleFormat::I24, SampleFormat::I32,
    SampleFormat::I64, SampleFormat::U8,  SampleFormat::U16, SampleFormat::U24,
    SampleFormat::U32, SampleFormat::U64, SampleFormat::F32, SampleFormat::F64};

// "I8" ... "F64".
std::string_view sample_format_name(SampleFormat format);
// Bytes one sample occupies in a buffer.
std::size_t sample_format_bytes(SampleFormat format);

// Frames per callback a device can deliver.
struct BufferSizeRange {
  std::uint32_t min = 0;
  std::uint32_t max = 0;
};

// One supported configuration range: a channel count and format with the rates and callback
// sizes the device offers for them.
struct SupportedConfigRange {
  std::uint16_t channels = 0;
  std::uint32_t min_sample_rate = 0;
  std::uint32_t max_sample_rate = 0;
  std::optional<BufferSizeRange> buffer_size;  // absent: the device does not say
  SampleFormat sample_format = SampleFormat::F32;
};

// A device's default configuration for a direction.
struct DeviceConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::optional<BufferSizeRange> buffer_size;
  SampleFormat sample_format = SampleFormat::F32;
};

struct StreamConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  // Frames per callback. Absent: the backend's default, a moderate period of 5 to 20 ms.
  // Present: no callback receives more frames than this.
  std::optional<std::uint32_t> buffer_frames;
};

// One buffer of captured samples, interleaved, in the stream's sample format.
struct InputBuffer {
  const void* data = nullptr;
  std::size_t samples = 0;
  SampleFormat format = SampleFormat::F32;
  // The device lost frames just before this buffer (it overran, or says the data does not
  // follow on from the last buffer): the gap is real and cannot be filled.
  bool after_loss = false;
};

// Fills the whole interleaved 32-bit float buffer (frames x channels samples).
using OutputDataCallback = std::function<void(std::span<float> samples)>;
using InputDataCallback = std::function<void(const InputBuffer& buffer)>;
// A failure that stopped the stream for good, as the backend words it; called once, on the
// stream's own thread, after its last data callback.
using ErrorCallback = std::function<void(const std::string& message)>;

// A built stream. Destruction stops it and joins its callbacks; a stream whose thread is stuck
// inside the system's library is abandoned after a few seconds (its callbacks are never called
// again), so destroying a stream always returns.
class Stream {
 public:
  virtual ~Stream() = default;
  // Starts delivering callbacks.
  virtual Status start() = 0;
};

class Device {
 public:
  virtual ~Device() = default;
  // The device's name as the backend reports it; also what user text is matched against.
  virtual Result<std::string> name() const = 0;
  virtual Result<std::vector<SupportedConfigRange>> supported_configs(
      Direction direction) const = 0;
  // Prefers 32-bit float samples.
  virtual Result<DeviceConfig> default_config(Direction direction) const = 0;
  // Output streams always carry 32-bit float samples.
  virtual Result<std::unique_ptr<Stream>> build_output_stream(const StreamConfig& config,
                                                              OutputDataCallback data,
                                                              ErrorCallback error) = 0;
  virtual Result<std::unique_ptr<Stream>> build_input_stream(const StreamConfig& config,
                                                             SampleFormat format,
                                                             InputDataCallback data,
                                                             ErrorCallback error) = 0;
};

// Frames per callback when a stream asks for no size: ten milliseconds (never a device's maximum).
std::uint32_t default_callback_frames(std::uint32_t sample_rate);

// The checks every backend makes before it opens a stream: a channel, a rate, a buffer of at
// least one frame if one is asked for, and a data callback.
Status check_stream_request(const StreamConfig& config, bool has_data_callback);

class Backend {
 public:
  virtual ~Backend() = default;
  // The devices of a direction, in a stable order. Each call asks the system again.
  virtual Result<std::vector<std::unique_ptr<Device>>> devices(Direction direction) = 0;
  // The default device of a direction; null when there is none.
  virtual std::unique_ptr<Device> default_device(Direction direction) = 0;
};

// Runs a stream thread's loop; an exception out of a data callback ends the stream through
// `report`, the stream's one error callback.
template <typename Loop, typename Report>
void run_stream_loop(Loop&& loop, Report&& report) noexcept {
  try {
    loop();
  } catch (const std::exception& e) {
    report(std::string("audio stream callback failed: ") + e.what());
  } catch (...) {
    report("audio stream callback failed");
  }
}

// The system's backend (ALSA on Linux, WASAPI on Windows), one per process.
Backend& system_backend();

}  // namespace kovra::audio
