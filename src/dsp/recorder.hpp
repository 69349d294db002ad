// The recorder's two records. RecorderShared is what the audio thread, the editor and the task-pool
// jobs share without locks; RecorderEngine is the audio thread's own state. Also: preparation, the
// audio process, the ring-resize and drain jobs, and the audition hand-off from the editor.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kovra-core/src/buffer.hpp"
#include "kovra-core/src/job_scope.hpp"
#include "platform/concurrency/lock_free_atomics.hpp"
#include "platform/concurrency/retire_queue.hpp"
#include "platform/concurrency/swap_slot.hpp"
#include "platform/result.hpp"
#include "src/dsp/audition.hpp"
#include "src/dsp/frame.hpp"
#include "src/dsp/record_pass.hpp"
#include "src/dsp/ring.hpp"
#include "src/dsp/spectral.hpp"
#include "src/dsp/transport.hpp"
#include "src/markers.hpp"

namespace quorvane {

class RecorderParams;
// The editor's saved state while no editor is open; the editor defines it, the recorder only
// keeps the slot.
struct EditorSession;

// Requests the audio thread posts to the recorder's task channels.
struct ResizeRequest {
  kovra::JobToken token;
  std::uint64_t capacity = 0;
  std::uint64_t channels = 0;
};
struct DrainRequest {
  kovra::JobToken token;
};

struct RecorderShared {
  RecorderShared();
  RecorderShared(const RecorderShared&) = delete;
  RecorderShared& operator=(const RecorderShared&) = delete;

  kovra::RetireQueue<std::shared_ptr<RingStorage>> retired_rings;
  kovra::RetireQueue<std::shared_ptr<const AuditionClip>> retired_clips;
  kovra::SwapSlot<RingStorage> ring;
  kovra::SwapSlot<const AuditionClip> audition;
  std::atomic<std::int64_t> seek_request{-1};
  SpectralState spectral;  // the analyser (spectral job only) and the published store
  kovra::SwapSlot<EditorSession> editor_session;
  std::atomic<std::uint64_t> write_position{0};
  std::atomic<std::int64_t> audition_position{-1};  // -1 while the voice is idle
  std::atomic<std::uint64_t> requested_capacity{0};
  std::atomic<double> tempo{0.0};
  std::atomic<std::uint32_t> sample_rate{0};
  std::atomic<std::uint32_t> channels{0};
  std::atomic<std::uint32_t> requested_channels{0};
  std::atomic<std::uint32_t> time_signature{0};  // numerator * 256 + denominator, 0 for none
  std::atomic<bool> paused{false};
  std::shared_ptr<MarkerRing> markers;
  std::shared_ptr<kovra::JobScope> job_scope;
  std::atomic<bool> follow_transport{false};
  // A resize whose ring could not be allocated: how many so far, and the capacity of the last
  // one. The recording goes on in the ring it had; the editor tells the user.
  std::atomic<std::uint64_t> resize_failures{0};
  std::atomic<std::uint64_t> failed_capacity{0};

  // The ring slot as the resize and preparation code see it.
  SlotRingHome ring_home() { return SlotRingHome(ring, write_position, requested_capacity); }
};

std::shared_ptr<RecorderShared> recorder_shared_new();

struct RecorderEngine {
  explicit RecorderEngine(const RecorderParams& params);
  ~RecorderEngine();  // closes the job scope and waits for posted jobs
  RecorderEngine(const RecorderEngine&) = delete;
  RecorderEngine& operator=(const RecorderEngine&) = delete;

  AuditionVoice voice;
  const AuditionClip* adopted_clip = nullptr;  // identity only, never dereferenced
  std::optional<double> prepared_rate;         // of the last preparation that built a ring
  TransportTracker transport;
  // The input goes straight from the host's buffer into the ring and the outputs; only the
  // audition voice renders into a scratch of its own.
  std::vector<StereoFrame> audition_scratch;
  std::shared_ptr<kovra::JobScope> job_scope;
  std::shared_ptr<RingStorage> ring;
  std::uint64_t write_count = 0;
  RingPeakState peaks;
  double sample_rate = 48000.0;

  // What the process saw last, so a chunk in which nothing changed costs no more than its
  // samples: swap counts of the ring and audition slots (kUnseen: read the slot), and the
  // capacity wanted for a "Buffer Length" index at the prepared rate.
  static constexpr std::uint64_t kUnseen = ~std::uint64_t{0};
  std::uint64_t ring_slot_seen = kUnseen;
  std::uint64_t audition_slot_seen = kUnseen;
  std::uint32_t capacity_index = ~std::uint32_t{0};
  std::uint64_t capacity_for_index = 0;
};

struct PrepareConfig {
  double sample_rate = 48000.0;
  std::uint64_t max_block = 0;
};

// Ring capacity for a "Buffer Length" index at a sample rate: the seconds times the rate, at
// least 4096 frames, rounded up to a multiple of 4096.
std::uint64_t wanted_ring_capacity(std::uint32_t buffer_length_index, double sample_rate);

// "not enough memory for a 20 min recording buffer" (the capacity in minutes at the rate).
std::string ring_memory_error(std::uint64_t capacity, double sample_rate);

// The "Buffer Length" index whose ring has `capacity` frames at the rate, if any.
std::optional<std::uint32_t> buffer_length_index_of(std::uint64_t capacity, double sample_rate);

// What a larger ring that could not be had leaves: ring_memory_error of the failed capacity, and
// "; still recording into the 2 min one" when the ring recording now has a choice's length.
std::string ring_resize_failure_text(std::uint64_t failed_capacity, std::uint64_t kept_capacity,
                                     double sample_rate);

// Runs outside the audio callback (the host holds the plug-in lock). A ring that cannot be
// allocated leaves the recording as it was and is the error.
kovra::Status engine_prepare(RecorderEngine& engine, const RecorderParams& params,
                             const PrepareConfig& config);

// One processing chunk on the audio thread. Never blocks, never frees a ring or a clip.
void engine_process(RecorderEngine& engine, const RecorderParams& params,
                    const kovra::AudioBuffer& buffer, const kovra::ProcessContext& context);

// Releases everything in both retire queues (on the calling thread).
void drain_retired(RecorderShared& shared);
// drain_retired, then the current ring's pages ahead of the write position (ring_prefault).
void drain_job(DrainRequest request, const RecorderParams& params);
void resize_job(ResizeRequest request, const RecorderParams& params);

// Hands a clip to the audio thread for audition, cancelling a pending seek.
void publish_audition_clip(RecorderShared& shared, ClipBuffer clip, std::uint64_t start);

}  // namespace quorvane
