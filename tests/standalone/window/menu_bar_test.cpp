// The menu bar's logic over a fake of the system's menus: what each popup shows when it opens,
// and what each command does to the host's cells and worker requests.
#include "kovra-standalone/src/window/menu_bar.hpp"

#include <gtest/gtest.h>

#include <variant>

#include "kovra-standalone/src/base/verbose.hpp"
#include "tests/support/menu_host.hpp"

namespace kovra::standalone {
namespace {

using test::drain;

// One entry as the fake menu records it. An id of 0 alongside separator or a non-null submenu
// marks entries that find never returns.
struct FakeItem {
  std::uint16_t id = 0;
  // The text holds doubled ampersands when it came through to_menu_text; menu_label turns it back
  // into the shown label.
  std::string text;  // as the menu holds it
  MenuItemState state;
  class FakeMenu* submenu = nullptr;
  bool separator = false;
};

// Stands in for the system menus by storing items in a vector, so tests can read back labels,
// check marks, grey state and ids.
class FakeMenu final : public NativeMenu {
 public:
  // Each fake's own address serves as its handle, so every menu's handle is distinct.
  const void* handle() const override { return this; }
  void clear() override { items.clear(); }
  void add_item(std::uint16_t id, std::string_view text, MenuItemState state) override {
    items.push_back({id, std::string(text), state});
  }
  void add_separator() override { items.push_back({0, "", {}, nullptr, true}); }
  void add_submenu(NativeMenu& submenu, std::string_view text) override {
    // Submenu labels are stored in menu text form, so submenu() compares after menu_label undoes
    // the doubling.
    items.push_back({0, to_menu_text(text), {}, static_cast<FakeMenu*>(&submenu)});
  }
  std::optional<std::string> item_text(std::uint16_t id) const override {
    const FakeItem* item = find(id);
    if (item == nullptr) return std::nullopt;
    return item->text;
  }
  // An unknown id is ignored silently, as are set_checked calls for ids that are not present.
  void set_item(std::uint16_t id, std::string_view text, MenuItemState state) override {
    if (FakeItem* item = find(id)) {
      item->text = text;
      item->state = state;
    }
  }
  void set_checked(std::uint16_t id, bool checked) override {
    if (FakeItem* item = find(id)) item->state.checked = checked;
  }

  // Skips separators and submenu entries, whose ids are all 0, so a lookup of id 0 finds only a
  // real item with that id.
  FakeItem* find(std::uint16_t id) {
    for (FakeItem& item : items) {
      if (!item.separator && item.submenu == nullptr && item.id == id) return &item;
    }
    return nullptr;
  }
  const FakeItem* find(std::uint16_t id) const { return const_cast<FakeMenu*>(this)->find(id); }
  // Finds a submenu by its shown label and returns null when none is present. The accessors in
  // MenuBarTest dereference that result without checking it.
  FakeMenu* submenu(std::string_view label) {
    for (FakeItem& item : items) {
      if (item.submenu != nullptr && menu_label(item.text) == label) return item.submenu;
    }
    return nullptr;
  }
  // Labels as shown, "-" for a separator, "[x]" / "(grey)" marks.
  std::vector<std::string> shown() const {
    std::vector<std::string> out;
    for (const FakeItem& item : items) {
      if (item.separator) {
        out.emplace_back("-");
        continue;
      }
      std::string line = menu_label(item.text);
      if (item.state.checked) line += " [x]";
      if (item.state.greyed) line += " (grey)";
      out.push_back(line);
    }
    return out;
  }
  std::vector<std::uint16_t> ids() const {
    std::vector<std::uint16_t> out;
    for (const FakeItem& item : items) {
      if (!item.separator && item.submenu == nullptr) out.push_back(item.id);
    }
    return out;
  }

  std::vector<FakeItem> items;
};

// Makes bar and popup menus alike. The first menu made is recorded as the bar, and fail_from lets
// a test refuse creation from a chosen point on.
class FakeFactory final : public MenuFactory {
 public:
  std::unique_ptr<NativeMenu> create_bar() override { return make(); }
  std::unique_ptr<NativeMenu> create_popup() override { return make(); }
  FakeMenu* bar = nullptr;
  int fail_from = -1;  // the n-th menu made (0-based) and every later one fails

