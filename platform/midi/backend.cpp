#include "platform/midi/backend.hpp"

namespace kovra {

std::string format_midi_port_name(std::string_view client_name, std::string_view port_name,
                                  MidiPortRef port) {
  std::string name;
  name.reserve(client_name.size() + port_name.size() + 24);
  name.append(client_name).append(":").append(port_name).append(" ");
  name.append(std::to_string(port.client)).append(":").append(std::to_string(port.port));
  return name;
}

}  // namespace kovra
