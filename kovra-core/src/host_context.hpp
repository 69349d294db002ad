// What an editor receives from its host when its window opens: the host callbacks (the only way
// an editor reaches the host), the plug-in's parameter set and an optional extra value the host
// attaches (the plug-in's task channels). The editor calls the callbacks through the operation
// table below, never directly, so the table can add derived operations.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kovra-core/src/buffer.hpp"
#include "kovra-core/src/events.hpp"
#include "kovra-core/src/params.hpp"

namespace kovra {

// Eleven callbacks in a fixed order; shared, never changed after construction, callable from any
// thread (the editor calls them from its window thread while the audio thread runs).
struct HostCallbacks {
  std::function<void(std::uint32_t id)> begin_edit;                               // 0
  std::function<void(std::uint32_t id, double normalized)> set_normalized;        // 1
  std::function<void(std::uint32_t id)> end_edit;                                 // 2
  std::function<bool(std::uint32_t width, std::uint32_t height)> request_resize;  // 3
  std::function<double(std::uint32_t id)> get_normalized;                         // 4
  std::function<double(std::uint32_t id)> get_plain;                              // 5
  std::function<std::string(std::uint32_t id)> format_value;                      // 6
  std::function<float(std::uint32_t meter_id)> meter_value;                       // 7
  std::function<std::vector<std::uint8_t>()> read_record;                         // 8
  std::function<void(std::vector<std::uint8_t> record)> post_message;             // 9
  std::function<TransportInfo()> transport;                                       // 10
};

struct EditorContext {
  std::shared_ptr<const HostCallbacks> callbacks;
  std::shared_ptr<Params> params;
  std::shared_ptr<const TaskChannelList> extra;  // may be null
};

// The operation table over HostCallbacks, in its order (0 to 11).
void host_begin_edit(const HostCallbacks& host, std::uint32_t id);
void host_set_normalized(const HostCallbacks& host, std::uint32_t id, double normalized);
void host_end_edit(const HostCallbacks& host, std::uint32_t id);
bool host_request_resize(const HostCallbacks& host, std::uint32_t width, std::uint32_t height);
double host_get_normalized(const HostCallbacks& host, std::uint32_t id);
double host_get_plain(const HostCallbacks& host, std::uint32_t id);
std::string host_format_value(const HostCallbacks& host, std::uint32_t id);
// Replaces the buffer's text with the formatted value, reusing its capacity.
void host_format_value_into(const HostCallbacks& host, std::uint32_t id, std::string& buffer);
float host_meter_value(const HostCallbacks& host, std::uint32_t meter_id);
std::vector<std::uint8_t> host_read_record(const HostCallbacks& host);
void host_post_message(const HostCallbacks& host, std::vector<std::uint8_t> record);
TransportInfo host_transport(const HostCallbacks& host);

}  // namespace kovra