 private:
  std::unique_ptr<NativeMenu> make() {
    // A refused menu does not advance made_, so every later request is refused as well.
    if (fail_from >= 0 && made_ >= fail_from) return nullptr;
    auto menu = std::make_unique<FakeMenu>();
    if (made_++ == 0) bar = menu.get();
    return menu;
  }
  int made_ = 0;
};

class MenuBarTest : public ::testing::Test {
 protected:
  // Builds the bar over the rig's host with the given channel and MIDI port counts. The ASSERT
  // only ends this helper, not the calling test.
  void build(std::size_t channels = 2, std::size_t midi_ports = 1) {
    menu_ = MenuBar::build(factory_, rig_.host(channels, midi_ports));
    ASSERT_TRUE(menu_);
  }
  FakeMenu& settings() { return *factory_.bar->submenu("Settings"); }
  FakeMenu& presets() { return *factory_.bar->submenu("Presets"); }
  // The popup as it shows when it opens.
  FakeMenu& open(FakeMenu& popup) {
    EXPECT_TRUE(menu_->refresh(&popup));
    return popup;
  }
  FakeMenu& open(std::string_view label) { return open(*settings().submenu(label)); }

  // Verbose is on so that commands print the lines the tests capture, and it is switched off again
  // because the flag is process-wide.
  void SetUp() override { set_verbose(true); }
  void TearDown() override { set_verbose(false); }

