#include "kovra-standalone/src/midi/midi.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string_view>
#include <thread>
#include <utility>

#include "kovra-standalone/src/base/verbose.hpp"
#include "platform/concurrency/thread_name.hpp"
#include "platform/text/unicode.hpp"

namespace kovra::standalone {
namespace {

// Port indices travel as one byte (TimedEvent::port), so no more ports than that can address.
constexpr std::size_t kMaxMidiPorts = 256;

// One line, written in one call so that lines from different threads do not interleave.
void write_stderr_line(std::string line) {
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

bool name_matches(std::string_view name, std::string_view wanted) {
  return to_lower_unicode(name).find(to_lower_unicode(wanted)) != std::string::npos;
}

struct MidiPortSlot {
  std::unique_ptr<MidiInputConnection> connection;
  std::string device_name;  // full name of the connected device; empty when none was recorded
  std::optional<std::string> wanted;
  std::uint8_t port = 0;
  // Passes in a row that could not tell whether the device is still there (see still_connected).
  int unsure_passes = 0;
};

// Passes that may fail to tell before the device counts as gone.
constexpr int kUnsurePassLimit = 3;

class MidiPortWatcher {
 public:
  explicit MidiPortWatcher(MidiWatch& watch) : watch_(watch) {
    for (std::size_t i = 0; i < watch_.port_count; ++i) {
      MidiPortSlot slot;
      slot.port = static_cast<std::uint8_t>(i);
      if (i < watch_.wanted.size()) slot.wanted = watch_.wanted[i];
      slots_.push_back(std::move(slot));
    }
  }

  void run() {
    for (;;) {
      if (watch_.stop->load()) return;
      for (MidiPortSlot& slot : slots_) {
        try {
          if (slot.connection != nullptr && !still_connected(slot)) disconnect(slot);
          if (slot.connection == nullptr && slot.wanted.has_value()) try_connect(slot);
        } catch (...) {
          // A failure here (out of memory) costs this pass for this slot; the next one retries.
        }
      }
      // With no device wanted there is nothing to look for: sleep until a command comes.
      if (nothing_wanted()) {
        std::optional<MidiPortCommand> command = watch_.commands.recv();
        if (!command) return;
        apply(std::move(*command));
        continue;
      }
      ChannelRecv<MidiPortCommand> command = watch_.commands.recv_for(watch_.pass_interval);
      if (command.status == ChannelRecvStatus::Closed) return;
      if (command.status == ChannelRecvStatus::Value) apply(std::move(*command.value));
    }
  }

 private:
  bool nothing_wanted() const {
    return std::none_of(slots_.begin(), slots_.end(), [](const MidiPortSlot& slot) {
      return slot.wanted.has_value() || slot.connection != nullptr;
    });
  }

  // A device is still there when it is listed under the very name it was connected under; a
  // device that came back gets new client numbers, so it is first dropped here and then found
  // again by its name fragment in the same pass. Ports are listed by number on some systems, so
  // a device unplugged while the list is read shifts the others: a name that cannot be read
  // leaves the pass unsure, and only a few unsure passes in a row count as a lost device (a
  // device list that changed under the probe must not drop a connection that still works).
  bool still_connected(MidiPortSlot& slot) {
    if (!slot.wanted.has_value() || !name_matches(slot.device_name, *slot.wanted)) return false;
    Result<std::unique_ptr<MidiInputClient>> probe =
        watch_.backend->open_client(kMidiProbeClientName);
    if (!probe) return false;
    MidiInputClient& client = **probe;
    bool unsure = false;
    for (const MidiPortRef port : client.input_ports()) {
      Result<std::string> name = client.port_name(port);
      if (!name) {
        unsure = true;
      } else if (*name == slot.device_name) {
        slot.unsure_passes = 0;
        return true;
      }
    }
    if (!unsure) return false;
    return ++slot.unsure_passes < kUnsurePassLimit;
  }

  void disconnect(MidiPortSlot& slot) {
    if (watch_.verbose && !slot.device_name.empty()) {
      write_stderr_line("MIDI input (port " + std::to_string(slot.port) + "): disconnected from " +
                        slot.device_name);
    }
    slot.connection.reset();
    slot.device_name.clear();
    slot.unsure_passes = 0;
    set_midi_port_name(*watch_.port_names, slot.port, std::nullopt);
  }

  void try_connect(MidiPortSlot& slot) {
    Result<std::unique_ptr<MidiInputClient>> opened = watch_.backend->open_client(kMidiClientName);
    if (!opened) return;
    MidiInputClient& client = **opened;
    const std::vector<MidiPortRef> ports = client.input_ports();
    std::vector<std::optional<std::string>> names;
    names.reserve(ports.size());
    for (const MidiPortRef port : ports) {
      Result<std::string> name = client.port_name(port);
      names.push_back(name ? std::optional<std::string>(std::move(*name)) : std::nullopt);
    }
    std::optional<MidiPortRef> chosen;
    if (const auto index = find_named(names, *slot.wanted)) chosen = ports[*index];
    if (!chosen.has_value()) return;
    Result<std::string> read_again = client.port_name(*chosen);
    std::string recorded = read_again ? std::move(*read_again) : std::string("<unnamed>");
    Result<std::unique_ptr<MidiInputConnection>> connection =
        client.connect(*chosen, kMidiLocalPortName,
                       midi_message_callback(watch_.channel_filter, watch_.queue, slot.port));
    if (!connection) return;  // the client closes with `opened`; the next pass tries again
    if (watch_.verbose) {
      write_stderr_line("MIDI input (port " + std::to_string(slot.port) + "): " + recorded);
    }
    slot.connection = std::move(*connection);
    slot.device_name = recorded;
    set_midi_port_name(*watch_.port_names, slot.port, std::move(recorded));
  }

  void apply(MidiPortCommand command) {
    for (MidiPortSlot& slot : slots_) {
      if (slot.port == command.port) {
        slot.wanted = std::move(command.device);
        return;
      }
    }
  }

  MidiWatch& watch_;
  std::vector<MidiPortSlot> slots_;
};

}  // namespace

void set_midi_port_name(MidiPortNames& names, std::size_t index, std::optional<std::string> name) {
  MidiPortNames::Guard guard = names.lock();
  if (guard.poisoned() || index >= guard->size()) return;
  (*guard)[index] = std::move(name);
}

std::vector<std::string> midi_input_port_names(MidiBackend& backend) {
  std::vector<std::string> names;
  Result<std::unique_ptr<MidiInputClient>> client = backend.open_client(kMidiListClientName);
  if (!client) return names;
  for (const MidiPortRef port : (*client)->input_ports()) {
    if (Result<std::string> name = (*client)->port_name(port)) names.push_back(std::move(*name));
  }
  return names;
}

std::string format_midi_input_list(const std::vector<std::string>& names) {
  std::string text = "MIDI inputs\n";
  if (names.empty()) text += "  (none)\n";
  for (const std::string& name : names) text.append("  ").append(name).append("\n");
  return text;
}

void list_midi(MidiBackend& backend) {
  const std::string text = format_midi_input_list(midi_input_port_names(backend));
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

MidiMessageCallback midi_message_callback(
    std::shared_ptr<const std::atomic<std::uint8_t>> channel_filter,
    std::shared_ptr<MidiEventQueue> queue, std::uint8_t port) {
  return [filter = std::move(channel_filter), queue = std::move(queue), port](
             std::uint64_t /*timestamp_us*/, std::span<const std::uint8_t> message) {
    const std::optional<EventBody> event =
        midi_message_to_event(message, filter->load(std::memory_order_relaxed));
    if (event.has_value()) queue->push(*event, port);
  };
}

void watch_midi_ports(MidiWatch watch) noexcept {
  try {
    MidiPortWatcher watcher(watch);
    watcher.run();
  } catch (...) {
    // Nothing may escape a worker thread; MIDI input simply ends.
  }
}

MidiInputHandle start_midi(const std::vector<std::string>& midi_inputs,
                           const std::optional<std::string>& midi_channel,
                           std::size_t requested_ports, std::shared_ptr<MidiEventQueue> queue,
                           std::shared_ptr<MidiBackend> backend,
                           std::chrono::milliseconds pass_interval) {
  const std::size_t port_count =
      std::min(requested_ports == 0 ? std::size_t{1} : requested_ports, kMaxMidiPorts);
  MidiInputHandle handle;
  handle.port_count = port_count;
  handle.stop = std::make_shared<std::atomic<bool>>(false);
  handle.port_names =
      std::make_shared<MidiPortNames>(std::vector<std::optional<std::string>>(port_count));
  std::optional<MidiChannel> channel;
  if (midi_channel.has_value()) channel = parse_midi_channel(*midi_channel);
  handle.channel_filter =
      std::make_shared<std::atomic<std::uint8_t>>(channel.value_or(MidiChannel::omni()).cell());
  auto [sender, receiver] = make_channel<MidiPortCommand>();
  handle.commands = std::move(sender);

  if (midi_inputs.size() > port_count) {
    write_stderr_line("(--midi-input: " + std::to_string(midi_inputs.size()) +
                      " devices given but the plugin has " + std::to_string(port_count) +
                      " MIDI input port(s); ignoring the extra device(s))");
  }

  MidiWatch watch;
  watch.backend = std::move(backend);
  watch.wanted = midi_inputs;
  watch.port_count = port_count;
  watch.commands = std::move(receiver);
  watch.queue = std::move(queue);
  watch.stop = handle.stop;
  watch.port_names = handle.port_names;
  watch.channel_filter = handle.channel_filter;
  watch.pass_interval = pass_interval;
  watch.verbose = verbose();
  try {
    std::thread([watch = std::move(watch)]() mutable {
      (void)set_current_thread_name(kMidiThreadName);
      watch_midi_ports(std::move(watch));
    }).detach();
  } catch (const std::exception&) {
    // No thread, no MIDI input; the program runs on without it.
  }
  return handle;
}

MidiInputHandle start_midi(const HostSettings& options, std::size_t requested_ports,
                           std::shared_ptr<MidiEventQueue> queue) {
  return start_midi(options.midi_inputs, options.midi_channel, requested_ports, std::move(queue),
                    std::shared_ptr<MidiBackend>(make_system_midi_backend()));
}

}  // namespace kovra::standalone
