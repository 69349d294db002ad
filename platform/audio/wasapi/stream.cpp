#include "platform/audio/wasapi/stream.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <future>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/concurrency/lock_free_atomics.hpp"
#include "platform/concurrency/thread_name.hpp"
#include "platform/concurrency/thread_priority.hpp"
#include "platform/win32/system_library.hpp"
#include "platform/win32/text.hpp"

namespace kovra::audio::wasapi {

namespace {

using win32::ComPtr;

constexpr REFERENCE_TIME kHundredNanosecondsPerSecond = 10'000'000;
// The engine's output buffer holds this many callbacks, and at least 40 ms: a wake-up that comes
// a callback or two late then still finds sound to play instead of an underrun.
constexpr std::uint32_t kOutputBlocksPerBuffer = 4;
constexpr std::uint32_t kOutputBufferDivisor = 25;
// An input buffer holds a second: capture adds no latency for a longer buffer (a packet is
// handed over as soon as it is there), and a busy machine may keep this thread from running for
// longer than a few callbacks. What a full buffer has no room for is lost, and wine marks only
// the first packet of such a gap; the host reopens an input that delivered nothing for a second.
constexpr std::uint32_t kInputBufferSeconds = 1;
// Longest sleep of an input stream whose buffer event stays silent (loopback on older systems
// signals none): the delay such a stream adds.
constexpr DWORD kInputPollMs = 10;

REFERENCE_TIME duration_of(std::uint64_t frames, std::uint32_t rate) {
  return static_cast<REFERENCE_TIME>((frames * kHundredNanosecondsPerSecond + rate - 1) / rate);
}

// The multimedia class scheduler's "Pro Audio" task for the calling thread, where the system
// offers it: the thread then runs ahead of ordinary ones without needing privileges.
class ProAudioTask {
 public:
  ProAudioTask() {
    static const Calls calls = look_up();
    revert_ = calls.revert;
    if (calls.set != nullptr && calls.revert != nullptr) {
      DWORD index = 0;
      handle_ = calls.set(L"Pro Audio", &index);
    }
  }
  ~ProAudioTask() {
    if (handle_ != nullptr) revert_(handle_);
  }
  ProAudioTask(const ProAudioTask&) = delete;
  ProAudioTask& operator=(const ProAudioTask&) = delete;

 private:
  using Set = HANDLE(WINAPI*)(LPCWSTR, LPDWORD);
  using Revert = BOOL(WINAPI*)(HANDLE);
  struct Calls {
    Set set = nullptr;
    Revert revert = nullptr;
  };
  static Calls look_up() {
    const HMODULE avrt = win32::load_system_library(L"avrt.dll");
    if (avrt == nullptr) return {};
    return Calls{reinterpret_cast<Set>(reinterpret_cast<void*>(
                     GetProcAddress(avrt, "AvSetMmThreadCharacteristicsW"))),
                 reinterpret_cast<Revert>(reinterpret_cast<void*>(
                     GetProcAddress(avrt, "AvRevertMmThreadCharacteristics")))};
  }
  Revert revert_ = nullptr;
  HANDLE handle_ = nullptr;
};

struct EventHandle {
  HANDLE handle = nullptr;
  explicit EventHandle(bool manual_reset)
      : handle(CreateEventW(nullptr, manual_reset, FALSE, nullptr)) {}
  ~EventHandle() {
    if (handle != nullptr) CloseHandle(handle);
  }
  EventHandle(const EventHandle&) = delete;
  EventHandle& operator=(const EventHandle&) = delete;
};

class WasapiStream final : public Stream {
 public:
  WasapiStream(const Endpoint& endpoint, Direction direction, const StreamConfig& config,
               SampleFormat format, OutputDataCallback output, InputDataCallback input,
               ErrorCallback error)
      : endpoint_(endpoint),
        direction_(direction),
        config_(config),
        format_(format),
        output_(std::move(output)),
        input_(std::move(input)),
        error_(std::move(error)) {}

  ~WasapiStream() override {
    stopping_.store(true, std::memory_order_relaxed);
    if (stop_.handle != nullptr) SetEvent(stop_.handle);
    if (thread_.joinable()) thread_.join();
  }

  // Starts the stream's thread and waits until it has set up the audio client (or failed to).
  Status open() {
    if (stop_.handle == nullptr || start_.handle == nullptr || buffer_ready_.handle == nullptr) {
      return Error{"could not create the stream's events: " + win32::error_text(GetLastError())};
    }
    auto prepared = prepared_.get_future();
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::exception& e) {
      return Error{std::string("could not start the stream thread: ") + e.what()};
    }
    return prepared.get();
  }

  Status start() override {
    if (start_requested_) return {};
    start_requested_ = true;
    auto started = started_.get_future();
    SetEvent(start_.handle);
    return started.get();
  }

