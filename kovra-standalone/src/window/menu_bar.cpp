/*
 * Builds and maintains the native menu bar of the standalone window: a Settings menu of capture,
 * device, channel, bus-layout and MIDI choices, and a Presets menu. MenuBar::build creates each
 * popup through a MenuFactory, owns all of them and keeps a MenuHost of shared cells and command
 * channels. refresh rebuilds one popup, matched by its native handle, from the current cell
 * values. command maps a chosen item id back to a cell store, a message to the audio, capture or
 * MIDI side, or a preset action. Item ids encode their choice, so the fill functions and command
 * must agree on each id family's layout.
 */
#include "kovra-standalone/src/window/menu_bar.hpp"

#include <algorithm>

#include "kovra-standalone/src/base/verbose.hpp"
#include "kovra-standalone/src/presets/preset_menu.hpp"
#include "kovra-standalone/src/window/host_commands.hpp"

namespace kovra::standalone {
namespace {

constexpr std::string_view kViaMenu = "request, via menu";
constexpr std::string_view kAudioOutputLabel = "Audio Output\tCtrl+O";
// Used while the feedback lock holds; it keeps the same shortcut text.
constexpr std::string_view kLockedOutputLabel = "Audio Output (locked: Desktop Audio)\tCtrl+O";

// Any status not named here reads as "Off".
std::string_view status_name(CaptureStatus status) {
  switch (status) {
    case CaptureStatus::Starting:
      return "Starting";
    case CaptureStatus::Active:
      return "Active";
    case CaptureStatus::Unavailable:
      return "Unavailable";
    case CaptureStatus::Error:
      return "Error";
    default:
      return "Off";
  }
}

// Adds the offset to a family's base id; the sum is truncated to 16 bits.
std::uint16_t id_at(std::uint16_t base, std::size_t offset) {
  return static_cast<std::uint16_t>(base + offset);
}

void add(NativeMenu& menu, std::uint16_t id, std::string_view label, MenuItemState state = {}) {
  menu.add_item(id, to_menu_text(label), state);
}

// A missing cell reads as no current device, so no output device item is ticked.
std::optional<std::string> read_device_name(const std::shared_ptr<DeviceNameCell>& cell) {
  if (!cell) return std::nullopt;
  return read_text_cell(*cell);
}

// A null name list, a poisoned lock or a port beyond the list all read as nothing connected, which
// ticks "None".
std::optional<std::string> connected_midi_device(MidiPortNames* names, std::size_t port) {
  if (names == nullptr) return std::nullopt;
  auto guard = names->lock();
  if (guard.poisoned() || port >= guard->size()) return std::nullopt;
  return (*guard)[port];
}

}  // namespace

// Doubles each '&' so that the label shows it literally instead of marking a mnemonic in a Windows
// menu; "R&D" becomes "R&&D".
std::string to_menu_text(std::string_view label) {
  std::string out;
  out.reserve(label.size());
  for (const char c : label) {
    out.push_back(c);
    if (c == '&') out.push_back('&');
  }
  return out;
}

// The inverse of to_menu_text: each "&&" pair collapses to one '&', and a lone '&' is kept.
// text_in uses it to turn an item's menu text back into the name the host knows.
std::string menu_label(std::string_view menu_text) {
  std::string out;
  out.reserve(menu_text.size());
  for (std::size_t i = 0; i < menu_text.size(); ++i) {
    out.push_back(menu_text[i]);
    if (menu_text[i] == '&' && i + 1 < menu_text.size() && menu_text[i + 1] == '&') ++i;
  }
  return out;
}

// Saturates each layout's total input and output channel counts at 65535. There is one pair per
// layout, in the same order, so a pair's index is the layout index.
std::vector<std::pair<std::uint16_t, std::uint16_t>> bus_layout_pairs(
    const std::vector<BusLayout>& layouts) {
  std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs;
  for (const BusLayout& layout : layouts) {
    pairs.emplace_back(
        static_cast<std::uint16_t>(std::min<std::uint64_t>(layout.total_inputs(), 65535)),
        static_cast<std::uint16_t>(std::min<std::uint64_t>(layout.total_outputs(), 65535)));
  }
  return pairs;
}

std::string route_debug_text(ChannelRoute route) {
  switch (route.kind) {
    case RouteKind::Stereo:
      return "Stereo { base: " + std::to_string(route.base) + " }";
    case RouteKind::Mono:
      return "Mono { base: " + std::to_string(route.base) + " }";
    default:
      return "Direct";
  }
}

// Cell values 0 to 15 are channels, shown zero-based here; 16 and up mean Omni.
std::string midi_channel_debug_text(std::uint8_t cell) {
  if (cell >= 16) return "Omni";
  return "Channel(" + std::to_string(cell) + ")";
}

// "Off" is ticked whenever the requested source is neither device input nor desktop output. The
// device item is greyed when no input device exists. The last line, with id 0, only shows the
// status: the stored error text if there is one, otherwise the status name.
void fill_capture_menu(NativeMenu& menu, CaptureCells& cells, bool input_available) {
  menu.clear();
  const CaptureSource source = cells.requested.load(std::memory_order_relaxed);
  add(menu, menu_id::kCaptureOff, "Off",
      {source != CaptureSource::DeviceInput && source != CaptureSource::DesktopOutput, false});
  add(menu, menu_id::kCaptureDevice, "Mic or Audio Interface\tCtrl+I",
      {source == CaptureSource::DeviceInput, !input_available});
  add(menu, menu_id::kCaptureDesktop, "Desktop Audio\tCtrl+D",
      {source == CaptureSource::DesktopOutput, false});
  menu.add_separator();
  const std::optional<std::string> detail = read_text_cell(cells.last_error);
  add(menu, 0,
      "Status: " +
          detail.value_or(std::string(status_name(cells.status.load(std::memory_order_relaxed)))),
      {false, true});
}

// An empty name list gives one inert "(no devices)" item. Only the first kMenuListLimit names get
// items, at base + index, and the item whose name equals the current device is ticked.
void fill_device_menu(NativeMenu& menu, const std::vector<std::string>& names,
                      const std::optional<std::string>& current, std::uint16_t base) {
  menu.clear();
  if (names.empty()) {
    add(menu, 0, "(no devices)", {false, true});
    return;
  }
  for (std::size_t i = 0; i < std::min(names.size(), kMenuListLimit); ++i) {
    add(menu, id_at(base, i), names[i], {current && *current == names[i], false});
  }
}

// Route codes: 0 is direct, odd codes are stereo pairs and even codes are mono channels. The pair
// n & n+1 (n = 1, 3, 5 …) gets code 2(n−1)+1, so pairs 1&2 and 3&4 get 1 and 5. Mono channel n
// gets 2n, so channel 3 gets 6. Pairs appear only for counts above one, and with an odd count the
// last channel has no pair.
void fill_channel_menu(NativeMenu& menu, std::size_t count, std::size_t route_code,
                       std::uint16_t base) {
  menu.clear();
  add(menu, base, "All channels (direct)", {route_code == 0, false});
  menu.add_separator();
  if (count > 1) {
    for (std::size_t n = 1; n < count; n += 2) {
      const std::size_t code = 2 * (n - 1) + 1;
      add(menu, id_at(base, code), "Channels " + std::to_string(n) + " & " + std::to_string(n + 1),
          {route_code == code});
    }
    menu.add_separator();
  }
  for (std::size_t n = 1; n <= count; ++n) {
    const std::size_t code = 2 * n;
    add(menu, id_at(base, code), "Channel " + std::to_string(n) + " (mono)", {route_code == code});
  }
}

// Item i gets id kBusLayout + i, and command reads that offset back as the layout index; the item
// at `index` is ticked.
void fill_bus_layout_menu(NativeMenu& menu,
                          const std::vector<std::pair<std::uint16_t, std::uint16_t>>& layouts,
                          std::size_t index) {
  menu.clear();
  for (std::size_t i = 0; i < layouts.size(); ++i) {
    add(menu, id_at(menu_id::kBusLayout, i),
        std::to_string(layouts[i].first) + " in / " + std::to_string(layouts[i].second) + " out",
        {i == index});
  }
}

// Each port owns a block of 64 ids from kMidiPort + 64 × port. Offset 0 is "None", ticked when
// nothing is connected, and devices follow from offset 1, at most kMidiDevicesPerPort of them.
// Port 1 with two names puts "None" at kMidiPort+64 and the names at +65 and +66.
void fill_midi_port_menu(NativeMenu& menu, std::size_t port, const std::vector<std::string>& names,
                         const std::optional<std::string>& connected) {
  menu.clear();
  const std::uint16_t base = id_at(menu_id::kMidiPort, 64 * port);
  add(menu, base, "None", {!connected.has_value()});
  if (names.empty()) return;
  menu.add_separator();
  for (std::size_t i = 0; i < std::min(names.size(), kMidiDevicesPerPort); ++i) {
    add(menu, id_at(base, 1 + i), names[i], {connected && *connected == names[i]});
  }
}

// Omni is ticked for cell values of 16 and above. Channel items have zero-based ids but one-based
// labels.
void fill_midi_channel_menu(NativeMenu& menu, std::uint8_t cell) {
  menu.clear();
  add(menu, menu_id::kMidiOmni, "Omni (all channels)", {cell >= 16});
  menu.add_separator();
  for (std::uint8_t c = 0; c < 16; ++c) {
    add(menu, id_at(menu_id::kMidiChannel, c), "Channel " + std::to_string(c + 1), {cell == c});
  }
}

// Items go at kLoadPreset + index, up to kMenuListLimit, and the rest are only reported on the
// verbose line. command loads a preset by the item's label, not by its index.
void fill_presets_menu(NativeMenu& menu, const std::vector<PresetListItem>& items) {
  menu.clear();
  if (items.empty()) {
    add(menu, 0, "(no presets)", {false, true});
    return;
  }
  for (std::size_t i = 0; i < std::min(items.size(), kMenuListLimit); ++i) {
    add(menu, id_at(menu_id::kLoadPreset, i), items[i].label);
  }
  if (items.size() > kMenuListLimit) {
    verbose_line("presets: showing first " + std::to_string(kMenuListLimit) + " of " +
                 std::to_string(items.size()) + " in the Load menu");
  }
}

// Takes ownership of a created popup and hands back a raw pointer that lives as long as the bar. A
// failed creation stays null and adds nothing.
NativeMenu* MenuBar::adopt(std::unique_ptr<NativeMenu> menu) {
  if (!menu) return nullptr;
  owned_.push_back(std::move(menu));
  return owned_.back().get();
}

// The bar, Settings and Output Device popups are required, and so are Capture and Input Device
// when capture is available. If any of them fails, the partly built bar is dropped and null is
// returned. Other popups that fail only leave their submenu out; their pointers stay null, and
// refresh and command check for that before use.
std::unique_ptr<MenuBar> MenuBar::build(MenuFactory& factory, MenuHost host) {
  std::unique_ptr<MenuBar> bar(new MenuBar());
  MenuBar& m = *bar;
  m.host_ = std::move(host);
  MenuHost& h = m.host_;
  m.bar_ = m.adopt(factory.create_bar());
  m.settings_ = m.adopt(factory.create_popup());
  m.output_devices_ = m.adopt(factory.create_popup());
  if (m.bar_ == nullptr || m.settings_ == nullptr || m.output_devices_ == nullptr) return nullptr;
  NativeMenu& settings = *m.settings_;

  // Filled now, so that the menu shows the requested source even before its first refresh.
  if (h.capture_available) {
    m.capture_ = m.adopt(factory.create_popup());
    m.input_devices_ = m.adopt(factory.create_popup());
    if (m.capture_ == nullptr || m.input_devices_ == nullptr) return nullptr;
    fill_capture_menu(*m.capture_, *h.capture.cells, h.input_device_available);
    settings.add_submenu(*m.capture_, "Capture Source");
  }
  add(settings, menu_id::kAudioOutput, kAudioOutputLabel);
  add(settings, menu_id::kComputerKeyboard, "Computer Keyboard\tCtrl+K");
  settings.add_separator();
  if (h.capture_available) settings.add_submenu(*m.input_devices_, "Input Device");
  settings.add_submenu(*m.output_devices_, "Output Device");
  // The channel routing menus are offered only with at least two channels.
  if (h.channel_count >= 2) {
    settings.add_separator();
    if (h.capture_available) {
      m.input_channels_ = m.adopt(factory.create_popup());
      if (m.input_channels_) settings.add_submenu(*m.input_channels_, "Input Channels");
    }
    m.output_channels_ = m.adopt(factory.create_popup());
    if (m.output_channels_) settings.add_submenu(*m.output_channels_, "Output Channels");
  }
  if (h.bus_layouts.size() >= 2) {
    m.bus_layout_ = m.adopt(factory.create_popup());
    if (m.bus_layout_) {
      settings.add_separator();
      settings.add_submenu(*m.bus_layout_, "Bus Layout");
    }
  }
  // There is at least one MIDI input menu even when the port count is zero, and ports beyond
  // kMidiPortMenus get none. A port popup that fails ends the loop, so an index into midi_ports_
  // equals the port number.
  m.midi_channel_ = m.adopt(factory.create_popup());
  if (m.midi_channel_) {
    settings.add_separator();
    const std::size_t ports = std::max<std::size_t>(h.midi_port_count, 1);
    for (std::size_t p = 0; p < std::min(ports, kMidiPortMenus); ++p) {
      NativeMenu* port = m.adopt(factory.create_popup());
      if (port == nullptr) break;
      m.midi_ports_.push_back(port);
      settings.add_submenu(*port, ports == 1 ? std::string("MIDI Input")
                                             : "MIDI Input - Port " + std::to_string(p + 1));
    }
    settings.add_submenu(*m.midi_channel_, "MIDI Channel");
    if (ports > kMidiPortMenus) {
      verbose_line("MIDI menu shows the first " + std::to_string(kMidiPortMenus) + " of " +
                   std::to_string(ports) + " input ports; route the rest with --midi-input");
    }
  }
  m.bar_->add_submenu(settings, "Settings");

  // The Load menu is filled here through host presets, so those hooks must be set before build.
  m.presets_ = m.adopt(factory.create_popup());
  if (m.presets_) {
    NativeMenu& presets = *m.presets_;
    m.load_ = m.adopt(factory.create_popup());
    if (m.load_) {
      fill_presets_menu(*m.load_, h.presets->list());
      presets.add_submenu(*m.load_, "Load");
    }
    presets.add_separator();
    add(presets, menu_id::kPreviousPreset, "Previous Preset");
    add(presets, menu_id::kNextPreset, "Next Preset");
    presets.add_separator();
    add(presets, menu_id::kSavePreset, "Save Preset");
    add(presets, menu_id::kSavePresetAs, "Save Preset As...");
    m.bar_->add_submenu(presets, "Presets");
  }
  return bar;
}

// Takes a native popup handle, matches it against each owned popup and rebuilds that one from live
// cells and freshly enumerated device lists. It returns false for a handle the bar doesn't own.
bool MenuBar::refresh(const void* popup) {
  if (popup == nullptr) return false;
  const auto is = [popup](const NativeMenu* menu) {
    return menu != nullptr && menu->handle() == popup;
  };
  MenuHost& h = host_;
  if (is(capture_)) {
    fill_capture_menu(*capture_, *h.capture.cells, h.input_device_available);
  } else if (is(input_devices_)) {
    fill_device_menu(*input_devices_, h.list_devices(false),
                     read_text_cell(h.capture.cells->device_name), menu_id::kInputDevice);
  } else if (is(output_devices_)) {
    fill_device_menu(*output_devices_, h.list_devices(true), read_device_name(h.output_device_name),
                     menu_id::kOutputDevice);
  } else if (is(input_channels_)) {
    fill_channel_menu(*input_channels_, h.channel_count, h.capture.cells->input_route.load(),
                      menu_id::kInputChannels);
  } else if (is(output_channels_)) {
    fill_channel_menu(*output_channels_, h.channel_count, h.output_route->load(),
                      menu_id::kOutputChannels);
  } else if (is(bus_layout_)) {
    fill_bus_layout_menu(*bus_layout_, h.bus_layouts, h.bus_layout_index->load());
  } else if (const auto port = std::find_if(midi_ports_.begin(), midi_ports_.end(), is);
             port != midi_ports_.end()) {
    const auto p = static_cast<std::size_t>(port - midi_ports_.begin());
    fill_midi_port_menu(**port, p, h.list_midi_inputs(),
                        connected_midi_device(h.midi_connected.get(), p));
  } else if (is(midi_channel_)) {
    fill_midi_channel_menu(*midi_channel_, h.midi_channel->load());
  } else if (is(presets_)) {
    refresh_presets();
  } else if (is(settings_)) {
    refresh_settings();
  } else {
    return false;
  }
  return true;
}

// While the feedback lock holds, the output item is relabelled and greyed, and its tick shows the
// enabled flag that the output callback obeys.
void MenuBar::refresh_settings() {
  const SpeakerFlags& speaker = *host_.speaker;
  const bool locked = speaker.feedback_lock.load(std::memory_order_relaxed);
  settings_->set_item(menu_id::kAudioOutput,
                      to_menu_text(locked ? kLockedOutputLabel : kAudioOutputLabel),
                      {speaker.output_enabled.load(std::memory_order_relaxed), locked});
  settings_->set_checked(menu_id::kComputerKeyboard, host_.computer_keyboard->load());
}

// "Save Preset" is greyed whenever has_current_user_preset is false.
void MenuBar::refresh_presets() {
  PresetHooks& hooks = *host_.presets;
  if (load_) fill_presets_menu(*load_, hooks.list());
  presets_->set_item(menu_id::kSavePreset, to_menu_text(save_preset_label(hooks)),
                     {false, !has_current_user_preset(hooks)});
}

// A missing or empty item text counts as no item.
std::optional<std::string> MenuBar::text_in(const NativeMenu* menu, std::uint16_t id) const {
  if (menu == nullptr) return std::nullopt;
  std::optional<std::string> text = menu->item_text(id);
  if (!text || text->empty()) return std::nullopt;
  return menu_label(*text);
}

// Decodes fill_channel_menu's codes: v 0 is direct, an odd v is stereo from (v−1)/2, and an even v
// is mono from (v−2)/2. For example, v 5 gives stereo base 2 (channels 3 & 4), and v 6 gives mono
// base 2 (channel 3).
bool MenuBar::channel_command(std::uint16_t id, std::uint16_t base, std::string_view what,
                              RouteCell& cell) {
  const std::size_t v = id - base;
  const ChannelRoute route = v == 0       ? ChannelRoute::direct()
                             : v % 2 == 1 ? ChannelRoute::stereo((v - 1) / 2)
                                          : ChannelRoute::mono((v - 2) / 2);
  verbose_line(std::string(what) + ": " + route_debug_text(route));
  cell.store(encode_route(route));
  return true;
}

// offset / 64 is the port and offset % 64 the item within its block. "None" sends a disconnect for
// the port. Otherwise the device name is read back from the item's own text, so it matches what
// was shown even if the devices changed since the fill. An id whose port has no menu, or whose
// item is empty, is taken without effect.
bool MenuBar::midi_port_command(std::uint16_t id) {
  const std::size_t offset = id - menu_id::kMidiPort;
  const std::size_t port = offset / 64;
  const std::string prefix = "midi input (port " + std::to_string(port) + "): ";
  if (offset % 64 == 0) {
    verbose_line(prefix + "none");
    host_.midi_commands.send(MidiPortCommand{static_cast<std::uint8_t>(port), std::nullopt});
    return true;
  }
  if (port >= midi_ports_.size()) return true;
  const std::optional<std::string> name = text_in(midi_ports_[port], id);
  if (!name) return true;
  verbose_line(prefix + *name);
  host_.midi_commands.send(MidiPortCommand{static_cast<std::uint8_t>(port), *name});
  return true;
}

// Returns false only for ids that no family claims. The capture ids count only when the capture
// menu exists, and that menu is refilled at once so its tick follows the request.
bool MenuBar::command(std::uint16_t id) {
  MenuHost& h = host_;
  const auto capture = [&](CaptureSource source) {
    ask_capture_source(h.capture, source, kViaMenu);
    fill_capture_menu(*capture_, *h.capture.cells, h.input_device_available);
    return true;
  };
  if (capture_ != nullptr) {
    if (id == menu_id::kCaptureOff) return capture(CaptureSource::Off);
    if (id == menu_id::kCaptureDevice) return capture(CaptureSource::DeviceInput);
    if (id == menu_id::kCaptureDesktop) return capture(CaptureSource::DesktopOutput);
  }
  if (id == menu_id::kAudioOutput) {
    // A refused toggle leaves the tick as it was.
    if (toggle_output(*h.speaker, kViaMenu)) {
      settings_->set_checked(id, h.speaker->output_enabled.load(std::memory_order_relaxed));
    }
    return true;
  }
  if (id == menu_id::kComputerKeyboard) {
    settings_->set_checked(id, toggle_computer_keyboard(*h.computer_keyboard, kViaMenu));
    return true;
  }
  // Families are matched by high byte, and the low byte is the item's offset within its family.
  const std::uint16_t high = id & 0xFF00;
  if (high == menu_id::kLoadPreset) {
    if (const auto label = text_in(load_, id)) load_preset_by_name(*h.presets, *label);
    return true;
  }
  switch (id) {
    case menu_id::kPreviousPreset:
      step_preset(*h.presets, -1);
      return true;
    case menu_id::kNextPreset:
      step_preset(*h.presets, 1);
      return true;
    case menu_id::kSavePreset:
      save_current_preset(*h.presets);
      return true;
    case menu_id::kSavePresetAs:
      save_preset_as(*h.presets);
      return true;
    default:
      break;
  }
  if (high == menu_id::kInputDevice && input_devices_ != nullptr) {
    if (const auto name = text_in(input_devices_, id)) {
      verbose_line("input device: " + *name);
      h.capture.requests.send(CaptureSelectDevice{*name});
    }
    return true;
  }
  if (high == menu_id::kOutputDevice) {
    if (const auto name = text_in(output_devices_, id)) {
      verbose_line("output device: " + *name);
      h.output_commands.send(SwitchDevice{*name});
    }
    return true;
  }
  if (high == menu_id::kInputChannels && input_channels_ != nullptr) {
    return channel_command(id, menu_id::kInputChannels, "input channels",
                           h.capture.cells->input_route);
  }
  if (high == menu_id::kOutputChannels && output_channels_ != nullptr) {
    return channel_command(id, menu_id::kOutputChannels, "output channels", *h.output_route);
  }
  if (high == menu_id::kBusLayout && bus_layout_ != nullptr) {
    const std::size_t i = id - menu_id::kBusLayout;
    if (i < h.bus_layouts.size()) {
      verbose_line("bus layout: " + std::to_string(h.bus_layouts[i].first) + " in / " +
                   std::to_string(h.bus_layouts[i].second) + " out");
      h.output_commands.send(SwitchBusLayout{i});
    }
    return true;
  }
  // The MIDI port family spans 0x400 ids, 16 blocks of 64, so it is matched by range rather than
  // by high byte.
  if (id >= menu_id::kMidiPort && id - menu_id::kMidiPort < 0x400) return midi_port_command(id);
  // A low byte from 0 to 15 selects that channel; any other low byte selects Omni.
  if (high == menu_id::kMidiChannel) {
    const auto low = static_cast<std::uint8_t>(id & 0xFF);
    const std::uint8_t cell = low < 16 ? low : MidiChannel::kOmniCell;
    verbose_line("midi channel: " + midi_channel_debug_text(cell));
    h.midi_channel->store(cell);
    return true;
  }
  return false;
}

}  // namespace kovra::standalone
