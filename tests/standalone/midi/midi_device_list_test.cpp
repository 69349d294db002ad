// ctest-labels: unit tsan
// MIDI input as the Windows build runs it: the watcher thread over the numbered device list
// (fake service), where devices have product names only and their numbers shift as others come
// and go.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kovra-standalone/src/base/verbose.hpp"
#include "kovra-standalone/src/midi/midi.hpp"
#include "platform/midi/midi_in_backend.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/fake_midi_in_api.hpp"

namespace kovra::standalone {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::FakeMidiInApi;

class MidiDeviceListWatchTest : public testing::Test {
 protected:
  void TearDown() override {
    handle_.reset();
    EXPECT_TRUE(eventually([&] { return backend_.use_count() == 1; }));
    for (const FakeMidiInApi::DeviceKey key : keys_) EXPECT_EQ(fake_->open_inputs(key), 0u);
    EXPECT_EQ(fake_->breaches(), 0u);
    EXPECT_EQ(fake_->calls_from_callback(), 0u);
  }

  FakeMidiInApi::DeviceKey plug(std::string name) {
    keys_.push_back(fake_->add_device(std::move(name)));
    return keys_.back();
  }

  MidiInputHandle& start(std::vector<std::string> inputs, std::optional<std::string> channel = {}) {
    handle_.emplace(start_midi(inputs, channel, 0, queue_, backend_, 2ms));
    return *handle_;
  }

  std::optional<std::string> connected_name() {
    MidiPortNames::Guard names = handle_->port_names->lock();
    return (*names)[0];
  }

  // Connected, and the watcher has recorded the name.
  bool connected_to(FakeMidiInApi::DeviceKey key, const std::string& name) {
    return eventually([&] { return fake_->open_inputs(key) == 1 && connected_name() == name; });
  }

  // Plays note-ons until one arrives: the input may open before it starts listening.
  std::optional<MidiQueueEntry> note_from(FakeMidiInApi::DeviceKey key, std::uint8_t channel) {
    std::optional<MidiQueueEntry> entry;
    eventually([&] {
      fake_->send_short(key, 0x00403C90u | channel);
      entry = queue_->try_pop();
      return entry.has_value();
    });
    return entry;
  }

  std::shared_ptr<FakeMidiInApi> fake_ = std::make_shared<FakeMidiInApi>();
  std::shared_ptr<MidiBackend> backend_ = make_midi_in_backend(fake_);
  std::shared_ptr<MidiEventQueue> queue_ = std::make_shared<MidiEventQueue>();
  std::vector<FakeMidiInApi::DeviceKey> keys_;
  std::optional<MidiInputHandle> handle_;
};

TEST_F(MidiDeviceListWatchTest, ConnectsTheFirstDeviceWhoseNameContainsTheFragment) {
  const auto synth = plug("Synth");
  const auto keys = plug("USB Keys");
  const auto keys2 = plug("USB Keys");
  start({"keys"});
  ASSERT_TRUE(connected_to(keys, "USB Keys"));
  EXPECT_EQ(fake_->open_inputs(synth) + fake_->open_inputs(keys2), 0u);
  const std::optional<MidiQueueEntry> entry = note_from(keys, 0);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->event, EventBody(NoteOn{0, 0x3C, 0x40}));
}

// The menu connects a device by its full listed name: the second of two equal devices.
TEST_F(MidiDeviceListWatchTest, TheSecondOfTwoEqualDevicesIsReachedByItsNumberedName) {
  plug("USB Keys");
  const auto second = plug("USB Keys");
  MidiInputHandle& handle = start({});
  handle.commands.send({0, "USB Keys (2)"});
  EXPECT_TRUE(connected_to(second, "USB Keys (2)"));
}

// Another device leaving moves the connected one to a lower number under the same name: it is
// the same device, so the connection stays and keeps delivering.
TEST_F(MidiDeviceListWatchTest, StaysConnectedWhenOnlyTheNumberChanges) {
  const auto pads = plug("Pads");
  const auto keys = plug("Keys");
  start({"keys"});
  ASSERT_TRUE(connected_to(keys, "Keys"));
  fake_->remove_device(pads);
  std::this_thread::sleep_for(20ms);  // several passes of the watcher, not a measurement
  EXPECT_EQ(fake_->open_inputs(keys), 1u);
  EXPECT_EQ(fake_->times_opened(keys), 1u);
  EXPECT_TRUE(note_from(keys, 0).has_value());
}

// A name that cannot be read leaves the watcher unsure for a few passes only: a device that
// stays unreadable counts as gone, and once readable again it is connected anew.
TEST_F(MidiDeviceListWatchTest, ADeviceWhoseNameStaysUnreadableCountsAsGone) {
  const auto keys = plug("Keys");
  start({"keys"});
  ASSERT_TRUE(connected_to(keys, "Keys"));
  fake_->set_name_fails(keys, true);
  ASSERT_TRUE(eventually([&] { return fake_->open_inputs(keys) == 0 && !connected_name(); }));
  fake_->set_name_fails(keys, false);
  ASSERT_TRUE(connected_to(keys, "Keys"));
  EXPECT_EQ(fake_->times_opened(keys), 2u);
}

struct VerboseForTest {
  VerboseForTest() { set_verbose(true); }
  ~VerboseForTest() { set_verbose(false); }
};

TEST_F(MidiDeviceListWatchTest, ReconnectsADeviceThatComesBack) {
  const VerboseForTest verbose;
  const auto keys = plug("Keys");
  testing::internal::CaptureStderr();
  start({"KEYS"});
  ASSERT_TRUE(connected_to(keys, "Keys"));
  fake_->remove_device(keys);
  ASSERT_TRUE(eventually([&] { return fake_->open_inputs(keys) == 0 && !connected_name(); }));
  const auto back = plug("Keys");
  ASSERT_TRUE(connected_to(back, "Keys"));
  EXPECT_TRUE(note_from(back, 0).has_value());
  handle_.reset();
  EXPECT_TRUE(eventually([&] { return backend_.use_count() == 1; }));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "MIDI input (port 0): Keys\n"
            "MIDI input (port 0): disconnected from Keys\n"
            "MIDI input (port 0): Keys\n");
}

TEST_F(MidiDeviceListWatchTest, ChannelFilterPassesOnlyItsChannel) {
  const auto keys = plug("Keys");
  start({"keys"}, "10");
  ASSERT_TRUE(connected_to(keys, "Keys"));
  std::vector<MidiQueueEntry> entries;
  ASSERT_TRUE(eventually([&] {
    for (std::uint32_t channel = 0; channel < 16; ++channel) {
      fake_->send_short(keys, 0x00403C90u | channel);
    }
    while (std::optional<MidiQueueEntry> entry = queue_->try_pop()) entries.push_back(*entry);
    return !entries.empty();
  }));
  std::this_thread::sleep_for(20ms);  // what is still on its way, not a measurement
  while (std::optional<MidiQueueEntry> entry = queue_->try_pop()) entries.push_back(*entry);
  for (const MidiQueueEntry& entry : entries) {
    EXPECT_EQ(entry.event, EventBody(NoteOn{9, 0x3C, 0x40}));
  }
}

}  // namespace
}  // namespace kovra::standalone
