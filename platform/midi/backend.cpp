/*
 * Shared MIDI helpers: a monotonic microsecond clock for stamping messages, and a display-name
 * builder for ports.
 */
#include "platform/midi/backend.hpp"

#include <chrono>

namespace kovra {

// The steady clock never runs backwards, but its epoch is unspecified, so only differences between
// stamps mean anything.
std::uint64_t steady_microseconds() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

// For example, client "Synth", port "Out" and ref {20, 0} give "Synth:Out 20:0"; the extra 24
// bytes reserve room for the separators and both numbers.
std::string format_midi_port_name(std::string_view client_name, std::string_view port_name,
                                  MidiPortRef port) {
  std::string name;
  name.reserve(client_name.size() + port_name.size() + 24);
  name.append(client_name).append(":").append(port_name).append(" ");
  name.append(std::to_string(port.client)).append(":").append(std::to_string(port.port));
  return name;
}

}  // namespace kovra