 private:
  void run() noexcept {
    win32::ComScope com;
    (void)set_current_thread_name(direction_ == Direction::Output ? "kovra-audio-out"
                                                                  : "kovra-audio-in");
    Status prepared;
    try {
      prepared =
          com.ok()
              ? prepare()
              : Error{"could not set up COM for the stream: " + win32::hresult_text(com.result())};
    } catch (const std::exception& e) {
      prepared = Error{std::string("could not set up the stream: ") + e.what()};
    }
    prepared_.set_value(prepared);
    if (prepared) serve();
    // Every interface goes while this thread is still in its apartment.
    render_.reset();
    capture_.reset();
    client_.reset();
  }

  Status prepare() {
    auto client = activate_client(endpoint_);
    if (!client) return Error{client.error()};
    client_ = std::move(*client);
    const std::string label = "device " + endpoint_label(endpoint_);
    win32::CoTaskMem<WAVEFORMATEX> raw;
    auto mix = mix_format(*client_.get(), raw);
    if (!mix) return Error{label + ": " + mix.error()};
    mix_ = *mix;
    if (config_.channels != mix_.channels) {
      return Error{label + " does not offer " + std::to_string(config_.channels) +
                   " channels (it mixes " + std::to_string(mix_.channels) + " in shared mode)"};
    }
    if (config_.sample_rate != mix_.sample_rate) {
      return Error{label + " does not run at " + std::to_string(config_.sample_rate) +
                   " Hz (its shared-mode rate is " + std::to_string(mix_.sample_rate) + " Hz)"};
    }
    const std::uint32_t rate = mix_.sample_rate;
    block_ = config_.buffer_frames ? std::min(*config_.buffer_frames, kMaxBlockFrames)
                                   : default_callback_frames(rate);
    const bool output = direction_ == Direction::Output;
    const std::uint64_t wanted =
        output ? std::max<std::uint64_t>(std::uint64_t{block_} * kOutputBlocksPerBuffer,
                                         rate / kOutputBufferDivisor)
               : std::max<std::uint64_t>(std::uint64_t{block_} * 2,
                                         std::uint64_t{rate} * kInputBufferSeconds);
    DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK;
    if (!output && endpoint_.flow == Direction::Output) flags |= AUDCLNT_STREAMFLAGS_LOOPBACK;
    HRESULT hr = client_->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, duration_of(wanted, rate), 0,
                                     raw.get(), nullptr);
    if (FAILED(hr)) return Error{label + " refused the stream: " + audio_error_text(hr)};
    hr = client_->SetEventHandle(buffer_ready_.handle);
    if (SUCCEEDED(hr)) hr = client_->GetBufferSize(&buffer_frames_);
    if (SUCCEEDED(hr)) {
      hr = output ? client_->GetService(__uuidof(IAudioRenderClient), render_.put_void())
                  : client_->GetService(__uuidof(IAudioCaptureClient), capture_.put_void());
    }
    if (FAILED(hr)) return Error{label + " could not be set up: " + audio_error_text(hr)};
    block_ = std::clamp<std::uint32_t>(block_, 1, std::max<UINT32>(buffer_frames_, 1));
    const std::size_t samples = std::size_t{block_} * mix_.channels;
    floats_.assign(samples, 0.0f);
    if (!output) bytes_.assign(samples * sample_format_bytes(format_), 0);
    const auto buffer_ms = static_cast<DWORD>(std::uint64_t{buffer_frames_} * 1000 / rate);
    wait_ms_ = output ? std::clamp<DWORD>(buffer_ms / 3, 1, 100) : kInputPollMs;
    return {};
  }

  void serve() {
    const HANDLE waits[] = {stop_.handle, start_.handle};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;
    // Either may be refused; the stream then runs as an ordinary thread.
    (void)raise_current_thread_to_realtime();
    const ProAudioTask task;
    if (const HRESULT hr = client_->Start(); FAILED(hr)) {
      started_.set_value(
          Error{"device " + endpoint_label(endpoint_) + " did not start: " + audio_error_text(hr)});
      return;
    }
    started_.set_value(Status{});
    run_stream_loop([this] { loop(); }, [this](const std::string& message) { report(message); });
    client_->Stop();
  }

  void loop() {
    const bool output = direction_ == Direction::Output;
    while (output ? play_available() : capture_available()) {
      const HANDLE waits[] = {stop_.handle, buffer_ready_.handle};
      const DWORD woken = WaitForMultipleObjects(2, waits, FALSE, wait_ms_);
      if (woken == WAIT_OBJECT_0) return;
      if (woken == WAIT_FAILED) {
        report("device " + endpoint_label(endpoint_) +
               " failed: " + win32::error_text(GetLastError()));
        return;
      }
    }
  }

