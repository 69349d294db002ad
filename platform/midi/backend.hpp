// The MIDI input layer: a small interface over the system's MIDI service (the ALSA sequencer on
// Linux, the multimedia MIDI service on Windows) with an in-process fake behind the same
// interface for tests.
//
// The shape follows what a host needs to find a device and listen to it:
//   backend.open_client(name)      a client of the MIDI service, known to it under that name
//   client.input_ports()           the readable ports the client can see, in the service's order
//   client.port_name(port)         one port's display name, read afresh (the port may be gone)
//   client.connect(port, ...)      subscribes to the port; the client becomes the connection
//   connection destroyed           unsubscribes and stops the connection's handler thread
// A connection calls its callback on a handler thread of its own, once per complete message
// (running status expanded, SysEx reassembled, real-time bytes as one-byte messages).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace kovra {

// Address of a port on the MIDI service: sequencer client and port number on ALSA; on Windows
// the device number, with port 0.
struct MidiPortRef {
  std::uint32_t client = 0;
  std::uint32_t port = 0;

  friend bool operator==(const MidiPortRef&, const MidiPortRef&) = default;
};

// Called on the connection's handler thread with a receive time stamp in microseconds (steady
// clock) and the bytes of one complete message. The bytes are valid only during the call. It
// must not block: it stalls the delivery of every later message of that connection.
using MidiMessageCallback =
    std::function<void(std::uint64_t timestamp_us, std::span<const std::uint8_t> message)>;

// Now, as those time stamps count: microseconds on the steady clock.
std::uint64_t steady_microseconds();

// An open subscription to one port. Destroying it unsubscribes, waits for the handler thread to
// end (so the callback is never running afterwards) and closes the client it came from.
class MidiInputConnection {
 public:
  virtual ~MidiInputConnection() = default;
};

class MidiInputClient {
 public:
  virtual ~MidiInputClient() = default;

  // Ports that can be read and subscribed to for reading, in the order the service reports them.
  virtual std::vector<MidiPortRef> input_ports() = 0;

  // The port's display name (on ALSA in the form of format_midi_port_name); fails when the port
  // or its client is gone or its name cannot be read.
  virtual Result<std::string> port_name(MidiPortRef port) = 0;

  // Opens a local port named local_port_name and subscribes it to `port`. On success the client
  // is spent: everything it owned now belongs to the connection, and the only thing left to do
  // with the client object is to destroy it. On failure the client is unchanged.
  virtual Result<std::unique_ptr<MidiInputConnection>> connect(MidiPortRef port,
                                                               std::string_view local_port_name,
                                                               MidiMessageCallback callback) = 0;
};

class MidiBackend {
 public:
  virtual ~MidiBackend() = default;

  // Opens a client known to the service (and to other programs listing it) as client_name.
  virtual Result<std::unique_ptr<MidiInputClient>> open_client(std::string_view client_name) = 0;
};

// The MIDI service of the system the program was built for: the ALSA sequencer on Linux, the
// multimedia MIDI service on Windows. Each backend's own file defines it.
std::unique_ptr<MidiBackend> make_system_midi_backend();

// The one text a port is known by: "<client name>:<port name> <client number>:<port number>".
// Listing, matching and recording a connected device all use it.
std::string format_midi_port_name(std::string_view client_name, std::string_view port_name,
                                  MidiPortRef port);

}  // namespace kovra