  test::MenuHostRig rig_;
  FakeFactory factory_;
  std::unique_ptr<MenuBar> menu_;
};

TEST_F(MenuBarTest, SettingsAndPresetsHoldEveryEntryInOrder) {
  build();
  EXPECT_EQ(factory_.bar->shown(), (std::vector<std::string>{"Settings", "Presets"}));
  EXPECT_EQ(settings().shown(),
            (std::vector<std::string>{"Capture Source", "Audio Output\tCtrl+O",
                                      "Computer Keyboard\tCtrl+K", "-", "Input Device",
                                      "Output Device", "-", "Input Channels", "Output Channels",
                                      "-", "Bus Layout", "-", "MIDI Input", "MIDI Channel"}));
  EXPECT_EQ(presets().shown(),
            (std::vector<std::string>{"Load", "-", "Previous Preset", "Next Preset", "-",
                                      "Save Preset", "Save Preset As..."}));
  // The check marks appear only after a refresh; the rig starts with output and computer keyboard
  // on.
  EXPECT_EQ(open(settings()).shown()[1], "Audio Output\tCtrl+O [x]");
  EXPECT_EQ(open(settings()).shown()[2], "Computer Keyboard\tCtrl+K [x]");
  // A null popup, or a command id the bar does not know, is reported as not handled.
  EXPECT_FALSE(menu_->refresh(nullptr));
  EXPECT_FALSE(menu_->command(0xC0FF));
}

// Without capture, a second channel or a second layout, the capture source, input device, channel
// and bus layout menus are left out entirely.
TEST_F(MenuBarTest, WithoutCaptureOneChannelAndOneLayoutTheirMenusAreLeftOut) {
  MenuHost host = rig_.host(1);
  host.capture_available = false;
  host.bus_layouts.resize(1);
  menu_ = MenuBar::build(factory_, std::move(host));
  ASSERT_TRUE(menu_);
  EXPECT_EQ(settings().shown(),
            (std::vector<std::string>{"Audio Output\tCtrl+O", "Computer Keyboard\tCtrl+K", "-",
                                      "Output Device", "-", "MIDI Input", "MIDI Channel"}));
  // Capture commands have no menu to come from.
  EXPECT_FALSE(menu_->command(menu_id::kCaptureDesktop));
  EXPECT_TRUE(drain(rig_.capture_requests).empty());
}

TEST_F(MenuBarTest, MenusThatCannotBeMadeAbandonTheBarOrAreLeftOut) {
  // bar, Settings, Output Device, Capture Source, Input Device are needed.
  for (int fail_from = 0; fail_from < 5; ++fail_from) {
    FakeFactory factory;
    factory.fail_from = fail_from;
    EXPECT_FALSE(MenuBar::build(factory, rig_.host())) << fail_from;
  }
  FakeFactory factory;
  // Menus from the sixth on fail, so only Settings makes it onto the bar, and commands for the
  // missing menus are refused.
  factory.fail_from = 5;  // no channel, layout, MIDI or Presets menus
  auto bar = MenuBar::build(factory, rig_.host());
  ASSERT_TRUE(bar);
  EXPECT_EQ(factory.bar->shown(), std::vector<std::string>{"Settings"});
  EXPECT_FALSE(bar->command(menu_id::kOutputChannels + 1));
  EXPECT_FALSE(bar->command(menu_id::kBusLayout + 1));
}

TEST_F(MenuBarTest, ChannelMenusOfferDirectPairsAndMonoChannels) {
  struct Case {
    std::size_t channels;
    std::vector<std::uint16_t> codes;  // empty: no channel menus
  };
  const Case cases[] = {{1, {}}, {2, {0, 1, 2, 4}}, {4, {0, 1, 5, 2, 4, 6, 8}}};
  for (const Case& c : cases) {
    // A fresh factory resets made_, so bar points at the menu built in this pass.
    factory_ = FakeFactory();
    build(c.channels);
    FakeMenu* output = settings().submenu("Output Channels");
    if (c.codes.empty()) {
      EXPECT_EQ(output, nullptr);
      EXPECT_EQ(settings().submenu("Input Channels"), nullptr);
      continue;
    }
    ASSERT_NE(output, nullptr);
    std::vector<std::uint16_t> codes;
    // Route codes, traced from the four-channel case: 0 is direct, and a stereo pair at 0-based
    // base b is 2b + 1 (base 0 gives 1, base 2 gives 5). A mono channel at 0-based index i is 2i +
    // 2, giving 2, 4, 6 and 8.
    for (std::uint16_t id : open(*output).ids()) codes.push_back(id - menu_id::kOutputChannels);
    EXPECT_EQ(codes, c.codes) << c.channels;
    std::vector<std::uint16_t> input_codes;
    for (std::uint16_t id : open("Input Channels").ids()) {
      input_codes.push_back(id - menu_id::kInputChannels);
    }
    EXPECT_EQ(input_codes, c.codes) << c.channels;
  }
  // This reads the four-channel menus left by the loop's last case.
  EXPECT_EQ(open("Output Channels").shown(),
            (std::vector<std::string>{"All channels (direct) [x]", "-", "Channels 1 & 2",
                                      "Channels 3 & 4", "-", "Channel 1 (mono)", "Channel 2 (mono)",
                                      "Channel 3 (mono)", "Channel 4 (mono)"}));
}

TEST_F(MenuBarTest, AChannelRouteIsStoredAndShownChecked) {
  build(4);
  testing::internal::CaptureStderr();
  // Code 5 is the pair based at 2, and input code 4 is mono channel index 1, as the printed routes
  // confirm. The raw code is stored in the cells.
  EXPECT_TRUE(menu_->command(menu_id::kOutputChannels + 5));
  EXPECT_TRUE(menu_->command(menu_id::kInputChannels + 4));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "output channels: Stereo { base: 2 }\ninput channels: Mono { base: 1 }\n");
  EXPECT_EQ(rig_.output_route->load(), 5u);
  EXPECT_EQ(rig_.cells->input_route.load(), 4u);
  EXPECT_EQ(open("Output Channels").shown()[3], "Channels 3 & 4 [x]");
  EXPECT_EQ(open("Input Channels").shown()[6], "Channel 2 (mono) [x]");
}

TEST_F(MenuBarTest, MidiPortMenusAreNamedByCountAndCappedAtSixteen) {
  struct Case {
    std::size_t ports;
    std::vector<std::string> labels;
  };
  std::vector<std::string> sixteen;
  for (int p = 1; p <= 16; ++p) sixteen.push_back("MIDI Input - Port " + std::to_string(p));
  // Zero or one port gives one unnumbered menu, more ports are numbered from 1, and past sixteen
  // only sixteen are shown, with one printed note.
  const Case cases[] = {
      {0, {"MIDI Input"}},
      {1, {"MIDI Input"}},
      {3, {"MIDI Input - Port 1", "MIDI Input - Port 2", "MIDI Input - Port 3"}},
      {20, sixteen},
  };
  for (const Case& c : cases) {
    factory_ = FakeFactory();
    testing::internal::CaptureStderr();
    build(2, c.ports);
    const std::string said = testing::internal::GetCapturedStderr();
    std::vector<std::string> labels;
    for (const std::string& line : settings().shown()) {
      if (line.starts_with("MIDI Input")) labels.push_back(line);
    }
    EXPECT_EQ(labels, c.labels) << c.ports;
    EXPECT_EQ(said, c.ports > 16 ? "MIDI menu shows the first 16 of 20 input ports; route the "
                                   "rest with --midi-input\n"
                                 : "");
  }
}

TEST_F(MenuBarTest, MidiPortsConnectAndDisconnectDevicesByTheirWholeName) {
  rig_.midi_inputs = {"Keys & Pads:In 128:0", "Drums:In 129:0"};
  build(2, 3);
  (*rig_.midi_connected->lock())[1] = "Drums:In 129:0";
  FakeMenu& port2 = open("MIDI Input - Port 2");
  EXPECT_EQ(port2.shown(),
            (std::vector<std::string>{"None", "-", "Keys & Pads:In 128:0", "Drums:In 129:0 [x]"}));
  // Each port's ids are spaced 0x40 apart from 0xC900, with None first and then devices in list
  // order: port index 1 starts at 0xC940.
  EXPECT_EQ(port2.ids(), (std::vector<std::uint16_t>{0xC940, 0xC941, 0xC942}));
  EXPECT_EQ(open("MIDI Input - Port 1").shown()[0], "None [x]");

  rig_.midi_inputs.clear();
  // With no devices the popup holds only None, checked, and no separator.
  EXPECT_EQ(open("MIDI Input - Port 3").shown(), std::vector<std::string>{"None [x]"});

  testing::internal::CaptureStderr();
  // 0xC941 is port index 1's first device and 0xC900 is port index 0's None. Each command queues
  // one MidiPortCommand, where None sends no device.
  EXPECT_TRUE(menu_->command(0xC941));
  EXPECT_TRUE(menu_->command(0xC900));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "midi input (port 1): Keys & Pads:In 128:0\nmidi input (port 0): none\n");
  const std::vector<MidiPortCommand> sent = drain(rig_.midi_commands);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].port, 1);
  EXPECT_EQ(sent[0].device, "Keys & Pads:In 128:0");
  EXPECT_EQ(sent[1].port, 0);
  EXPECT_EQ(sent[1].device, std::nullopt);
}

