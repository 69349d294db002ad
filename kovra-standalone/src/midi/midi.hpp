// MIDI input for the standalone host: listing the MIDI input ports (--list-midi), and the
// "kovra-standalone-midi" thread that connects each of the plug-in's MIDI input ports to the
// device named on the command line, notices when the device goes away and connects it again
// when it comes back. Every message that arrives becomes one event in the MidiEventQueue.
//
// Nothing is connected unless a device name is given: MIDI from a device the user did not ask
// for never reaches the plug-in.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kovra-standalone/src/base/host_settings.hpp"
#include "kovra-standalone/src/midi/midi_queue.hpp"
#include "platform/concurrency/channel.hpp"
#include "platform/concurrency/poison_mutex.hpp"
#include "platform/midi/backend.hpp"

namespace kovra::standalone {

// Names on the MIDI service. Each connection is a client of its own with one input port.
inline constexpr std::string_view kMidiClientName = "kovra-standalone";
inline constexpr std::string_view kMidiLocalPortName = "kovra-standalone-in";
inline constexpr std::string_view kMidiProbeClientName = "kovra-standalone-probe";
inline constexpr std::string_view kMidiListClientName = "kovra-standalone-enum";
inline constexpr std::string_view kMidiThreadName = "kovra-standalone-midi";

// How long the watcher waits for a command between two passes over its ports; a device that
// vanished is noticed within about this time.
inline constexpr std::chrono::milliseconds kMidiPassInterval{1000};

// Selects the device name fragment a port should be connected to; none leaves it unconnected.
struct MidiPortCommand {
  std::uint8_t port = 0;
  std::optional<std::string> device;
};

// Entry i: full name of the device connected to plug-in MIDI input port i, or none.
using MidiPortNames = PoisonMutex<std::vector<std::optional<std::string>>>;

// Replaces entry i under the lock. Does nothing when i is out of range or the lock is poisoned.
void set_midi_port_name(MidiPortNames& names, std::size_t index, std::optional<std::string> name);

// Full names of the readable input ports, in the service's order; ports whose name cannot be
// read are left out. Empty when the listing client cannot be opened (no sequencer).
std::vector<std::string> midi_input_port_names(MidiBackend& backend);

// The text --list-midi prints: "MIDI inputs", then one line per port indented by two blanks, or
// "  (none)".
std::string format_midi_input_list(const std::vector<std::string>& names);

// --list-midi: prints the list on standard output.
void list_midi(MidiBackend& backend);

// The per-connection callback: converts each message, drops what the filter (read at every
// message) does not pass, and pushes the event with `port`. No lock, no allocation.
MidiMessageCallback midi_message_callback(
    std::shared_ptr<const std::atomic<std::uint8_t>> channel_filter,
    std::shared_ptr<MidiEventQueue> queue, std::uint8_t port);

// Everything the watcher thread works with.
struct MidiWatch {
  std::shared_ptr<MidiBackend> backend;
  std::vector<std::string> wanted;  // device name fragment per port; extra entries unused
  std::size_t port_count = 1;
  ChannelReceiver<MidiPortCommand> commands;
  std::shared_ptr<MidiEventQueue> queue;
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<MidiPortNames> port_names;
  std::shared_ptr<std::atomic<std::uint8_t>> channel_filter;
  std::chrono::milliseconds pass_interval = kMidiPassInterval;
  bool verbose = false;  // connect and disconnect lines on standard error
};

// The body of the "kovra-standalone-midi" thread. Returns when `stop` is set or the command
// channel closes, after closing every connection. Never throws.
void watch_midi_ports(MidiWatch watch) noexcept;

// Keeps MIDI input running. Releasing it sets `stop` and closes `commands`, which ends the
// watcher at once (it is waiting on the channel) and closes its connections.
struct MidiInputHandle {
  std::shared_ptr<std::atomic<bool>> stop;
  ChannelSender<MidiPortCommand> commands;
  std::shared_ptr<MidiPortNames> port_names;
  std::shared_ptr<std::atomic<std::uint8_t>> channel_filter;  // MidiChannel cell in force
  std::uint64_t port_count = 1;

  MidiInputHandle() = default;
  MidiInputHandle(MidiInputHandle&&) noexcept = default;
  MidiInputHandle& operator=(MidiInputHandle&&) noexcept = default;
  MidiInputHandle(const MidiInputHandle&) = delete;
  MidiInputHandle& operator=(const MidiInputHandle&) = delete;
  ~MidiInputHandle() {
    if (stop != nullptr) stop->store(true);
  }
};

// Starts the watcher thread over `backend`. requested_ports 0 serves one port. Device names come
// from `midi_inputs` (entry i for port i); `midi_channel` selects the filter, and anything that
// does not parse as a channel means omni, without a message. More names than ports: a warning on
// standard error and the extra names are ignored. A thread that cannot be started leaves the
// program without MIDI input, silently; the handle is returned all the same.
MidiInputHandle start_midi(const std::vector<std::string>& midi_inputs,
                           const std::optional<std::string>& midi_channel,
                           std::size_t requested_ports, std::shared_ptr<MidiEventQueue> queue,
                           std::shared_ptr<MidiBackend> backend,
                           std::chrono::milliseconds pass_interval = kMidiPassInterval);

// The host's entry: the settings of `options`, the system's MIDI service, the verbose flag in
// force.
MidiInputHandle start_midi(const HostSettings& options, std::size_t requested_ports,
                           std::shared_ptr<MidiEventQueue> queue);

}  // namespace kovra::standalone
