/*
 * Forwards each operation of the table to the matching HostCallbacks member, one wrapper per slot,
 * so an editor reaches the host only through these functions. Every wrapper but one passes its
 * arguments straight through and returns the callback's result; host_format_value_into copies the
 * formatted text into a buffer the caller owns.
 */
#include "kovra-core/src/host_context.hpp"

#include <utility>

namespace kovra {

void host_begin_edit(const HostCallbacks& host, std::uint32_t id) {
  host.begin_edit(id);
}

void host_set_normalized(const HostCallbacks& host, std::uint32_t id, double normalized) {
  host.set_normalized(id, normalized);
}

void host_end_edit(const HostCallbacks& host, std::uint32_t id) {
  host.end_edit(id);
}

bool host_request_resize(const HostCallbacks& host, std::uint32_t width, std::uint32_t height) {
  return host.request_resize(width, height);
}

double host_get_normalized(const HostCallbacks& host, std::uint32_t id) {
  return host.get_normalized(id);
}

double host_get_plain(const HostCallbacks& host, std::uint32_t id) {
  return host.get_plain(id);
}

std::string host_format_value(const HostCallbacks& host, std::uint32_t id) {
  return host.format_value(id);
}

void host_format_value_into(const HostCallbacks& host, std::uint32_t id, std::string& buffer) {
  // The callback's string is formatted into a temporary first, then the buffer is cleared and
  // appended to, so the buffer keeps its existing allocation rather than being replaced by a new
  // string.
  const std::string text = host.format_value(id);
  buffer.clear();
  buffer.append(text);
}

float host_meter_value(const HostCallbacks& host, std::uint32_t meter_id) {
  return host.meter_value(meter_id);
}

std::vector<std::uint8_t> host_read_record(const HostCallbacks& host) {
  return host.read_record();
}

// The record is moved on, so the caller's bytes pass to the callback without a second copy at this
// level.
void host_post_message(const HostCallbacks& host, std::vector<std::uint8_t> record) {
  host.post_message(std::move(record));
}

TransportInfo host_transport(const HostCallbacks& host) {
  return host.transport();
}

}  // namespace kovra
