#include "platform/audio/alsa/stream.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/audio/alsa/pcm.hpp"
#include "platform/concurrency/lock_free_atomics.hpp"
#include "platform/concurrency/thread_name.hpp"
#include "platform/concurrency/thread_priority.hpp"

namespace kovra::audio::alsa {

namespace {

// An output buffer holds this many periods. A sound server's plug-in device plays only what the
// server took in time, and the server's own thread that takes it runs at no special priority: on
// a busy machine it can stall for most of a tenth of a second, and a buffer shorter than that
// runs dry (what the output plays, a captured input passed through, breaks). Eight periods (80 ms
// at the usual 10 ms) ride out most of them, for 40 ms more latency than four.
constexpr snd_pcm_uframes_t kPeriodsPerBuffer = 8;
// An input buffer holds this share of a second. Capture adds no latency for a longer buffer (a
// period is handed over as soon as it is there), but a busy machine can keep the reading thread,
// or the sound server that feeds it, from running for longer than a few periods; the device then
// overruns and drops what it held.
constexpr snd_pcm_uframes_t kInputBufferDivisor = 2;

struct Geometry {
  snd_pcm_uframes_t block = 0;  // frames per callback
  snd_pcm_uframes_t buffer = 0;
};

Result<Geometry> configure(snd_pcm_t* pcm, const std::string& id, Direction direction,
                           const StreamConfig& config, SampleFormat format) {
  auto params = any_params(pcm);
  if (!params) return Error{params.error()};
  snd_pcm_hw_params_t* space = params->get();
  const auto fail = [&](const std::string& what, int err) {
    return Error{"device '" + id + "' " + what + ": " + error_text(err)};
  };
  if (int err = snd_pcm_hw_params_set_access(pcm, space, SND_PCM_ACCESS_RW_INTERLEAVED); err < 0) {
    return fail("offers no interleaved access", err);
  }
  const snd_pcm_format_t alsa_format = to_alsa(format);
  if (alsa_format == SND_PCM_FORMAT_UNKNOWN) {
    return Error{"sample format " + std::string(sample_format_name(format)) +
                 " is not available through ALSA"};
  }
  if (int err = snd_pcm_hw_params_set_format(pcm, space, alsa_format); err < 0) {
    return fail("does not take " + std::string(sample_format_name(format)) + " samples", err);
  }
  if (int err = snd_pcm_hw_params_set_channels(pcm, space, config.channels); err < 0) {
    return fail("does not offer " + std::to_string(config.channels) + " channels", err);
  }
  if (int err = snd_pcm_hw_params_set_rate(pcm, space, config.sample_rate, 0); err < 0) {
    return fail("does not run at " + std::to_string(config.sample_rate) + " Hz", err);
  }
  snd_pcm_uframes_t period =
      config.buffer_frames ? *config.buffer_frames : default_callback_frames(config.sample_rate);
  if (!config.buffer_frames) {
    // Keep the period within 5 to 20 ms where the device allows it; left alone, plug-in
    // devices pick their largest period, which is seconds long.
    snd_pcm_uframes_t low = std::max<snd_pcm_uframes_t>(config.sample_rate / 200, 1);
    snd_pcm_uframes_t high = std::max<snd_pcm_uframes_t>(config.sample_rate / 50, 1);
    int dir_low = 0;
    int dir_high = 0;
    HwParams trial = copy_params(space);
    if (trial && snd_pcm_hw_params_set_period_size_minmax(pcm, trial.get(), &low, &dir_low, &high,
                                                          &dir_high) == 0) {
      snd_pcm_hw_params_copy(space, trial.get());
    }
  }
  int dir = 0;
  if (int err = snd_pcm_hw_params_set_period_size_near(pcm, space, &period, &dir); err < 0) {
    return fail("refused a period of " + std::to_string(period) + " frames", err);
  }
  snd_pcm_uframes_t buffer = period * kPeriodsPerBuffer;
  if (direction == Direction::Input) {
    buffer = std::max<snd_pcm_uframes_t>(buffer, config.sample_rate / kInputBufferDivisor);
  }
  if (int err = snd_pcm_hw_params_set_buffer_size_near(pcm, space, &buffer); err < 0) {
    return fail("refused a buffer of " + std::to_string(buffer) + " frames", err);
  }
  if (int err = snd_pcm_hw_params(pcm, space); err < 0) {
    return fail("refused the stream parameters", err);
  }
  snd_pcm_hw_params_get_period_size(space, &period, &dir);
  snd_pcm_hw_params_get_buffer_size(space, &buffer);
  Geometry geometry;
  geometry.block =
      config.buffer_frames ? std::min<snd_pcm_uframes_t>(*config.buffer_frames, period) : period;
  geometry.block = std::max<snd_pcm_uframes_t>(std::min(geometry.block, buffer), 1);
  geometry.buffer = buffer;
  return geometry;
}

Status configure_software(snd_pcm_t* pcm, Direction direction, const Geometry& geometry) {
  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_sw_params_alloca(&sw);
  if (int err = snd_pcm_sw_params_current(pcm, sw); err < 0) return Error{error_text(err)};
  snd_pcm_sw_params_set_avail_min(pcm, sw, geometry.block);
  if (direction == Direction::Output) {
    // Start once the buffer holds as many whole callbacks as fit.
    const snd_pcm_uframes_t whole = geometry.buffer / geometry.block * geometry.block;
    snd_pcm_sw_params_set_start_threshold(pcm, sw, std::max(whole, geometry.block));
  }
  if (int err = snd_pcm_sw_params(pcm, sw); err < 0) return Error{error_text(err)};
  if (int err = snd_pcm_prepare(pcm); err < 0) return Error{error_text(err)};
  return {};
}

// How long destroying a stream waits for its thread. A thread stuck inside the device's library
// (PulseAudio's plug-in can deadlock against its own main loop when the server goes away) is left
// behind with everything it uses, device handle included: closing the device from here would
// wait on the same lock, and the caller must get on with opening a fresh stream.
constexpr auto kStopWait = std::chrono::seconds(2);

// Everything the stream's thread touches. It is shared between the stream and its thread, so a
// thread that never comes back keeps it alive instead of reading freed memory.
class StreamCore {
 public:
  StreamCore(PcmHandle pcm, std::string id, Direction direction, StreamConfig config,
             SampleFormat format, Geometry geometry, int wake_fd, OutputDataCallback output,
             InputDataCallback input, ErrorCallback error)
      : pcm_(std::move(pcm)),
        id_(std::move(id)),
        direction_(direction),
        channels_(config.channels),
        rate_(std::max<std::uint32_t>(config.sample_rate, 1)),
        format_(format),
        geometry_(geometry),
        wake_fd_(wake_fd),
        output_(std::move(output)),
        input_(std::move(input)),
        error_(std::move(error)) {
    poll_timeout_ms_ = frames_to_ms(geometry_.block);
    if (direction_ == Direction::Output) {
      output_buffer_.assign(geometry_.block * channels_, 0.0f);
    } else {
      // Room for everything the device can hold, so one read empties it.
      input_buffer_.assign(geometry_.buffer * channels_ * sample_format_bytes(format_), 0);
    }
  }