TEST_F(MenuBarTest, MidiChannelFilterIsStoredAsACell) {
  build();
  // Omni (255) is the initial filter. Channel items follow Omni and a separator, so channel index
  // 0, "Channel 1", is item 2.
  EXPECT_EQ(open("MIDI Channel").shown()[0], "Omni (all channels) [x]");
  testing::internal::CaptureStderr();
  menu_->command(menu_id::kMidiChannel + 0);
  EXPECT_EQ(rig_.midi_channel->load(), 0);
  EXPECT_EQ(open("MIDI Channel").shown()[2], "Channel 1 [x]");
  menu_->command(menu_id::kMidiOmni);
  EXPECT_EQ(rig_.midi_channel->load(), 255);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "midi channel: Channel(0)\nmidi channel: Omni\n");
}

TEST_F(MenuBarTest, DevicesWithAmpersandsAreShownOnceAndChosenByTheirWholeName) {
  rig_.outputs = {"Speakers (USB)", "Rock & Roll", "Speakers"};
  rig_.inputs.clear();
  set_text_cell(*rig_.output_name, std::string("Rock & Roll"));
  build();
  FakeMenu& outputs = open("Output Device");
  EXPECT_EQ(outputs.shown(),
            (std::vector<std::string>{"Speakers (USB)", "Rock & Roll [x]", "Speakers"}));
  // The stored text has the ampersand doubled, while shown and the commands use the single form.
  const FakeItem* rock = outputs.find(menu_id::kOutputDevice + 1);
  ASSERT_NE(rock, nullptr);
  EXPECT_EQ(rock->text, "Rock && Roll");
  // An empty device list shows one greyed placeholder.
  EXPECT_EQ(open("Input Device").shown(), std::vector<std::string>{"(no devices) (grey)"});

  testing::internal::CaptureStderr();
  menu_->command(menu_id::kOutputDevice + 1);
  menu_->command(menu_id::kOutputDevice + 2);
  // An index past the list sends nothing and prints nothing.
  menu_->command(menu_id::kOutputDevice + 7);  // no such item: nothing is sent
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "output device: Rock & Roll\noutput device: Speakers\n");
  const std::vector<OutputCommand> sent = drain(rig_.output_commands);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(std::get<SwitchDevice>(sent[0]).name, "Rock & Roll");
  EXPECT_EQ(std::get<SwitchDevice>(sent[1]).name, "Speakers");

  // The popup is refreshed after the input list changes; the command then picks the first entry by
  // its whole name.
  rig_.inputs = {"Mic & Line"};
  open("Input Device");
  menu_->command(menu_id::kInputDevice);
  const std::vector<CaptureRequest> asked = drain(rig_.capture_requests);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(std::get<CaptureSelectDevice>(asked[0]).name, "Mic & Line");
}

