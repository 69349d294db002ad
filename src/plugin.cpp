/*
 * Builds and runs one recorder instance. The constructor creates the parameters first, because the
 * task channels and the engine are both built from them. plugin_prepare prepares the engine, then
 * posts a drain job holding the engine's job token. plugin_process applies the chunk's parameter
 * changes, runs the engine under a denormal guard with a context built from this instance's
 * reader, meter sink and channels, and then runs the after-process hook until it has cleared the
 * shared bytes once. The destructor closes the engine's job scope before any member is destroyed.
 */
#include "src/plugin.hpp"

#include <variant>

#include "kovra-core/src/task_channel.hpp"
#include "kovra-core/src/tasks.hpp"
#include "platform/compute/fp_env.hpp"
#include "src/dsp/spectral_job.hpp"
#include "src/ui/editor_jobs.hpp"

namespace quorvane {
namespace {

// Size in bytes of the shared byte record made by the constructor.
constexpr std::size_t kSharedBytesCapacity = 256;

std::shared_ptr<const kovra::TaskChannelList> make_task_channels(
    const std::shared_ptr<RecorderParams>& params) {
  // Each job handler holds its own copy of the params shared_ptr, so the parameters stay alive as
  // long as the channel keeps the handler.
  auto channels = std::make_shared<kovra::TaskChannelList>();
  channels->push_back(kovra::TaskChannelHandle<ResizeRequest>::create(
      [params](ResizeRequest request) { resize_job(std::move(request), *params); }, true));
  channels->push_back(kovra::TaskChannelHandle<DrainRequest>::create(
      [params](DrainRequest request) { drain_job(std::move(request), *params); }, true));
  channels->push_back(kovra::TaskChannelHandle<SpectralRequest>::create(
      [params](SpectralRequest request) { spectral_job(std::move(request), *params); }, true));
  // The editor's file reads and writes and its loudness measurement (editor_jobs.hpp).
  channels->push_back(kovra::TaskChannelHandle<EditorJobRequest>::create(
      [](EditorJobRequest request) { request.run(); }, true));
  return channels;
}

// Uses the same converters as RecorderParams::set_plain and writes the atomics directly; ids other
// than the four are ignored.
void apply_param_change(RecorderParams& params, std::uint32_t id, double value) {
  switch (id) {
    case kBufferLengthId:
      params.buffer_length.value.store(buffer_length_index_from_plain(value),
                                       std::memory_order_relaxed);
      break;
    case kRecordPauseId:
      params.record_pause.value.store(switch_from_plain(value), std::memory_order_relaxed);
      break;
    case kAuditionId:
      params.audition.value.store(switch_from_plain(value), std::memory_order_relaxed);
      break;
    case kAuditionLoopId:
      params.audition_loop.value.store(switch_from_plain(value), std::memory_order_relaxed);
      break;
    default:
      break;  // not one of ours
  }
}

}  // namespace

// Members are initialised in declaration order: params first, since task_channels and engine both
// read it; reordering the fields in the header would break this.
RecorderPlugin::RecorderPlugin()
    : params(params_new()),
      task_channels(make_task_channels(params)),
      engine(*params),
      meters(std::make_shared<MeterSlots>()),
      shared_bytes(kovra::shared_bytes_new(kSharedBytesCapacity)) {
  kovra::task_pool_global();
}

RecorderPlugin::~RecorderPlugin() {
  // The destructor body runs before any member is destroyed, so the job scope is closed while the
  // channels and parameters still exist.
  kovra::close_job_scope(*engine.job_scope, task_channels.get());
}

std::unique_ptr<RecorderPlugin> plugin_new() {
  return std::make_unique<RecorderPlugin>();
}

kovra::Status plugin_prepare(RecorderPlugin& plugin, double sample_rate, std::uint64_t max_block) {
  // The sample rate is stored even when engine preparation fails.
  plugin.sample_rate = sample_rate;
  if (kovra::Status prepared =
          engine_prepare(plugin.engine, *plugin.params, PrepareConfig{sample_rate, max_block});
      !prepared) {
    return prepared;
  }
  // A fresh ring's pages are mapped in by the drain job ahead of the first blocks, while the host
  // starts its stream, instead of by the audio thread.
  auto* drain = kovra::find_task_channel<DrainRequest>(plugin.task_channels.get());
  // The drain job is posted only when a token could be taken and a drain channel exists; otherwise
  // nothing is posted and preparation still succeeds.
  if (auto token = kovra::job_token_take(plugin.engine.job_scope); token && drain != nullptr) {
    drain->post(DrainRequest{std::move(*token)});
  }
  return {};
}

void plugin_process(RecorderPlugin& plugin, const kovra::AudioBuffer& buffer,
                    const kovra::EventList& events, const kovra::ProcessContext& host_context) {
  // Every parameter change in the chunk is applied before any audio of it is processed; other
  // kinds of event are ignored here.
  for (const kovra::TimedEvent& event : events.events) {
    if (const auto* change = std::get_if<kovra::ParamChange>(&event.event)) {
      apply_param_change(*plugin.params, change->id, change->value);
    }
  }

  // Keeps the host's transport, output events, sample rate and flag, takes the frame count from
  // the buffer, and supplies this instance's parameter reader, meter sink and task channels.
  const kovra::ProcessContext context{host_context.transport,       host_context.output_events,
                                      host_context.sample_rate,     buffer.frames,
                                      param_reader(*plugin.params), meter_sink(*plugin.meters),
                                      plugin.task_channels.get(),   host_context.host_flag};
  {
    // The braces confine the guard to the engine call.
    const kovra::DenormalGuard denormals;
    engine_process(plugin.engine, *plugin.params, buffer, context);
  }

  // The hook stays armed until a pass has cleared the bytes while the record's flag reads false;
  // from then on this block never runs again for the instance.
  if (plugin.after_process) {
    bool cleared = false;
    if (try_clear_shared_bytes(*plugin.shared_bytes, cleared) && cleared &&
        !plugin.shared_bytes->flag.load(std::memory_order_relaxed)) {
      plugin.after_process = false;
    }
  }
}

// try_lock means a busy lock makes this return false at once, without waiting; a poisoned lock
// also returns false, and in both cases `cleared` is left untouched.
bool try_clear_shared_bytes(kovra::SharedBytes& record, bool& cleared) {
  auto guard = record.bytes.try_lock();
  if (!guard) return false;
  if (guard->poisoned()) return false;
  (*guard)->clear();
  cleared = true;
  return true;
}

}  // namespace quorvane
