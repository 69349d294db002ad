// The standalone window's menu bar (the Windows build shows it; its logic is the same
// everywhere): "Settings" with the host's run-time switches (capture source, audio output,
// computer keyboard, devices, channel routes, bus layout, MIDI input ports and channel) and
// "Presets" (load, previous, next, save, save as). It keeps no state of its own: each popup is
// refilled from the host's live cells just before it opens, and a chosen item acts on the same
// cells and worker requests as the window's keyboard shortcuts, without waiting for a worker.
//
// The menus are reached through NativeMenu, so a fake stands in for the system's menus in tests.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kovra-standalone/src/audio/output_worker.hpp"
#include "kovra-standalone/src/base/routes.hpp"
#include "kovra-standalone/src/base/speaker_flags.hpp"
#include "kovra-standalone/src/capture/capture_control.hpp"
#include "kovra-standalone/src/midi/midi.hpp"
#include "kovra-standalone/src/presets/presets.hpp"

namespace kovra::standalone {

// Command ids of the menu items (WM_COMMAND ids on Windows).
namespace menu_id {
inline constexpr std::uint16_t kCaptureOff = 0xC001;
inline constexpr std::uint16_t kAudioOutput = 0xC002;
inline constexpr std::uint16_t kComputerKeyboard = 0xC003;
inline constexpr std::uint16_t kCaptureDevice = 0xC004;
inline constexpr std::uint16_t kCaptureDesktop = 0xC005;
inline constexpr std::uint16_t kInputDevice = 0xC100;     // + index
inline constexpr std::uint16_t kOutputDevice = 0xC200;    // + index
inline constexpr std::uint16_t kInputChannels = 0xC300;   // + route code
inline constexpr std::uint16_t kOutputChannels = 0xC400;  // + route code
inline constexpr std::uint16_t kBusLayout = 0xC500;       // + index
inline constexpr std::uint16_t kMidiChannel = 0xC600;     // + channel 0..15
inline constexpr std::uint16_t kMidiOmni = 0xC6FF;
inline constexpr std::uint16_t kPreviousPreset = 0xC701;
inline constexpr std::uint16_t kNextPreset = 0xC702;
inline constexpr std::uint16_t kSavePreset = 0xC703;
inline constexpr std::uint16_t kSavePresetAs = 0xC704;
inline constexpr std::uint16_t kLoadPreset = 0xC800;  // + index
inline constexpr std::uint16_t kMidiPort = 0xC900;    // + 64 x port (None), + 1 + device index
}  // namespace menu_id

inline constexpr std::size_t kMenuListLimit = 256;  // devices and presets per list
inline constexpr std::size_t kMidiPortMenus = 16;
inline constexpr std::size_t kMidiDevicesPerPort = 63;

struct MenuItemState {
  bool checked = false;
  bool greyed = false;
};

// One menu or popup of the system. Texts are UTF-8 as the menu holds them (see to_menu_text).
class NativeMenu {
 public:
  virtual ~NativeMenu() = default;
  // Identifies the system's menu (the HMENU on Windows).
  virtual const void* handle() const = 0;
  virtual void clear() = 0;
  virtual void add_item(std::uint16_t id, std::string_view text, MenuItemState state) = 0;
  virtual void add_separator() = 0;
  virtual void add_submenu(NativeMenu& submenu, std::string_view text) = 0;
  // The item's text; none when it has none or cannot be read.
  virtual std::optional<std::string> item_text(std::uint16_t id) const = 0;
  virtual void set_item(std::uint16_t id, std::string_view text, MenuItemState state) = 0;
  virtual void set_checked(std::uint16_t id, bool checked) = 0;
};

// Makes menus; null when the system cannot.
class MenuFactory {
 public:
  virtual ~MenuFactory() = default;
  virtual std::unique_ptr<NativeMenu> create_bar() = 0;
  virtual std::unique_ptr<NativeMenu> create_popup() = 0;
};

// Labels as a menu shows them: every "&" doubled, so none marks a mnemonic and names keep their
// ampersands; menu_label undoes it for a text read back.
std::string to_menu_text(std::string_view label);
std::string menu_label(std::string_view menu_text);

// What the menu bar works on: the host's shared cells and the senders of its workers.
struct MenuHost {
  bool capture_available = false;  // the audio host started: capture and input menus exist
  bool input_device_available = false;
  CaptureControl capture;
  std::shared_ptr<SpeakerFlags> speaker;
  ChannelSender<OutputCommand> output_commands;
  std::shared_ptr<DeviceNameCell> output_device_name;
  std::shared_ptr<RouteCell> output_route;
  std::shared_ptr<std::atomic<std::size_t>> bus_layout_index;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> bus_layouts;  // (inputs, outputs)
  std::size_t channel_count = 0;  // the output stream's, offered by both channel menus
  ChannelSender<MidiPortCommand> midi_commands;
  std::shared_ptr<MidiPortNames> midi_connected;
  std::shared_ptr<std::atomic<std::uint8_t>> midi_channel;  // a MidiChannel cell
  std::size_t midi_port_count = 0;
  std::shared_ptr<std::atomic<bool>> computer_keyboard;
  std::shared_ptr<PresetHooks> presets;
  // The devices of a side and the MIDI input ports, asked afresh whenever a list opens.
  std::function<std::vector<std::string>(bool is_output)> list_devices;
  std::function<std::vector<std::string>()> list_midi_inputs;
};

// (total inputs, total outputs) of each layout, each capped at 65535.
std::vector<std::pair<std::uint16_t, std::uint16_t>> bus_layout_pairs(
    const std::vector<BusLayout>& layouts);

// "Direct", "Stereo { base: 2 }", "Mono { base: 0 }".
std::string route_debug_text(ChannelRoute route);
// "Omni" or "Channel(0)".
std::string midi_channel_debug_text(std::uint8_t cell);

// The fillers: each empties the menu and fills it afresh.
void fill_capture_menu(NativeMenu& menu, CaptureCells& cells, bool input_available);
void fill_device_menu(NativeMenu& menu, const std::vector<std::string>& names,
                      const std::optional<std::string>& current, std::uint16_t base);
void fill_channel_menu(NativeMenu& menu, std::size_t count, std::size_t route_code,
                       std::uint16_t base);
void fill_bus_layout_menu(NativeMenu& menu,
                          const std::vector<std::pair<std::uint16_t, std::uint16_t>>& layouts,
                          std::size_t index);
void fill_midi_port_menu(NativeMenu& menu, std::size_t port, const std::vector<std::string>& names,
                         const std::optional<std::string>& connected);
void fill_midi_channel_menu(NativeMenu& menu, std::uint8_t cell);
void fill_presets_menu(NativeMenu& menu, const std::vector<PresetListItem>& items);

class MenuBar {
 public:
  // Builds the bar and its popups; null when the bar, Settings or Output Device (or, with
  // capture, Capture Source or Input Device) cannot be made. Other menus that cannot be made
  // are left out with the commands that need them.
  static std::unique_ptr<MenuBar> build(MenuFactory& factory, MenuHost host);

