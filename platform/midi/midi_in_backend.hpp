// MIDI input over a numbered device list with a driver callback: the shape of the Windows
// multimedia MIDI input service. Devices are numbered 0 to n - 1 in the service's order (the
// numbers shift when a device goes away), opened by number, and report through a callback on a
// thread of the driver: short messages packed into one word, System Exclusive data in buffers
// the program lends the driver and gets back full.
//
// The service's calls sit behind MidiInApi, a table with one entry per call, so everything
// above them (port names, buffer recycling, the handler thread, closing while data arrives)
// builds on every system and is tested against a fake device list. The real table is in
// winmm/backend.
//
// The driver thread only hands each report to a bounded lock-free queue and wakes the
// connection's handler thread, which parses, calls the message callback and gives SysEx buffers
// back to the driver. Drivers may hold their own locks while calling back, so the callback never
// calls into the service, never blocks and never allocates.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/midi/backend.hpp"

namespace kovra {

// One report of the driver, translated from its callback's arguments.
struct MidiInEvent {
  enum class Kind : std::uint8_t { Open, Close, Data, LongData, Error, LongError };
  Kind kind = Kind::Data;
  std::uint32_t message = 0;  // Data, Error: status byte in the low byte, then the data bytes
  std::uint32_t buffer = 0;   // LongData, LongError: the number the buffer was prepared under
  std::uint32_t bytes = 0;    // LongData, LongError: bytes the driver wrote into the buffer
  std::uint32_t time_ms = 0;  // milliseconds since the input was started
};

// Runs on the driver's thread; see the file comment for what it may do.
using MidiInSink = void (*)(void* context, const MidiInEvent& event) noexcept;

// An open input device, as the table hands it out.
using MidiInHandle = std::uintptr_t;

// The service's calls. Every call but device_count and error_text returns the service's result
// code, 0 for success.
class MidiInApi {
 public:
  virtual ~MidiInApi() = default;

  virtual std::uint32_t device_count() = 0;
  // The device's product name, UTF-8.
  virtual std::uint32_t device_name(std::uint32_t device, std::string& name) = 0;
  // Opens the device; the sink gets every report from now until close returns.
  virtual std::uint32_t open(std::uint32_t device, MidiInSink sink, void* context,
                             MidiInHandle& handle) = 0;
  // Lends `memory` to the driver under the number `buffer` (below kMidiInBufferCount); it stays
  // the caller's and must outlive the preparation.
  virtual std::uint32_t prepare(MidiInHandle handle, std::uint32_t buffer,
                                std::span<std::uint8_t> memory) = 0;
  // Queues a prepared buffer for SysEx data; it comes back through a LongData report.
  virtual std::uint32_t add_buffer(MidiInHandle handle, std::uint32_t buffer) = 0;
  virtual std::uint32_t unprepare(MidiInHandle handle, std::uint32_t buffer) = 0;
  virtual std::uint32_t start(MidiInHandle handle) = 0;
  virtual std::uint32_t stop(MidiInHandle handle) = 0;
  // Stops input and hands every queued buffer back (LongData reports) before returning.
  virtual std::uint32_t reset(MidiInHandle handle) = 0;
  // Fails while buffers are still queued. Once it succeeds the sink is never called again.
  virtual std::uint32_t close(MidiInHandle handle) = 0;

  virtual std::string error_text(std::uint32_t code) = 0;
};

// SysEx buffers lent to the driver per open device. A longer message spans several buffers and
// is joined by the byte parser, up to its own limit.
inline constexpr std::uint32_t kMidiInBufferCount = 4;
inline constexpr std::size_t kMidiInBufferBytes = 256;

// Reports queued between the driver and the handler thread. When the handler falls this far
// behind, new short messages are dropped; room for every lent buffer is always kept, so no
// buffer is ever lost to a full queue.
inline constexpr std::size_t kMidiInQueueCapacity = 1024;

// The MIDI backend over such a service. Clients need nothing of the service (there are no client
// names there); a port is a device number (MidiPortRef::client, port 0). A port's name is the
// device's product name; devices that share one are told apart by their position among
// themselves: the first keeps the plain name, the second is "<name> (2)", and so on.
std::unique_ptr<MidiBackend> make_midi_in_backend(std::shared_ptr<MidiInApi> api);

// The port names for a list of product names (none: unreadable), by the rule above. An
// unreadable name stays none and counts for no one.
std::vector<std::optional<std::string>> midi_in_port_names(
    const std::vector<std::optional<std::string>>& product_names);

}  // namespace kovra
