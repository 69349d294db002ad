// FakeMidiBackend: an in-process MIDI service for tests, behind the same interface as the ALSA
// sequencer backend. Tests plug and unplug devices, make the service fail, and play raw bytes
// from a device; bytes reach every connection subscribed to that device through the same byte
// parser the real backend uses, on the thread that calls send(). Every operation is thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/midi/backend.hpp"

namespace kovra {

class FakeMidiBackend final : public MidiBackend {
 public:
  FakeMidiBackend();
  ~FakeMidiBackend() override;
  FakeMidiBackend(const FakeMidiBackend&) = delete;
  FakeMidiBackend& operator=(const FakeMidiBackend&) = delete;

  // Plugs in a device with one readable port. Each device gets a new client number (from 128,
  // as user clients on ALSA), so a device plugged in again is a new address.
  MidiPortRef add_device(std::string client_name, std::string port_name);
  // Unplugs the device: it disappears from listings, its name can no longer be read, and its
  // connections hear nothing more (they stay open until their owner closes them).
  void remove_device(MidiPortRef port);
  // A port whose name cannot be read (listed all the same).
  void set_name_readable(MidiPortRef port, bool readable);

  // While set, open_client fails (as with no sequencer) / connect fails.
  void set_open_fails(bool fails);
  void set_connect_fails(bool fails);

  // Plays bytes from the device into every connection subscribed to it; returns how many
  // connections received them. Callbacks run on the calling thread, before send() returns.
  std::size_t send(MidiPortRef port, std::span<const std::uint8_t> bytes);

  // Names of the clients open now, connected ones included, in the order they were opened.
  std::vector<std::string> open_client_names() const;
  // Number of clients ever opened under this name.
  std::size_t clients_opened(std::string_view client_name) const;
  // Number of open connections subscribed to the port.
  std::size_t connection_count(MidiPortRef port) const;
  // Local port names of all open connections.
  std::vector<std::string> local_port_names() const;

  Result<std::unique_ptr<MidiInputClient>> open_client(std::string_view client_name) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kovra