  NativeMenu& bar() { return *bar_; }
  // Refills the popup that is about to open (by its handle); false for a menu not of this bar.
  bool refresh(const void* popup);
  // Acts on a chosen item; false for an id that is not one of this bar's commands.
  bool command(std::uint16_t id);

 private:
  MenuBar() = default;
  NativeMenu* adopt(std::unique_ptr<NativeMenu> menu);
  void refresh_settings();
  void refresh_presets();
  std::optional<std::string> text_in(const NativeMenu* menu, std::uint16_t id) const;
  bool channel_command(std::uint16_t id, std::uint16_t base, std::string_view what,
                       RouteCell& cell);
  bool midi_port_command(std::uint16_t id);

  MenuHost host_;
  std::vector<std::unique_ptr<NativeMenu>> owned_;
  NativeMenu* bar_ = nullptr;
  NativeMenu* settings_ = nullptr;
  NativeMenu* capture_ = nullptr;
  NativeMenu* input_devices_ = nullptr;
  NativeMenu* output_devices_ = nullptr;
  NativeMenu* input_channels_ = nullptr;
  NativeMenu* output_channels_ = nullptr;
  NativeMenu* bus_layout_ = nullptr;
  std::vector<NativeMenu*> midi_ports_;
  NativeMenu* midi_channel_ = nullptr;
  NativeMenu* presets_ = nullptr;
  NativeMenu* load_ = nullptr;
};

}  // namespace kovra::standalone
