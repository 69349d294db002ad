#include "src/dsp/recorder.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "kovra-core/src/task_channel.hpp"
#include "platform/numeric.hpp"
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

// Step 1 of the process: take over a ring a resize job installed.
void adopt_swapped_ring(RecorderEngine& engine, RecorderShared& shared,
                        const kovra::ProcessContext& context) {
  std::shared_ptr<RingStorage> adopted;
  {
    auto current = shared.ring.read();
    if (current.get() == nullptr || current.get() == engine.ring.get()) return;
    adopted = current.adopt();
  }
  // The resize copied up to the write position it read; the frames recorded since then are
  // copied here, so a "Buffer Length" change loses no audio.
  ring_adopt(*adopted, *engine.ring, engine.write_count, engine.peaks);
  shared.retired_rings.push(std::exchange(engine.ring, std::move(adopted)));
  post_drain(engine, context);
}

// Step 4 of the process: adopt or drop the published clip and take a seek request.
void take_audition_changes(RecorderEngine& engine, RecorderShared& shared,
                           const kovra::ProcessContext& context, bool follow, bool just_started) {
  const bool restart = follow && just_started;
  std::shared_ptr<const AuditionClip> adopted;
  bool drop = false;
  {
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

}  // namespace

RecorderShared::RecorderShared()
    : ring(ring_new(2, kInitialRingCapacity, 0)),
      markers(std::make_shared<MarkerRing>()),
      job_scope(std::make_shared<kovra::JobScope>()) {}

std::shared_ptr<RecorderShared> recorder_shared_new() {
  return std::make_shared<RecorderShared>();
}

RecorderEngine::RecorderEngine(const RecorderParams& params)
    : job_scope(params.shared->job_scope), ring(params.shared->ring.load()) {}

RecorderEngine::~RecorderEngine() {
  kovra::close_job_scope(*job_scope);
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

void engine_prepare(RecorderEngine& engine, const RecorderParams& params,
                    const PrepareConfig& config) {
  RecorderShared& shared = *params.shared;
  engine.sample_rate = std::fmax(config.sample_rate, 1.0);
  const std::size_t scratch =
      static_cast<std::size_t>(std::max<std::uint64_t>(1, config.max_block));
  engine.input_scratch.assign(scratch, StereoFrame{});
  engine.audition_scratch.assign(scratch, StereoFrame{});
  engine.transport = TransportTracker{};
  shared.tempo.store(0.0, std::memory_order_relaxed);
  shared.time_signature.store(0, std::memory_order_relaxed);

  const std::uint64_t capacity = wanted_ring_capacity(
      params.buffer_length.value.load(std::memory_order_relaxed), engine.sample_rate);
  if (engine.prepared && engine.prepared->first == engine.sample_rate &&
      engine.prepared->second == capacity) {
    return;
  }
  auto home = shared.ring_home();
  engine.ring = ring_install(home, 2, capacity);
  engine.peaks = RingPeakState{};
  engine.write_count = 0;
  marker_ring_clear(*shared.markers);
  engine.prepared = std::make_pair(engine.sample_rate, capacity);
  shared.sample_rate.store(
      kovra::saturate_cast<std::uint32_t>(std::trunc(std::fmin(engine.sample_rate, 4294967295.0))),
      std::memory_order_relaxed);
  shared.write_position.store(0, std::memory_order_release);
}

void engine_process(RecorderEngine& engine, const RecorderParams& params,
                    const kovra::AudioBuffer& buffer, const kovra::ProcessContext& context) {
  RecorderShared& shared = *params.shared;
  const std::size_t frames = buffer.frames;
  const std::size_t io_channels = std::min(buffer.num_inputs(), buffer.num_outputs());
  const bool paused = params.record_pause.value.load(std::memory_order_relaxed);

  adopt_swapped_ring(engine, shared, context);

  // A chunk without an input or an output has nothing to record or to write.
  if (io_channels == 0) {
    for (std::size_t c = 0; c < buffer.num_outputs(); ++c) {
      auto out = buffer.output(c);
      std::fill(out.begin(), out.end(), 0.0f);
    }
    if (context.meter_sink) {
      context.meter_sink(kInputPeakMeter, 0.0f);
      context.meter_sink(kOutputPeakMeter, 0.0f);
    }
    return;
  }

  // 2. Scratch grows for a longer chunk than preparation announced; it never shrinks.
  if (engine.input_scratch.size() < frames) engine.input_scratch.resize(frames);
  if (engine.audition_scratch.size() < frames) engine.audition_scratch.resize(frames);

  // 3. Ring size. A ring holds at most two channels, so a wider chunk asks for two.
  const std::uint64_t ring_channels = std::min<std::uint64_t>(io_channels, 2);
  const std::uint64_t capacity = wanted_ring_capacity(
      params.buffer_length.value.load(std::memory_order_relaxed), engine.sample_rate);
  if (capacity != engine.ring->capacity() || ring_channels != engine.ring->channels()) {
    if (ring_channels != shared.requested_channels.load(std::memory_order_relaxed) ||
        capacity != shared.requested_capacity.load(std::memory_order_relaxed)) {
      shared.requested_capacity.store(capacity, std::memory_order_relaxed);
      shared.requested_channels.store(static_cast<std::uint32_t>(ring_channels),
                                      std::memory_order_relaxed);
      post_request<ResizeRequest>(context, engine.job_scope, capacity, ring_channels);
    }
  }

  // 4. Audition hand-offs.
  const bool follow = shared.follow_transport.load(std::memory_order_relaxed);
  const bool host_playing = context.transport.playing;
  const bool play = follow ? host_playing : params.audition.value.load(std::memory_order_relaxed);
  const bool just_started = host_playing && !engine.transport.was_playing;
  if (play) take_audition_changes(engine, shared, context, follow, just_started);

  // 5. Transport and markers, at the position of the chunk's first frame.
  track_transport(engine.transport,
                  TransportOutputs{shared.tempo, shared.time_signature, *shared.markers},
                  context.transport, engine.write_count, engine.sample_rate, frames, paused);

  // 6. Input, sanitised.
  const auto left_in = buffer.input(0);
  const auto right_in = buffer.input(io_channels >= 2 ? 1 : 0);
  float input_peak = 0.0f;
  for (std::size_t i = 0; i < frames; ++i) {
    const float l = sanitize_sample(left_in[i]);
    const float r = sanitize_sample(right_in[i]);
    engine.input_scratch[i] = {l, r};
    // Sanitised values are finite, so plain comparisons are exact here.
    input_peak = std::max(input_peak, std::fabs(l));
    if (io_channels >= 2) input_peak = std::max(input_peak, std::fabs(r));
  }

  // 7. Record.
  if (!paused && frames > 0) {
    ring_record(*engine.ring, engine.peaks, engine.write_count,
                std::span<const StereoFrame>(engine.input_scratch.data(), frames));
    engine.write_count += frames;
  }

  // 8. Audition render.
  const bool active = engine.voice.state != AuditionState::Idle || play;
  std::size_t covered = 0;
  if (active) {
    covered = audition_frames_covered(
        render_audition_voice(engine.voice, engine.audition_scratch.data(), frames, play,
                              params.audition_loop.value.load(std::memory_order_relaxed)),
        frames);
  }

  // 9. Outputs: the audition where the voice played, the input (already sanitised) elsewhere.
  float output_peak = 0.0f;
  for (std::size_t c = 0; c < io_channels; ++c) {
    auto out = buffer.output(c);
    const bool left = c == 0;
    for (std::size_t i = 0; i < covered; ++i) {
      const StereoFrame& frame = engine.audition_scratch[i];
      const float value = sanitize_sample(left ? frame.left : frame.right);
      out[i] = value;
      output_peak = std::max(output_peak, std::fabs(value));
    }
    for (std::size_t i = covered; i < frames; ++i) {
      const StereoFrame& frame = engine.input_scratch[i];
      const float value = left ? frame.left : frame.right;
      out[i] = value;
      output_peak = std::max(output_peak, std::fabs(value));
    }
  }

  // 10. A clip that finished while play is off is let go.
  if (engine.voice.state == AuditionState::Idle && !play && engine.adopted_clip != nullptr) {
    engine.adopted_clip = nullptr;
    clear_voice(engine.voice);
    retire_voice_clip(engine, shared, context);
  }

  // 11. Publish; the write position last, after the chunk's frames are in the ring.
  shared.channels.store(static_cast<std::uint32_t>(std::min<std::size_t>(io_channels, 0xFFFFFFFF)),
                        std::memory_order_relaxed);
  shared.paused.store(paused, std::memory_order_relaxed);
  shared.audition_position.store(engine.voice.state == AuditionState::Idle
                                     ? -1
                                     : static_cast<std::int64_t>(engine.voice.position),
                                 std::memory_order_relaxed);
  shared.write_position.store(engine.write_count, std::memory_order_release);

  // 12. Meters, input first.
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
  drain_retired(*params.shared);
  (void)request;  // the token is released when the request goes out of scope
}

void resize_job(ResizeRequest request, const RecorderParams& params) {
  RecorderShared& shared = *params.shared;
  const kovra::JobScope* scope = request.token.scope();
  auto home = shared.ring_home();
  const auto outcome = resize_ring(home, request.capacity, request.channels,
                                   [scope] { return scope != nullptr && scope->closed(); });
  if (outcome == ResizeOutcome::Resized) drain_retired(shared);
}

void publish_audition_clip(RecorderShared& shared, ClipBuffer clip, std::uint64_t start) {
  shared.seek_request.store(-1, std::memory_order_relaxed);
  auto wrapped = std::make_shared<const AuditionClip>(AuditionClip{std::move(clip), start});
  shared.audition.swap(std::move(wrapped));  // the previous clip is released here
}

}  // namespace quorvane
