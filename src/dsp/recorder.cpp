#include "src/dsp/recorder.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <span>
#include <string>

#include "kovra-core/src/task_channel.hpp"
#include "platform/numeric.hpp"
#include "platform/process/log.hpp"
#include "src/params.hpp"

namespace quorvane {
namespace {

constexpr std::uint64_t kInitialRingCapacity = 4096;

std::uint64_t seconds_for_index(std::uint32_t index) {
  return index < kBufferLengthSeconds.size() ? kBufferLengthSeconds[index] : 60;
}

// Posts under the instance's job scope; nothing happens without a channel or with the scope
// closed. Lock-free and allocation-free.
template <typename Request, typename... Fields>
void post_request(const kovra::ProcessContext& context,
                  const std::shared_ptr<kovra::JobScope>& scope, Fields... fields) {
  auto* channel = kovra::find_task_channel<Request>(context.task_channels);
  if (channel == nullptr) return;
  auto token = kovra::job_token_take(scope);
  if (!token) return;
  channel->post(Request{std::move(*token), fields...});
}

void post_drain(const RecorderEngine& engine, const kovra::ProcessContext& context) {
  post_request<DrainRequest>(context, engine.job_scope);
}

// Hands the voice's clip reference to the retire queue (the audio thread never drops the last
// reference) and asks for a drain.
void retire_voice_clip(RecorderEngine& engine, RecorderShared& shared,
                       const kovra::ProcessContext& context) {
  if (!engine.voice.clip) return;
  shared.retired_clips.push(std::move(engine.voice.clip));
  engine.voice.clip = nullptr;
  post_drain(engine, context);
}

void clear_voice(AuditionVoice& voice) {
  voice.position = 0;
  voice.ramp = 0;
  voice.pending_restart.reset();
  voice.state = AuditionState::Idle;
}

// Takes over a ring that was installed in the shared slot since the engine last looked; returns
// the ring it left, or null. On the audio thread it costs one load while the slot's version is
// unchanged. A swap makes its ring visible a moment before it counts the version up, so
// preparation, which must not miss a ring a resize has just installed, always looks at the slot.
std::shared_ptr<RingStorage> take_installed_ring(RecorderEngine& engine, RecorderShared& shared,
                                                 bool look_whatever_the_version = false) {
  const std::uint64_t version = shared.ring.version();
  if (version == engine.ring_slot_seen && !look_whatever_the_version) return nullptr;
  engine.ring_slot_seen = version;
  std::shared_ptr<RingStorage> adopted;
  {
    auto current = shared.ring.read();
    if (current.get() == nullptr || current.get() == engine.ring.get()) return nullptr;
    adopted = current.adopt();
  }
  // The resize copied up to the write position it read; the frames recorded since then are
  // copied here, so a "Buffer Length" change loses no audio.
  ring_adopt(*adopted, *engine.ring, engine.write_count, engine.peaks);
  return std::exchange(engine.ring, std::move(adopted));
}

// Takes over a ring a resize job installed; the old one is retired.
void adopt_swapped_ring(RecorderEngine& engine, RecorderShared& shared,
                        const kovra::ProcessContext& context) {
  std::shared_ptr<RingStorage> previous = take_installed_ring(engine, shared);
  if (!previous) return;
  shared.retired_rings.push(std::move(previous));
  post_drain(engine, context);
}

// The capacity for the current "Buffer Length" index, computed again only when the index moved
// (preparation, which may change the rate, forgets it).
std::uint64_t wanted_capacity(RecorderEngine& engine, const RecorderParams& params) {
  const std::uint32_t index = params.buffer_length.value.load(std::memory_order_relaxed);
  if (index != engine.capacity_index) {
    engine.capacity_for_index = wanted_ring_capacity(index, engine.sample_rate);
    engine.capacity_index = index;
  }
  return engine.capacity_for_index;
}

// Adopts or drops the published clip and takes a seek request.
void take_audition_changes(RecorderEngine& engine, RecorderShared& shared,
                           const kovra::ProcessContext& context, bool follow, bool just_started) {
  const bool restart = follow && just_started;
  std::shared_ptr<const AuditionClip> adopted;
  bool drop = false;
  // An unchanged slot whose clip the engine still has adopted (or both empty) needs no read.
  const std::uint64_t version = shared.audition.version();
  if (version != engine.audition_slot_seen || restart) {
    engine.audition_slot_seen = version;
    auto published = shared.audition.read();
    if (published) {
      if (engine.adopted_clip != published.get() || restart) adopted = published.adopt();
    } else if (engine.adopted_clip != nullptr || restart) {
      drop = true;
    }
  }
  if (adopted) {
    retire_voice_clip(engine, shared, context);
    const std::uint64_t frames = adopted->clip.frames;
    engine.adopted_clip = adopted.get();
    clear_voice(engine.voice);
    engine.voice.position = std::min(frames == 0 ? 0 : frames - 1, adopted->start);
    engine.voice.state = frames > 0 ? AuditionState::FadeIn : AuditionState::Idle;
    engine.voice.clip = std::move(adopted);
  } else if (drop) {
    engine.adopted_clip = nullptr;
    retire_voice_clip(engine, shared, context);
    clear_voice(engine.voice);
  }

  // A plain load first: taking the cell for ownership every chunk costs more than the chunk's
  // bookkeeping otherwise. A request stored after the load is taken in the next chunk.
  if (shared.seek_request.load(std::memory_order_relaxed) == -1) return;
  const std::int64_t seek = shared.seek_request.exchange(-1, std::memory_order_relaxed);
  AuditionVoice& voice = engine.voice;
  if (seek == -1 || !voice.clip || voice.clip->clip.frames == 0) return;
  const std::uint64_t target =
      std::min<std::uint64_t>(voice.clip->clip.frames - 1, static_cast<std::uint64_t>(seek));
  if (voice.state == AuditionState::FadeIn && voice.ramp == 0) {
    voice.position = target;
    voice.pending_restart.reset();
  } else if (voice.state == AuditionState::Idle) {
    voice.position = target;
    voice.ramp = 0;
    voice.pending_restart.reset();
    voice.state = AuditionState::FadeIn;
  } else {
    voice.pending_restart = target;
    voice.state = AuditionState::FadeOut;
  }
}

// A chunk without an input or an output has nothing to record: its outputs and meters go silent.
void silence_chunk(const kovra::AudioBuffer& buffer, const kovra::ProcessContext& context) {
  for (std::size_t c = 0; c < buffer.num_outputs(); ++c) {
    auto out = buffer.output(c);
    std::fill(out.begin(), out.end(), 0.0f);
  }
  if (context.meter_sink) {
    context.meter_sink(kInputPeakMeter, 0.0f);
    context.meter_sink(kOutputPeakMeter, 0.0f);
  }
}

// Asks for a resize when the chunk's channels or the "Buffer Length" want another ring. A ring
// holds at most two channels, so a wider chunk asks for two.
void request_ring_size(RecorderEngine& engine, const RecorderParams& params,
                       const kovra::ProcessContext& context, std::size_t io_channels) {
  RecorderShared& shared = *params.shared;
  const std::uint64_t ring_channels = std::min<std::uint64_t>(io_channels, 2);
  const std::uint64_t capacity = wanted_capacity(engine, params);
  if (capacity != engine.ring->capacity() || ring_channels != engine.ring->channels()) {
    if (ring_channels != shared.requested_channels.load(std::memory_order_relaxed) ||
        capacity != shared.requested_capacity.load(std::memory_order_relaxed)) {
      shared.requested_capacity.store(capacity, std::memory_order_relaxed);
      shared.requested_channels.store(static_cast<std::uint32_t>(ring_channels),
                                      std::memory_order_relaxed);
      post_request<ResizeRequest>(context, engine.job_scope, capacity, ring_channels);
    }
  } else if (shared.requested_capacity.load(std::memory_order_relaxed) != 0) {
    // A request that could not be met (no memory for the larger ring) is forgotten once the
    // current size is wanted again, so choosing the larger size later asks afresh.
    shared.requested_capacity.store(0, std::memory_order_relaxed);
  }
}

// Whether the audition plays in this chunk: with the host's transport when following it, else
// with the "Audition" switch.
struct AuditionPlay {
  bool follow = false;
  bool play = false;
  bool just_started = false;  // the host's transport started with this chunk
};

AuditionPlay audition_play(const RecorderEngine& engine, const RecorderParams& params,
                           const kovra::ProcessContext& context) {
  AuditionPlay result;
  result.follow = params.shared->follow_transport.load(std::memory_order_relaxed);
  const bool host_playing = context.transport.playing;
  result.play =
      result.follow ? host_playing : params.audition.value.load(std::memory_order_relaxed);
  result.just_started = host_playing && !engine.transport.was_playing;
  return result;
}

// The first two output columns; a one-column chunk has no right one.
struct StereoOutputs {
  float* left = nullptr;
  float* right = nullptr;
};

// Every input sample is sanitised once and goes into the ring (unless paused), into its peak
// tables and straight into the outputs, which the input fills wherever no audition plays. A
// one-column chunk records and sends on the left input alone. Returns the input peak.
float record_and_pass_input(RecorderEngine& engine, const kovra::AudioBuffer& buffer,
                            const kovra::ProcessContext& context, std::size_t io_channels,
                            StereoOutputs out, bool paused) {
  const std::size_t frames = buffer.frames;
  const float* in_left = buffer.input(0).data();
  const float* in_right = buffer.input(io_channels >= 2 ? 1 : 0).data();
  if (paused || frames == 0) {
    PeakEntry unused = kEmptyPeak;
    return record_pass(in_left, in_right, frames,
                       PassTargets{nullptr, nullptr, out.left, out.right}, unused);
  }
  const float input_peak = ring_record(*engine.ring, engine.peaks, engine.write_count,
                                       PlanarInput{in_left, in_right, frames}, out.left, out.right);
  // Keep the drain job mapping the ring's pages in ahead of the writer until all are in.
  if ((engine.write_count % kPrefaultStride) + frames >= kPrefaultStride &&
      !ring_prefault_done(*engine.ring)) {
    post_drain(engine, context);
  }
  engine.write_count += frames;
  return input_peak;
}

// Renders the audition and writes it, sanitised, where the voice played; the outputs already
// hold the input elsewhere. Returns the output peak, which equals the input peak unless the
// audition replaced something.
float play_audition(RecorderEngine& engine, const RecorderParams& params, StereoOutputs out,
                    std::size_t frames, bool play, float input_peak) {
  if (engine.voice.state == AuditionState::Idle && !play) return input_peak;
  const std::size_t covered = audition_frames_covered(
      render_audition_voice(engine.voice, engine.audition_scratch.data(), frames, play,
                            params.audition_loop.value.load(std::memory_order_relaxed)),
      frames);
  if (covered == 0) return input_peak;
  for (std::size_t i = 0; i < covered; ++i) {
    const StereoFrame& frame = engine.audition_scratch[i];
    out.left[i] = sanitize_sample(frame.left);
    if (out.right != nullptr) out.right[i] = sanitize_sample(frame.right);
  }
  PeakEntry unused = kEmptyPeak;
  return record_pass(out.left, out.right != nullptr ? out.right : out.left, frames, PassTargets{},
                     unused);
}

// Channels past the second carry the right column.
void copy_right_to_extra_outputs(const kovra::AudioBuffer& buffer, std::size_t io_channels,
                                 const float* right) {
  for (std::size_t c = 2; c < io_channels; ++c) {
    auto out = buffer.output(c);
    std::copy(right, right + buffer.frames, out.begin());
  }
}

// A clip that finished while play is off is let go.
void release_finished_clip(RecorderEngine& engine, RecorderShared& shared,
                           const kovra::ProcessContext& context, bool play) {
  if (engine.voice.state != AuditionState::Idle || play || engine.adopted_clip == nullptr) return;
  engine.adopted_clip = nullptr;
  engine.audition_slot_seen = RecorderEngine::kUnseen;  // the slot's clip counts as new again
  clear_voice(engine.voice);
  retire_voice_clip(engine, shared, context);
}

// Publishes the chunk's state; the write position last, after the chunk's frames are in the ring.
void publish_chunk(const RecorderEngine& engine, RecorderShared& shared, std::size_t io_channels,
                   bool paused) {
  shared.channels.store(static_cast<std::uint32_t>(std::min<std::size_t>(io_channels, 0xFFFFFFFF)),
                        std::memory_order_relaxed);
  shared.paused.store(paused, std::memory_order_relaxed);
  shared.audition_position.store(engine.voice.state == AuditionState::Idle
                                     ? -1
                                     : static_cast<std::int64_t>(engine.voice.position),
                                 std::memory_order_relaxed);
  shared.write_position.store(engine.write_count, std::memory_order_release);
}

}  // namespace

RecorderShared::RecorderShared()
    : ring(ring_new(2, kInitialRingCapacity, 0)),
      markers(std::make_shared<MarkerRing>()),
      job_scope(std::make_shared<kovra::JobScope>()) {}

std::shared_ptr<RecorderShared> recorder_shared_new() {
  return std::make_shared<RecorderShared>();
}

// Declared with the parameters; made here because the recorder owns what the set shares.
std::shared_ptr<RecorderParams> params_new() {
  auto params = std::make_shared<RecorderParams>();
  params->shared = recorder_shared_new();
  params->validate_param_ids();
  return params;
}

RecorderEngine::RecorderEngine(const RecorderParams& params)
    : job_scope(params.shared->job_scope), ring(params.shared->ring.load()) {}

RecorderEngine::~RecorderEngine() {
  kovra::close_job_scope(*job_scope);
}

std::string ring_memory_error(std::uint64_t capacity, double sample_rate) {
  const double minutes = static_cast<double>(capacity) / std::fmax(sample_rate, 1.0) / 60.0;
  char text[96];
  std::snprintf(text, sizeof text, "not enough memory for a %.0f min recording buffer", minutes);
  return text;
}

std::optional<std::uint32_t> buffer_length_index_of(std::uint64_t capacity, double sample_rate) {
  for (std::uint32_t i = 0; i < kBufferLengthTexts.size(); ++i) {
    if (wanted_ring_capacity(i, sample_rate) == capacity) return i;
  }
  return std::nullopt;
}

std::string ring_resize_failure_text(std::uint64_t failed_capacity, std::uint64_t kept_capacity,
                                     double sample_rate) {
  std::string text = ring_memory_error(failed_capacity, sample_rate);
  if (const auto kept = buffer_length_index_of(kept_capacity, sample_rate)) {
    text += "; still recording into the " + std::string(kBufferLengthTexts[*kept]) + " one";
  }
  return text;
}

std::uint64_t wanted_ring_capacity(std::uint32_t buffer_length_index, double sample_rate) {
  const double rate = std::fmax(sample_rate, 1.0);  // a NaN rate counts as 1.0
  const double frames =
      std::fmax(std::round(static_cast<double>(seconds_for_index(buffer_length_index)) * rate),
                static_cast<double>(kRingGranule));
  const std::uint64_t capacity = kovra::saturate_cast<std::uint64_t>(frames);
  const std::uint64_t rounded = (capacity / kRingGranule) * kRingGranule;
  if (rounded == capacity) return capacity;
  // The largest multiple of the granule stands in for a capacity that cannot be rounded up.
  return rounded > std::numeric_limits<std::uint64_t>::max() - kRingGranule
             ? rounded
             : rounded + kRingGranule;
}

kovra::Status engine_prepare(RecorderEngine& engine, const RecorderParams& params,
                             const PrepareConfig& config) {
  RecorderShared& shared = *params.shared;
  engine.sample_rate = std::fmax(config.sample_rate, 1.0);
  const std::size_t scratch =
      static_cast<std::size_t>(std::max<std::uint64_t>(1, config.max_block));
  engine.audition_scratch.assign(scratch, StereoFrame{});
  engine.transport = TransportTracker{};
  shared.tempo.store(0.0, std::memory_order_relaxed);
  shared.time_signature.store(0, std::memory_order_relaxed);
  engine.capacity_index = ~std::uint32_t{0};

  // A ring a resize installed since the last chunk is the recording now: take it over first
  // (outside the callback, so the ring it replaces may be released right here).
  (void)take_installed_ring(engine, shared, /*look_whatever_the_version=*/true);

  // Keep the recording whenever the installed ring already has the wanted size at this rate
  // (a later preparation for a larger block, after a "Buffer Length" change, included).
  const std::uint64_t capacity = wanted_capacity(engine, params);
  if (engine.prepared_rate == engine.sample_rate && engine.ring->capacity() == capacity) return {};

  auto home = shared.ring_home();
  std::shared_ptr<RingStorage> installed = ring_install(home, 2, capacity);
  if (!installed) {
    return kovra::Error{ring_memory_error(capacity, engine.sample_rate) + " (" +
                        std::to_string(capacity) + " frames of 2 channels)"};
  }
  std::shared_ptr<RingStorage> previous = std::exchange(engine.ring, std::move(installed));
  // Readers still holding the old ring must not read the new recording's positions from it.
  ring_seal(*previous, 0);
  engine.ring_slot_seen = shared.ring.version();
  engine.peaks = RingPeakState{};
  engine.write_count = 0;
  marker_ring_clear(*shared.markers);
  engine.prepared_rate = engine.sample_rate;
  shared.sample_rate.store(
      kovra::saturate_cast<std::uint32_t>(std::trunc(std::fmin(engine.sample_rate, 4294967295.0))),
      std::memory_order_relaxed);
  shared.write_position.store(0, std::memory_order_release);
  return {};
}

void engine_process(RecorderEngine& engine, const RecorderParams& params,
                    const kovra::AudioBuffer& buffer, const kovra::ProcessContext& context) {
  RecorderShared& shared = *params.shared;
  const std::size_t frames = buffer.frames;
  const std::size_t io_channels = std::min(buffer.num_inputs(), buffer.num_outputs());
  const bool paused = params.record_pause.value.load(std::memory_order_relaxed);

  adopt_swapped_ring(engine, shared, context);
  if (io_channels == 0) {
    silence_chunk(buffer, context);
    return;
  }
  // The audition scratch grows for a longer chunk than preparation announced; never shrinks.
  if (engine.audition_scratch.size() < frames) engine.audition_scratch.resize(frames);
  request_ring_size(engine, params, context, io_channels);

  const AuditionPlay audition = audition_play(engine, params, context);
  if (audition.play) {
    take_audition_changes(engine, shared, context, audition.follow, audition.just_started);
  }
  // Transport and markers, at the position of the chunk's first frame.
  track_transport(engine.transport,
                  TransportOutputs{shared.tempo, shared.time_signature, *shared.markers},
                  context.transport, engine.write_count, engine.sample_rate, frames, paused);

  const StereoOutputs out{buffer.output(0).data(),
                          io_channels >= 2 ? buffer.output(1).data() : nullptr};
  const float input_peak = record_and_pass_input(engine, buffer, context, io_channels, out, paused);
  const float output_peak = play_audition(engine, params, out, frames, audition.play, input_peak);
  copy_right_to_extra_outputs(buffer, io_channels, out.right);
  release_finished_clip(engine, shared, context, audition.play);
  publish_chunk(engine, shared, io_channels, paused);

  // Meters, input first.
  if (context.meter_sink) {
    context.meter_sink(kInputPeakMeter, input_peak);
    context.meter_sink(kOutputPeakMeter, output_peak);
  }
}

void drain_retired(RecorderShared& shared) {
  while (shared.retired_rings.try_pop()) {
  }
  while (shared.retired_clips.try_pop()) {
  }
}

void drain_job(DrainRequest request, const RecorderParams& params) {
  RecorderShared& shared = *params.shared;
  drain_retired(shared);
  // The recorder's housekeeping job also maps in the ring's pages ahead of the writer.
  const std::shared_ptr<RingStorage> ring = shared.ring.load();
  if (ring) ring_prefault(*ring, shared.write_position.load(std::memory_order_acquire));
  (void)request;  // the token is released when the request goes out of scope
}

void resize_job(ResizeRequest request, const RecorderParams& params) {
  RecorderShared& shared = *params.shared;
  const kovra::JobScope* scope = request.token.scope();
  auto home = shared.ring_home();
  const auto outcome = resize_ring(home, request.capacity, request.channels,
                                   [scope] { return scope != nullptr && scope->closed(); });
  if (outcome == ResizeOutcome::Resized) drain_retired(shared);
  if (outcome == ResizeOutcome::OutOfMemory) {
    shared.failed_capacity.store(request.capacity, std::memory_order_relaxed);
    shared.resize_failures.fetch_add(1, std::memory_order_release);
    // An open editor says so in its status line; standard error tells every run, also one
    // without a window.
    const std::shared_ptr<RingStorage> kept = shared.ring.load();
    kovra::log_warning(
        "quorvane::recorder",
        ring_resize_failure_text(request.capacity, kept ? kept->capacity() : 0,
                                 shared.sample_rate.load(std::memory_order_relaxed)));
  }
}

void publish_audition_clip(RecorderShared& shared, ClipBuffer clip, std::uint64_t start) {
  shared.seek_request.store(-1, std::memory_order_relaxed);
  auto wrapped = std::make_shared<const AuditionClip>(AuditionClip{std::move(clip), start});
  shared.audition.swap(std::move(wrapped));  // the previous clip is released here
}

}  // namespace quorvane