TEST_F(MenuBarTest, DeviceAndPresetListsStopAtTheirLimit) {
  rig_.outputs.clear();
  for (int i = 0; i < 300; ++i) {
    rig_.outputs.push_back("Out " + std::to_string(i));
    PresetListItem& item = rig_.preset_items.emplace_back();
    item.label = "P" + std::to_string(i);
    item.uri = "uri" + std::to_string(i);
  }
  build();
  // 300 devices are cut to 256. The last id is 0xC2FF, so the output items run from 0xC200, just
  // as the Load items end at 0xC8FF.
  EXPECT_EQ(open("Output Device").ids().size(), 256u);
  EXPECT_EQ(open("Output Device").ids().back(), 0xC2FF);
  testing::internal::CaptureStderr();
  open(presets());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "presets: showing first 256 of 300 in the Load menu\n");
  EXPECT_EQ(presets().submenu("Load")->ids().back(), 0xC8FF);
}

TEST_F(MenuBarTest, BusLayoutsAreListedAndSwitchedOnTheOutputWorker) {
  // The layout cell selects the second layout, which the refreshed menu shows checked.
  rig_.layout->store(1);
  build();
  EXPECT_EQ(open("Bus Layout").shown(),
            (std::vector<std::string>{"2 in / 2 out", "0 in / 2 out [x]"}));
  testing::internal::CaptureStderr();
  menu_->command(menu_id::kBusLayout + 0);
  // An index past the layout list is ignored, so only one switch command reaches the output
  // worker.
  menu_->command(menu_id::kBusLayout + 5);  // no such layout
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "bus layout: 2 in / 2 out\n");
  const std::vector<OutputCommand> sent = drain(rig_.output_commands);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<SwitchBusLayout>(sent[0]).index, 0u);
}

TEST_F(MenuBarTest, CaptureSourceShowsTheRequestAndItsStatus) {
  rig_.cells->status = CaptureStatus::Active;
  build();
  EXPECT_EQ(open("Capture Source").shown(),
            (std::vector<std::string>{"Off [x]", "Mic or Audio Interface\tCtrl+I",
                                      "Desktop Audio\tCtrl+D", "-", "Status: Active (grey)"}));
  testing::internal::CaptureStderr();
  // The menu shows the request checked and the status as Starting at once, from the command
  // itself, before any worker answers.
  EXPECT_TRUE(menu_->command(menu_id::kCaptureDesktop));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "capture source: DesktopOutput (request, via menu)\n");
  // Refilled at once, without waiting for the worker.
  EXPECT_EQ(
      settings().submenu("Capture Source")->shown(),
      (std::vector<std::string>{"Off", "Mic or Audio Interface\tCtrl+I",
                                "Desktop Audio\tCtrl+D [x]", "-", "Status: Starting (grey)"}));
  const std::vector<CaptureRequest> asked = drain(rig_.capture_requests);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(std::get<CaptureSwitch>(asked[0]).source, CaptureSource::DesktopOutput);

  // Once the last error is set, its text replaces the status name on the greyed status line.
  set_text_cell(rig_.cells->last_error, std::string("no loopback device"));
  EXPECT_EQ(open("Capture Source").shown().back(), "Status: no loopback device (grey)");
}

