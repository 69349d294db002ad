// Host callbacks for editor tests: parameter gestures are recorded in order and written to the
// plug-in's parameter set (as the standalone host does), meters read a value the test sets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kovra-core/src/host_context.hpp"
#include "kovra-core/src/task_channel.hpp"
#include "src/params.hpp"
#include "src/ui/editor_jobs.hpp"

namespace quorvane::testing {

struct HostCall {
  std::string op;  // "begin", "set" or "end"
  std::uint32_t id = 0;
  double value = 0.0;
  bool operator==(const HostCall&) const = default;
};

struct RecordingHost {
  std::shared_ptr<RecorderParams> params;
  std::shared_ptr<std::vector<HostCall>> calls = std::make_shared<std::vector<HostCall>>();
  std::shared_ptr<float> meter = std::make_shared<float>(0.0f);
  // What the host's status record says (why nothing is recorded; empty: nothing wrong).
  std::shared_ptr<std::string> fault = std::make_shared<std::string>();
  std::shared_ptr<kovra::HostCallbacks> callbacks = std::make_shared<kovra::HostCallbacks>();

  explicit RecordingHost(std::shared_ptr<RecorderParams> p) : params(std::move(p)) {
    auto log = calls;
    auto set = params;
    auto level = meter;
    auto reason = fault;
    callbacks->begin_edit = [log](std::uint32_t id) { log->push_back({"begin", id, 0.0}); };
    callbacks->set_normalized = [log, set](std::uint32_t id, double v) {
      log->push_back({"set", id, v});
      set->set_normalized(id, v);
    };
    callbacks->end_edit = [log](std::uint32_t id) { log->push_back({"end", id, 0.0}); };
    callbacks->request_resize = [](std::uint32_t, std::uint32_t) { return false; };
    callbacks->get_normalized = [set](std::uint32_t id) {
      return set->get_normalized(id).value_or(0.0);
    };
    callbacks->get_plain = [set](std::uint32_t id) { return set->get_plain(id).value_or(0.0); };
    callbacks->format_value = [](std::uint32_t) { return std::string(); };
    callbacks->meter_value = [level](std::uint32_t id) {
      return id == kInputPeakMeter ? *level : 0.0f;
    };
    callbacks->read_record = [reason] {
      return std::vector<std::uint8_t>(reason->begin(), reason->end());
    };
    callbacks->post_message = [](std::vector<std::uint8_t>) {};
    callbacks->transport = [] { return kovra::TransportInfo{}; };
  }

  // The host's task channels; none unless a test gives the editor its job channel, with which
  // the editor's long work runs on the real task pool as under the standalone host.
  std::shared_ptr<const kovra::TaskChannelList> channels;
  void enable_editor_jobs() {
    auto list = std::make_shared<kovra::TaskChannelList>();
    list->push_back(kovra::TaskChannelHandle<EditorJobRequest>::create(
        [](EditorJobRequest request) { request.run(); }, true));
    channels = std::move(list);
  }

  kovra::EditorContext context() const { return kovra::EditorContext{callbacks, params, channels}; }

  // The three calls of one gesture.
  static std::vector<HostCall> gesture(std::uint32_t id, double value) {
    return {{"begin", id, 0.0}, {"set", id, value}, {"end", id, 0.0}};
  }
};

}  // namespace quorvane::testing
