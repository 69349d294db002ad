// A standalone host for the menu bar without audio: its shared cells, the receiving ends of the
// worker channels the menu sends to, and device, MIDI and preset lists the test sets.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "kovra-standalone/src/window/menu_bar.hpp"
#include "platform/concurrency/channel.hpp"

namespace kovra::test {

// Builds a MenuHost whose shared cells, senders and list callbacks all lead back into the rig, so
// a test sets device, MIDI and preset lists before drawing the menu and then reads what the menu
// sent or loaded. drain empties a receiver without waiting: each recv_for has a zero timeout, and
// the loop stops at the first empty result, keeping values in arrival order. The callbacks capture
// `this`, so the rig must outlive every host it builds. Each call to host makes fresh channels and
// replaces the three receivers, so drain then sees only what the latest host's senders carried.
template <typename T>
std::vector<T> drain(ChannelReceiver<T>& receiver) {
  std::vector<T> out;
  for (;;) {
    auto got = receiver.recv_for(std::chrono::milliseconds(0));
    if (!got.value) return out;
    out.push_back(std::move(*got.value));
  }
}

struct MenuHostRig {
  std::shared_ptr<standalone::CaptureCells> cells = std::make_shared<standalone::CaptureCells>();
  std::shared_ptr<standalone::SpeakerFlags> speaker =
      std::make_shared<standalone::SpeakerFlags>(true);
  std::shared_ptr<standalone::DeviceNameCell> output_name =
      std::make_shared<standalone::DeviceNameCell>(std::nullopt);
  std::shared_ptr<standalone::RouteCell> output_route = std::make_shared<standalone::RouteCell>(0);
  std::shared_ptr<std::atomic<std::size_t>> layout = std::make_shared<std::atomic<std::size_t>>(0);
  // Stays null until host() creates it with one unset name per MIDI port.
  std::shared_ptr<standalone::MidiPortNames> midi_connected;
  std::shared_ptr<std::atomic<std::uint8_t>> midi_channel =
      std::make_shared<std::atomic<std::uint8_t>>(255);
  std::shared_ptr<std::atomic<bool>> keyboard = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<standalone::PresetHooks> presets = std::make_shared<standalone::PresetHooks>();
  std::vector<std::string> inputs{"Mic"};
  std::vector<std::string> outputs{"Speakers"};
  std::vector<std::string> midi_inputs;
  std::vector<standalone::PresetListItem> preset_items;
  std::vector<std::string> loaded;
  ChannelReceiver<standalone::CaptureRequest> capture_requests;
  ChannelReceiver<standalone::OutputCommand> output_commands;
  ChannelReceiver<standalone::MidiPortCommand> midi_commands;

  // channel_count output channels, two bus layouts, `midi_ports` MIDI input ports.
  standalone::MenuHost host(std::size_t channel_count = 2, std::size_t midi_ports = 1) {
    standalone::MenuHost h;
    h.capture_available = true;
    h.input_device_available = true;
    auto [capture_tx, capture_rx] = make_channel<standalone::CaptureRequest>();
    auto [output_tx, output_rx] = make_channel<standalone::OutputCommand>();
    auto [midi_tx, midi_rx] = make_channel<standalone::MidiPortCommand>();
    capture_requests = std::move(capture_rx);
    output_commands = std::move(output_rx);
    midi_commands = std::move(midi_rx);
    h.capture = standalone::CaptureControl{std::move(capture_tx), cells};
    h.speaker = speaker;
    h.output_commands = std::move(output_tx);
    h.output_device_name = output_name;
    h.output_route = output_route;
    h.bus_layout_index = layout;
    // Two layouts, so bus_layout_index 0 picks {2, 2} and 1 picks {0, 2}.
    h.bus_layouts = {{2, 2}, {0, 2}};
    h.channel_count = channel_count;
    h.midi_commands = std::move(midi_tx);
    midi_connected = std::make_shared<standalone::MidiPortNames>(
        std::vector<std::optional<std::string>>(midi_ports));
    h.midi_connected = midi_connected;
    h.midi_channel = midi_channel;
    h.midi_port_count = midi_ports;
    h.computer_keyboard = keyboard;
    // The list is read when called, so preset_items changed after host() still shows; load records
    // every URI and reports failure for any URI containing "broken".
    presets->list = [this] { return preset_items; };
    presets->load = [this](std::string_view uri) {
      loaded.emplace_back(uri);
      return uri.find("broken") == std::string_view::npos;
    };
    h.presets = presets;
    // Both callbacks return copies of the rig's lists at call time, so tests can change them
    // between frames.
    h.list_devices = [this](bool is_output) { return is_output ? outputs : inputs; };
    h.list_midi_inputs = [this] { return midi_inputs; };
    return h;
  }
};

}  // namespace kovra::test