  ~StreamCore() {
    snd_pcm_drop(pcm_.get());
    pcm_.reset();
    ::close(wake_fd_);
  }

  StreamCore(const StreamCore&) = delete;
  StreamCore& operator=(const StreamCore&) = delete;

  void run() noexcept {
    (void)set_current_thread_name(direction_ == Direction::Output ? "kovra-audio-out"
                                                                  : "kovra-audio-in");
    // Refused without the privilege: the stream then runs as an ordinary thread.
    (void)raise_current_thread_to_realtime();
    run_stream_loop([this] { loop(); }, [this](const std::string& message) { report(message); });
    {
      const std::lock_guard lock(done_mutex_);
      done_ = true;
    }
    done_changed_.notify_all();
  }

  // Asks the thread to end and waits for it a while; false when it did not end.
  bool stop_and_wait() {
    stop_.store(true, std::memory_order_relaxed);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof one);
    std::unique_lock lock(done_mutex_);
    return done_changed_.wait_for(lock, kStopWait, [this] { return done_; });
  }

 private:
  int frames_to_ms(snd_pcm_uframes_t frames) const {
    return static_cast<int>(
        std::clamp<snd_pcm_uframes_t>((frames * 1000 + rate_ - 1) / rate_, 1, 1000));
  }

  bool stopping() const { return stop_.load(std::memory_order_relaxed); }