TEST_F(MenuBarTest, AudioOutputIsLockedWhileDesktopAudioIsCaptured) {
  build();
  testing::internal::CaptureStderr();
  // Turning output off clears both enabled and wanted. The command refreshes the label itself,
  // without an open.
  EXPECT_TRUE(menu_->command(menu_id::kAudioOutput));
  EXPECT_FALSE(rig_.speaker->output_enabled);
  EXPECT_FALSE(rig_.speaker->output_wanted);
  EXPECT_EQ(settings().shown()[1], "Audio Output\tCtrl+O");

  // While the feedback lock holds, the item is greyed under a locked label, and toggling is
  // accepted but changes nothing; it only prints why.
  rig_.speaker->feedback_lock = true;
  EXPECT_EQ(open(settings()).shown()[1], "Audio Output (locked: Desktop Audio)\tCtrl+O (grey)");
  EXPECT_TRUE(menu_->command(menu_id::kAudioOutput));
  EXPECT_FALSE(rig_.speaker->output_enabled);
  EXPECT_FALSE(rig_.speaker->output_wanted);

  rig_.speaker->feedback_lock = false;
  EXPECT_EQ(open(settings()).shown()[1], "Audio Output\tCtrl+O");
  // The keyboard toggle clears its cell and drops its check in the same way.
  EXPECT_TRUE(menu_->command(menu_id::kComputerKeyboard));
  EXPECT_FALSE(rig_.keyboard->load());
  EXPECT_EQ(settings().shown()[2], "Computer Keyboard\tCtrl+K");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "output: OFF (request, via menu)\n"
            "output toggle ignored: Desktop Audio feedback protection is active\n"
            "computer keyboard: OFF (request, via menu)\n");
}

TEST_F(MenuBarTest, PresetsAreLoadedByLabelAndSavePresetNamesTheCurrentUserPreset) {
  rig_.preset_items = {{"Keys / EP", "factory-ep", "EP", "Keys", false},
                       {"Rock & Roll", "user-rr", "Rock & Roll", std::nullopt, true},
                       {"Rock & Roll", "user-rr-2", "Rock & Roll", std::nullopt, true}};
  build();
  FakeMenu& load = *presets().submenu("Load");
  EXPECT_EQ(load.shown(), (std::vector<std::string>{"Keys / EP", "Rock & Roll", "Rock & Roll"}));
  // Save Preset is greyed while the current preset is not a user preset.
  EXPECT_EQ(open(presets()).shown()[5], "Save Preset (grey)");

  // Equal labels: the first in list order is loaded.
  EXPECT_TRUE(menu_->command(menu_id::kLoadPreset + 2));
  EXPECT_EQ(rig_.loaded, std::vector<std::string>{"user-rr"});
  EXPECT_EQ(rig_.presets->current, "user-rr");
  EXPECT_EQ(open(presets()).shown()[5], "Save Preset (Rock & Roll.kovrapreset)");

  EXPECT_TRUE(menu_->command(menu_id::kLoadPreset + 0));
  EXPECT_EQ(rig_.presets->current, "factory-ep");
  EXPECT_EQ(open(presets()).shown()[5], "Save Preset (grey)");

  // Next and Previous step through the list from the current preset: factory-ep to user-rr and
  // back.
  EXPECT_TRUE(menu_->command(menu_id::kNextPreset));
  EXPECT_EQ(rig_.presets->current, "user-rr");
  EXPECT_TRUE(menu_->command(menu_id::kPreviousPreset));
  EXPECT_EQ(rig_.presets->current, "factory-ep");

  // An empty preset list leaves Load with a single greyed placeholder.
  rig_.preset_items.clear();
  EXPECT_EQ(open(presets()).submenu("Load")->shown(),
            std::vector<std::string>{"(no presets) (grey)"});
}

// to_menu_text doubles every ampersand and menu_label halves the pairs again, so each label
// survives the round trip, including "&&" and the empty string.
TEST(MenuText, AmpersandsAreDoubledAndReadBackOnce) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Rock & Roll", "Rock && Roll"}, {"&&", "&&&&"}, {"&", "&&"}, {"plain", "plain"}, {"", ""}};
  for (const auto& [label, text] : cases) {
    EXPECT_EQ(to_menu_text(label), text);
    EXPECT_EQ(menu_label(text), label);
  }
}

}  // namespace
}  // namespace kovra::standalone