  // Fills every whole block of free buffer space; false when the device failed.
  bool play_available() {
    UINT32 padding = 0;
    if (const HRESULT hr = client_->GetCurrentPadding(&padding); FAILED(hr)) return failed(hr);
    UINT32 space = buffer_frames_ - std::min(padding, buffer_frames_);
    // A callback slower than the device would otherwise keep this loop busy for good.
    while (space >= block_ && !stopping()) {
      BYTE* data = nullptr;
      if (const HRESULT hr = render_->GetBuffer(block_, &data); FAILED(hr)) return failed(hr);
      output_(std::span<float>(floats_));
      samples_from_float(floats_.data(), floats_.size(), mix_.encoding, data);
      if (const HRESULT hr = render_->ReleaseBuffer(block_, 0); FAILED(hr)) return failed(hr);
      space -= block_;
    }
    return true;
  }

  // Hands over every packet the device holds; false when the device failed.
  bool capture_available() {
    while (!stopping()) {
      UINT32 packet = 0;
      if (const HRESULT hr = capture_->GetNextPacketSize(&packet); FAILED(hr)) return failed(hr);
      if (packet == 0) return true;
      BYTE* data = nullptr;
      UINT32 frames = 0;
      DWORD flags = 0;
      const HRESULT hr = capture_->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
      if (hr == AUDCLNT_S_BUFFER_EMPTY) return true;
      if (FAILED(hr)) return failed(hr);
      // The first packet follows on from nothing: a discontinuity there is the stream's start
      // (Windows may mark it so), not captured audio lost.
      const bool after_loss = (flags & AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY) != 0 && packets_ > 0;
      ++packets_;
      deliver(data, frames, (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0, after_loss);
      if (const HRESULT released = capture_->ReleaseBuffer(frames); FAILED(released)) {
        return failed(released);
      }
    }
    return false;
  }

  void deliver(const BYTE* data, UINT32 frames, bool silent, bool after_loss) {
    const std::size_t frame_bytes = mix_.channels * sample_format_bytes(mix_.encoding);
    for (UINT32 done = 0; done < frames && !stopping();) {
      const UINT32 n = std::min(block_, frames - done);
      const std::size_t samples = std::size_t{n} * mix_.channels;
      const BYTE* source = data + std::size_t{done} * frame_bytes;
      const void* out = bytes_.data();
      if (silent) {
        std::fill_n(floats_.begin(), samples, 0.0f);
        samples_from_float(floats_.data(), samples, format_, bytes_.data());
      } else if (mix_.encoding == format_) {
        out = source;
      } else {
        samples_to_float(source, mix_.encoding, samples, floats_.data());
        samples_from_float(floats_.data(), samples, format_, bytes_.data());
      }
      input_(InputBuffer{out, samples, format_, after_loss && done == 0});
      done += n;
    }
  }

  bool stopping() const { return stopping_.load(std::memory_order_relaxed); }

  bool failed(HRESULT hr) {
    report("device " + endpoint_label(endpoint_) + " failed: " + audio_error_text(hr));
    return false;
  }

  void report(const std::string& message) {
    if (error_) error_(message);
  }

  Endpoint endpoint_;
  Direction direction_;
  StreamConfig config_;
  SampleFormat format_;
  OutputDataCallback output_;
  InputDataCallback input_;
  ErrorCallback error_;

  // Touched by the stream's thread only, after open() hands it over.
  ComPtr<IAudioClient> client_;
  ComPtr<IAudioRenderClient> render_;
  ComPtr<IAudioCaptureClient> capture_;
  MixFormat mix_;
  UINT32 buffer_frames_ = 0;
  std::uint32_t block_ = 1;
  std::uint64_t packets_ = 0;  // captured packets handed over
  DWORD wait_ms_ = kInputPollMs;
  std::vector<float> floats_;
  std::vector<std::uint8_t> bytes_;

  EventHandle stop_{true};
  EventHandle start_{false};
  EventHandle buffer_ready_{false};
  std::promise<Status> prepared_;
  std::promise<Status> started_;
  bool start_requested_ = false;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<Stream>> open_stream(const Endpoint& endpoint, Direction direction,
                                            const StreamConfig& config, SampleFormat format,
                                            OutputDataCallback output, InputDataCallback input,
                                            ErrorCallback error) {
  const bool has_callback = direction == Direction::Output ? bool(output) : bool(input);
  if (auto status = check_stream_request(config, has_callback); !status) {
    return Error{status.error()};
  }
  if (endpoint.flow == Direction::Input && direction == Direction::Output) {
    return Error{"device " + endpoint_label(endpoint) + " only records"};
  }
  try {
    auto stream = std::make_unique<WasapiStream>(
        endpoint, direction, config, format, std::move(output), std::move(input), std::move(error));
    if (auto status = stream->open(); !status) return Error{status.error()};
    return std::unique_ptr<Stream>(std::move(stream));
  } catch (const std::exception& e) {
    return Error{std::string("could not set up the stream: ") + e.what()};
  }
}

}  // namespace kovra::audio::wasapi