  void loop() {
    snd_pcm_t* pcm = pcm_.get();
    if (direction_ == Direction::Input) {
      if (int err = snd_pcm_start(pcm); err < 0 && !recover(err)) return;
    }
    // Each call into a sound server's plug-in takes the lock of its own thread and may wake it,
    // so the loop asks no more than it needs: the poll descriptors once per (re)start, the
    // state only until the output has started.
    while (!stopping()) {
      const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
      if (avail < 0) {
        if (!recover(static_cast<int>(avail))) return;
        continue;
      }
      if (static_cast<snd_pcm_uframes_t>(avail) < geometry_.block) {
        if (direction_ == Direction::Output && !running_) {
          // The buffer is full but the start threshold was not reached exactly: start by hand.
          if (snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED) {
            if (int err = snd_pcm_start(pcm); err < 0 && !recover(err)) return;
          }
          running_ = snd_pcm_state(pcm) == SND_PCM_STATE_RUNNING;
        }
        const bool waited = signalled_ ? sleep_for_missing(static_cast<snd_pcm_uframes_t>(avail))
                                       : wait(static_cast<snd_pcm_uframes_t>(avail));
        if (!waited) return;
        continue;
      }
      signalled_ = false;
      const bool ok = direction_ == Direction::Output
                          ? play_block()
                          : capture_all(static_cast<snd_pcm_uframes_t>(avail));
      if (!ok) return;
    }
  }

  bool play_block() {
    output_(std::span<float>(output_buffer_));
    const float* data = output_buffer_.data();
    snd_pcm_uframes_t left = geometry_.block;
    while (left > 0 && !stopping()) {
      const snd_pcm_sframes_t written = snd_pcm_writei(pcm_.get(), data, left);
      if (written == -EAGAIN) {
        if (!wait(0)) return false;
        continue;
      }
      if (written < 0) return recover(static_cast<int>(written));  // the rest of the block is lost
      left -= static_cast<snd_pcm_uframes_t>(written);
      data += static_cast<std::size_t>(written) * channels_;
    }
    return true;
  }

  // Reads every frame the device holds (at least a period) and hands them over in one buffer.
  // Taking all of it matters beyond saving wake-ups: PulseAudio's plug-in keeps a fragment the
  // reader took only part of mapped between reads, and a server that goes away meanwhile makes
  // the plug-in's own thread wait for that fragment while it holds the lock the next read needs.
  bool capture_all(snd_pcm_uframes_t avail) {
    const snd_pcm_uframes_t room =
        input_buffer_.size() / (channels_ * sample_format_bytes(format_));
    const snd_pcm_uframes_t wanted = std::min(avail, room);
    const snd_pcm_sframes_t read = snd_pcm_readi(pcm_.get(), input_buffer_.data(), wanted);
    if (read == -EAGAIN) return wait(0);
    if (read < 0) return recover(static_cast<int>(read));
    // A thread that stopped while the read was under way hands over nothing more.
    if (read > 0 && !stopping()) {
      input_(InputBuffer{input_buffer_.data(), static_cast<std::size_t>(read) * channels_, format_,
                         lost_before_});
      lost_before_ = false;
    }
    return true;
  }

  // Under- and overruns and suspends are recovered quietly (a captured overrun marks the next
  // buffer); anything else ends the stream.
  bool recover(int err) {
    if (err == -EPIPE || err == -ESTRPIPE || err == -EINTR) {
      const int result = snd_pcm_recover(pcm_.get(), err, 1);
      pollfds_.clear();  // prepared anew: look the descriptors up again
      running_ = false;
      signalled_ = false;
      if (result == 0) {
        if (direction_ == Direction::Input) {
          if (err != -EINTR) lost_before_ = true;
          snd_pcm_start(pcm_.get());
        }
        return true;
      }
      err = result;
    }
    report("device '" + id_ + "' failed: " + error_text(err));
    return false;
  }

  // Waits until the device holds a period (it holds `avail` frames now) or the stream is
  // destroyed; false means stop.
  bool wait(snd_pcm_uframes_t avail) {
    if (pollfds_.empty()) {
      const int count = snd_pcm_poll_descriptors_count(pcm_.get());
      if (count < 0) return recover(count);
      pollfds_.resize(static_cast<std::size_t>(count) + 1);
      snd_pcm_poll_descriptors(pcm_.get(), pollfds_.data() + 1, static_cast<unsigned>(count));
    }
    pollfds_[0] = pollfd{wake_fd_, POLLIN, 0};
    // Some plug-in devices (PulseAudio's among them) do not always signal their descriptors,
    // so never sleep longer than the rest of a period before looking again.
    const snd_pcm_uframes_t missing = geometry_.block - std::min(avail, geometry_.block);
    const int timeout = direction_ == Direction::Input ? frames_to_ms(missing) : poll_timeout_ms_;
    const int ready = ::poll(pollfds_.data(), pollfds_.size(), timeout);
    if (ready < 0 && errno != EINTR) {
      report("device '" + id_ + "' failed: poll: " + error_text(-errno));
      return false;
    }
    if (stopping() || (pollfds_[0].revents & POLLIN) != 0) return false;
    if (ready <= 0) return true;
    unsigned short revents = 0;
    snd_pcm_poll_descriptors_revents(pcm_.get(), pollfds_.data() + 1,
                                     static_cast<unsigned>(pollfds_.size() - 1), &revents);
    if ((revents & (POLLERR | POLLNVAL)) != 0 &&
        snd_pcm_state(pcm_.get()) == SND_PCM_STATE_DISCONNECTED) {
      report("device '" + id_ + "' failed: " + error_text(-ENODEV));
      return false;
    }
    signalled_ = direction_ == Direction::Input;
    return true;
  }

  // PulseAudio's plug-in marks its descriptor readable as soon as some audio is there, which
  // may be well short of a period; polling again would return at once, over and over. When the
  // device signalled and still holds less than a period (`avail`), sleep for the frames still
  // missing instead (woken only by the stream's end).
  bool sleep_for_missing(snd_pcm_uframes_t avail) {
    signalled_ = false;
    pollfd wake{wake_fd_, POLLIN, 0};
    const int ready =
        ::poll(&wake, 1, frames_to_ms(geometry_.block - std::min(avail, geometry_.block)));
    return !(stopping() || (ready > 0 && (wake.revents & POLLIN) != 0));
  }

  // A stream being destroyed reports nothing more.
  void report(const std::string& message) {
    if (error_ && !stopping()) error_(message);
  }

  PcmHandle pcm_;
  std::string id_;
  Direction direction_;
  std::size_t channels_;
  std::uint32_t rate_;
  SampleFormat format_;
  Geometry geometry_;
  int wake_fd_;
  OutputDataCallback output_;
  InputDataCallback input_;
  ErrorCallback error_;
  std::vector<float> output_buffer_;
  std::vector<std::uint8_t> input_buffer_;
  std::vector<pollfd> pollfds_;
  int poll_timeout_ms_ = 10;
  bool lost_before_ = false;  // the device overran since the last buffer handed over
  bool running_ = false;      // an output known to have started
  bool signalled_ = false;    // an input whose descriptor said "ready" short of a period
  std::atomic<bool> stop_{false};
  std::mutex done_mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
};

class AlsaStream final : public Stream {
 public:
  explicit AlsaStream(std::shared_ptr<StreamCore> core) : core_(std::move(core)) {}

  ~AlsaStream() override {
    if (!thread_.joinable()) return;
    if (core_->stop_and_wait()) {
      thread_.join();
    } else {
      // Stuck in the device's library: leave the thread (and the core it holds) behind.
      thread_.detach();
    }
  }

  Status start() override {
    if (thread_.joinable()) return {};
    try {
      thread_ = std::thread([core = core_] { core->run(); });
    } catch (const std::exception& e) {
      return Error{std::string("could not start the stream thread: ") + e.what()};
    }
    return {};
  }

 private:
  std::shared_ptr<StreamCore> core_;
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<Stream>> open_stream(const std::string& id, Direction direction,
                                            const StreamConfig& config, SampleFormat format,
                                            OutputDataCallback output, InputDataCallback input,
                                            ErrorCallback error) {
  const bool has_callback = direction == Direction::Output ? bool(output) : bool(input);
  if (auto status = check_stream_request(config, has_callback); !status) {
    return Error{status.error()};
  }
  // PulseAudio's plug-in starts the thread that carries the stream's audio to the server here.
  auto pcm = [&] {
    const ScopedRealtime realtime;
    return open_pcm(id, direction);
  }();
  if (!pcm) return Error{pcm.error()};
  auto geometry = configure(pcm->get(), id, direction, config, format);
  if (!geometry) return Error{geometry.error()};
  if (auto status = configure_software(pcm->get(), direction, *geometry); !status) {
    return Error{"device '" + id + "' could not be prepared: " + status.error()};
  }
  const int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd < 0) return Error{"could not create a wake-up descriptor: " + error_text(-errno)};
  try {
    return std::unique_ptr<Stream>(std::make_unique<AlsaStream>(std::make_shared<StreamCore>(
        std::move(*pcm), id, direction, config, format, *geometry, wake_fd, std::move(output),
        std::move(input), std::move(error))));
  } catch (const std::exception& e) {
    ::close(wake_fd);
    return Error{std::string("could not set up the stream: ") + e.what()};
  }
}

}  // namespace kovra::audio::alsa
