// ctest-labels: unit tsan
// MIDI input over the fake MIDI service: listing, matching by name fragment, the channel
// filter, and the watcher thread that follows devices as they go and come back.
#include "kovra-standalone/src/midi/midi.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "kovra-standalone/src/base/verbose.hpp"
#include "platform/midi/fake_backend.hpp"
#include "tests/support/alloc_trap.hpp"

namespace kovra::standalone {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Liveness only: generous, never a measure of speed.
template <typename Condition>
bool eventually(Condition condition) {
  // The condition is polled every millisecond; false is returned only after 30 seconds without
  // success.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

std::optional<std::string> port_name(const MidiInputHandle& handle, std::size_t index) {
  // The guard holds the list's lock while the slot is copied out, and the copy is returned after
  // the guard is released.
  MidiPortNames::Guard names = handle.port_names->lock();
  return (*names)[index];
}

TEST(ListMidi, PrintsPortsOrNone) {
  // An empty list still prints the heading, followed by "(none)".
  EXPECT_EQ(format_midi_input_list({}), "MIDI inputs\n  (none)\n");
  EXPECT_EQ(format_midi_input_list({"A:a 128:0", "B:b 129:0"}),
            "MIDI inputs\n  A:a 128:0\n  B:b 129:0\n");
}

// A port whose name cannot be read is left out of the listing. It still took a client number, 129,
// so Pads appears as 130.
TEST(ListMidi, ListsReadablePortsThroughItsOwnClient) {
  FakeMidiBackend fake;
  fake.add_device("Keys", "Keys In");
  const MidiPortRef hidden = fake.add_device("Broken", "No Name");
  fake.add_device("Pads", "Pads In");
  fake.set_name_readable(hidden, false);
  EXPECT_EQ(midi_input_port_names(fake),
            (std::vector<std::string>{"Keys:Keys In 128:0", "Pads:Pads In 130:0"}));
  // Enumeration opens exactly one client under its own name and leaves none open afterwards.
  EXPECT_EQ(fake.clients_opened("kovra-standalone-enum"), 1u);
  EXPECT_TRUE(fake.open_client_names().empty());

  // When the client cannot be opened, the listing is empty and list_midi prints the "(none)" form
  // to stdout.
  fake.set_open_fails(true);
  EXPECT_TRUE(midi_input_port_names(fake).empty());
  testing::internal::CaptureStdout();
  list_midi(fake);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "MIDI inputs\n  (none)\n");
}

TEST(SetMidiPortName, IgnoresOutOfRangeAndPoisonedLists) {
  // Two empty slots, so index 2 is out of range and the write of "y" is dropped.
  MidiPortNames names(std::vector<std::optional<std::string>>(2));
  set_midi_port_name(names, 1, "x");
  set_midi_port_name(names, 2, "y");
  EXPECT_EQ(*names.lock(), (std::vector<std::optional<std::string>>{std::nullopt, "x"}));
  // Throwing while a guard is held poisons the list. Later writes are then ignored, although
  // lock() still lets the list be read.
  try {
    MidiPortNames::Guard guard = names.lock();
    throw 1;
  } catch (int) {
  }
  set_midi_port_name(names, 0, "z");
  EXPECT_EQ((*names.lock())[0], std::nullopt);
}

// The callback runs on the MIDI service's handler thread, the drain on the audio thread: neither
// may allocate. The filter is read at every message, so a change takes effect at once.
TEST(MidiMessageCallback, FiltersConvertsAndQueuesWithoutAllocating) {
  // The filter starts on channel index 2, status 0x92. It is a shared atomic, so storing to it
  // changes what the callback passes.
  auto filter = std::make_shared<std::atomic<std::uint8_t>>(MidiChannel::channel(2).cell());
  auto queue = std::make_shared<MidiEventQueue>();
  // Port index 3 is stamped on every event this callback queues.
  const MidiMessageCallback callback = midi_message_callback(filter, queue, 3);
  // The block is built before the trap scope, so only the callback and the drain run under it.
  EventList block(MidiEventQueue::kCapacity, 0);
  {
    const test::AllocTrapScope trap;
    const std::uint8_t on_channel_2[] = {0x92, 60, 90};
    const std::uint8_t on_channel_3[] = {0x93, 60, 90};
    const std::uint8_t clock[] = {0xF8};
    // Expected outcome: the channel-2 note is queued, the channel-3 note is filtered out, the
    // clock never converts, and after the switch to omni the channel-3 note passes. That leaves
    // exactly two events.
    callback(0, on_channel_2);
    callback(0, on_channel_3);
    callback(0, clock);
    filter->store(MidiChannel::kOmniCell);
    callback(0, on_channel_3);
    queue->drain_into(block);
  }
  // Each TimedEvent holds the event, offset 0, and port 3.
  EXPECT_EQ(block.events,
            (std::vector<TimedEvent>{{NoteOn{2, 60, 90}, 0, 3}, {NoteOn{3, 60, 90}, 0, 3}}));
}

class MidiWatcherTest : public testing::Test {
 protected:
  void TearDown() override {
    // Releasing the handle first lets the watcher end, which the use-count wait then observes.
    handle_.reset();
    // The watcher holds the only other reference to the service; it lets go when it ends.
    EXPECT_TRUE(eventually([&] { return fake_.use_count() == 1; }));
    EXPECT_TRUE(fake_->open_client_names().empty());
  }

  MidiInputHandle& start(std::vector<std::string> inputs, std::optional<std::string> channel = {},
                         std::size_t ports = 0) {
    // start replaces any earlier handle held in handle_.
    handle_.emplace(start_midi(inputs, channel, ports, queue_, fake_, 2ms));
    return *handle_;
  }

  // The watcher records the device name right after the connection opens: wait for both.
  bool connected(MidiPortRef port) {
    // Both conditions sit in one predicate, so the connection and the recorded name are seen
    // together.
    return eventually([&] { return fake_->connection_count(port) == 1 && listed(port); });
  }
  bool disconnected(MidiPortRef port) {
    return eventually([&] { return fake_->connection_count(port) == 0 && !listed(port); });
  }
  bool listed(MidiPortRef port) {
    // The suffix is " client:port", for example " 129:0". It identifies the port whichever input
    // slot recorded it.
    const std::string suffix = " " + std::to_string(port.client) + ":" + std::to_string(port.port);
    MidiPortNames::Guard names = handle_->port_names->lock();
    return std::any_of(names->begin(), names->end(), [&](const std::optional<std::string>& name) {
      return name.has_value() && name->ends_with(suffix);
    });
  }

  std::vector<MidiQueueEntry> drain() {
    std::vector<MidiQueueEntry> entries;
    while (std::optional<MidiQueueEntry> entry = queue_->try_pop()) entries.push_back(*entry);
    return entries;
  }

  std::shared_ptr<FakeMidiBackend> fake_ = std::make_shared<FakeMidiBackend>();
  std::shared_ptr<MidiEventQueue> queue_ = std::make_shared<MidiEventQueue>();
  std::optional<MidiInputHandle> handle_;
};

// The fake numbers clients from 128 in order: synth 128, keys 129, keys2 130. "keys" matches "USB
// KEYS" despite case, and only the first match is connected.
TEST_F(MidiWatcherTest, ConnectsTheFirstPortWhoseNameContainsTheFragmentInAnyCase) {
  const MidiPortRef synth = fake_->add_device("Synth", "Synth Out");
  const MidiPortRef keys = fake_->add_device("USB KEYS", "Keys Port 1");
  const MidiPortRef keys2 = fake_->add_device("Other Keys", "Keys Port 2");
  MidiInputHandle& handle = start({"keys"});
  ASSERT_TRUE(connected(keys));
  EXPECT_EQ(port_name(handle, 0), "USB KEYS:Keys Port 1 129:0");
  EXPECT_EQ(fake_->connection_count(synth), 0u);
  EXPECT_EQ(fake_->connection_count(keys2), 0u);
  EXPECT_EQ(fake_->local_port_names(), std::vector<std::string>{"kovra-standalone-in"});
  EXPECT_EQ(fake_->clients_opened("kovra-standalone"), 1u);
  // Asking for 0 ports still yields one input port.
  EXPECT_EQ(handle.port_count, 1u);

  // Stream: a note-on; then running status reuses 0x90 for "62 0", a velocity-0 note-on that
  // becomes NoteOff. The clock and the program change yield nothing, and the pitch bend is the
  // centre, 8192.
  fake_->send(keys, Bytes{0x90, 60, 100, 62, 0, 0xF8, 0xC0, 3, 0xE0, 0x00, 0x40});
  const std::vector<MidiQueueEntry> entries = drain();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].event, EventBody(NoteOn{0, 60, 100}));
  EXPECT_EQ(entries[1].event, EventBody(NoteOff{0, 62, 0}));  // running status, velocity 0
  EXPECT_EQ(entries[2].event, EventBody(PitchBend{0, 8192}));
}

TEST_F(MidiWatcherTest, AFullNameConnectsItsOwnPortEvenWhenAnEarlierNameContainsIt) {
  // Client numbers start at 128, so the first port's full name holds the second's whole name.
  const MidiPortRef longer = fake_->add_device("Keys", "In 129:0 (2)");
  const MidiPortRef exact = fake_->add_device("Keys", "In");
  // "Keys:In 129:0" is contained in the first port's full name, "Keys:In 129:0 (2) 128:0", but is
  // the exact full name of the second, and the exact match is the one connected.
  MidiInputHandle& handle = start({"Keys:In 129:0"});
  ASSERT_TRUE(connected(exact));
  EXPECT_EQ(port_name(handle, 0), "Keys:In 129:0");
  EXPECT_EQ(fake_->connection_count(longer), 0u);
}

TEST_F(MidiWatcherTest, EmptyFragmentConnectsTheFirstListedPort) {
  const MidiPortRef first = fake_->add_device("A", "a");
  fake_->add_device("B", "b");
  // An empty fragment is contained in every name, so the first listed port wins.
  start({""});
  EXPECT_TRUE(connected(first));
}

TEST_F(MidiWatcherTest, NoDeviceNameNeverConnects) {
  const MidiPortRef keys = fake_->add_device("Keys", "Keys");
  // Port 1 asks for a device, port 0 does not: once port 1 is served, passes have run.
  MidiInputHandle& handle = start({}, {}, 2);
  handle.commands.send({1, "keys"});
  ASSERT_TRUE(connected(keys));
  EXPECT_EQ(port_name(handle, 0), std::nullopt);
  // Both ports are served through the one client.
  EXPECT_EQ(fake_->clients_opened("kovra-standalone"), 1u);
}

TEST_F(MidiWatcherTest, ExtraDeviceNamesAreReportedAndIgnored) {
  const MidiPortRef a = fake_->add_device("Alpha", "a");
  const MidiPortRef b = fake_->add_device("Beta", "b");
  testing::internal::CaptureStderr();
  // The warning is printed while start_midi runs, before any connection. The first name, "beta",
  // goes to port 0 and "alpha" is dropped.
  start({"beta", "alpha"});
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "(--midi-input: 2 devices given but the plugin has 1 MIDI input port(s); ignoring "
            "the extra device(s))\n");
  ASSERT_TRUE(connected(b));
  EXPECT_EQ(fake_->connection_count(a), 0u);
}

TEST_F(MidiWatcherTest, EachPortDeliversWithItsOwnIndex) {
  const MidiPortRef a = fake_->add_device("Alpha", "a");
  const MidiPortRef b = fake_->add_device("Beta", "b");
  // Names go to ports in order: port 0 takes "beta" and port 1 takes "alpha".
  MidiInputHandle& handle = start({"beta", "alpha"}, {}, 2);
  ASSERT_TRUE(connected(a));
  ASSERT_TRUE(connected(b));
  EXPECT_EQ(port_name(handle, 0), "Beta:b 129:0");
  EXPECT_EQ(port_name(handle, 1), "Alpha:a 128:0");
  fake_->send(a, Bytes{0xB0, 1, 2});
  fake_->send(b, Bytes{0xB0, 3, 4});
  const std::vector<MidiQueueEntry> entries = drain();
  ASSERT_EQ(entries.size(), 2u);
  // a's message was sent first and arrives first, tagged with a's port index, 1.
  EXPECT_EQ(entries[0].port, 1);
  EXPECT_EQ(entries[1].port, 0);
}

struct FilterCase {
  std::optional<std::string> spec;
  std::uint8_t passing_channel;  // 255: every channel passes
};

TEST_F(MidiWatcherTest, ChannelFilterFromTheSettings) {
  const MidiPortRef keys = fake_->add_device("Keys", "k");
  // Each case restarts MIDI input; the service is shared.
  for (const FilterCase& c :
       {FilterCase{std::nullopt, 255}, FilterCase{"10", 9}, FilterCase{"all", 255},
        FilterCase{"omni", 255}, FilterCase{"bogus", 255}, FilterCase{"1", 0}}) {
    // The fake keeps its client numbers across cases, so "keys" stays the same port.
    MidiInputHandle& handle = start({"keys"}, c.spec);
    // The stored filter value is the passing channel index, or 255 for omni. "bogus" falls back to
    // omni.
    EXPECT_EQ(handle.channel_filter->load(), c.passing_channel);
    ASSERT_TRUE(connected(keys));
    for (std::uint8_t channel = 0; channel < 16; ++channel) {
      fake_->send(keys, Bytes{static_cast<std::uint8_t>(0x90 | channel), 60, 1});
    }
    const std::vector<MidiQueueEntry> entries = drain();
    if (c.passing_channel == 255) {
      EXPECT_EQ(entries.size(), 16u);
    } else {
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0].event, EventBody(NoteOn{c.passing_channel, 60, 1}));
    }
    handle_.reset();
    // Waiting for the old connection to close keeps the next case's connected(), which wants
    // exactly one, from seeing a leftover.
    ASSERT_TRUE(eventually([&] { return fake_->connection_count(keys) == 0; }));
  }
}

TEST_F(MidiWatcherTest, ReconnectsADeviceThatComesBack) {
  set_verbose(true);
  // Client numbers are not reused: first is 128, Other takes 129, and the returning device gets
  // 130. That is why the logged name changes.
  const MidiPortRef first = fake_->add_device("Keys", "Keys In");
  testing::internal::CaptureStderr();
  MidiInputHandle& handle = start({"KEYS"});
  ASSERT_TRUE(connected(first));

  fake_->remove_device(first);
  // Removal must both close the connection and clear the recorded name.
  ASSERT_TRUE(disconnected(first));

  fake_->add_device("Other", "Other");
  const MidiPortRef back = fake_->add_device("Keys", "Keys In");
  ASSERT_TRUE(connected(back));
  EXPECT_EQ(port_name(handle, 0), "Keys:Keys In 130:0");
  fake_->send(back, Bytes{0x80, 60, 0});
  const std::vector<MidiQueueEntry> entries = drain();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].event, EventBody(NoteOff{0, 60, 0}));

  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "MIDI input (port 0): Keys:Keys In 128:0\n"
            "MIDI input (port 0): disconnected from Keys:Keys In 128:0\n"
            "MIDI input (port 0): Keys:Keys In 130:0\n");
}

TEST_F(MidiWatcherTest, QuietUnlessVerbose) {
  set_verbose(false);  // other tests switch it on, and a suite may run in one process
  const MidiPortRef keys = fake_->add_device("Keys", "Keys In");
  testing::internal::CaptureStderr();
  start({"keys"});
  ASSERT_TRUE(connected(keys));
  fake_->remove_device(keys);
  ASSERT_TRUE(disconnected(keys));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(MidiWatcherTest, CommandsChangeOrClearTheWantedDevice) {
  const MidiPortRef a = fake_->add_device("Alpha", "a");
  const MidiPortRef b = fake_->add_device("Beta", "b");
  MidiInputHandle& handle = start({"alpha"});
  ASSERT_TRUE(connected(a));
  // Changing the wanted device moves the connection: b is opened and a is closed.
  handle.commands.send({0, "beta"});
  ASSERT_TRUE(connected(b));
  EXPECT_EQ(fake_->connection_count(a), 0u);
  // After the clear below is seen, a still has no connection, so the command for port 7 had no
  // effect.
  handle.commands.send({7, "alpha"});  // no such port: dropped
  handle.commands.send({0, std::nullopt});
  ASSERT_TRUE(disconnected(b));
  EXPECT_EQ(port_name(handle, 0), std::nullopt);
  EXPECT_EQ(fake_->connection_count(a), 0u);
}

TEST_F(MidiWatcherTest, RetriesWhileTheServiceOrTheDeviceRefuses) {
  const MidiPortRef keys = fake_->add_device("Keys", "k");
  fake_->set_open_fails(true);
  start({"keys"});
  // The open failure comes first, then connect failures while opens succeed. At least three client
  // opens shows the watcher keeps retrying throughout.
  fake_->set_connect_fails(true);
  fake_->set_open_fails(false);
  ASSERT_TRUE(eventually([&] { return fake_->clients_opened("kovra-standalone") >= 3; }));
  EXPECT_EQ(fake_->connection_count(keys), 0u);
  fake_->set_connect_fails(false);
  EXPECT_TRUE(connected(keys));
}

TEST_F(MidiWatcherTest, AFailingProbeCountsAsALostDevice) {
  const MidiPortRef keys = fake_->add_device("Keys", "k");
  MidiInputHandle& handle = start({"keys"});
  ASSERT_TRUE(connected(keys));
  // With the device connected, a later failure to open a client is treated as losing the device:
  // the connection closes and the name is cleared.
  fake_->set_open_fails(true);
  ASSERT_TRUE(disconnected(keys));
  EXPECT_EQ(port_name(handle, 0), std::nullopt);
  fake_->set_open_fails(false);
  EXPECT_TRUE(connected(keys));
}

TEST_F(MidiWatcherTest, ReleasingTheHandleEndsTheWatcherAndClosesConnections) {
  const MidiPortRef keys = fake_->add_device("Keys", "k");
  // The stop flag is copied out before the handle goes, so it can be checked afterwards.
  const std::shared_ptr<std::atomic<bool>> stop = start({"keys"}).stop;
  ASSERT_TRUE(connected(keys));
  handle_.reset();
  // The flag is already set when reset returns, with no waiting; closing the connection then
  // follows.
  EXPECT_TRUE(stop->load());
  EXPECT_TRUE(eventually([&] { return fake_->connection_count(keys) == 0; }));
}

// The system's real MIDI service, on whatever the machine has. Without one every attempt
// fails quietly and MIDI input keeps retrying until it is released.
TEST(StartMidiOverTheSystemService, RetriesQuietlyAndEndsWhenReleased) {
  set_verbose(true);
  // Whatever devices the machine has, nothing may be printed even in verbose mode. Channel "3"
  // becomes filter index 2.
  const std::shared_ptr<MidiBackend> backend = make_system_midi_backend();
  testing::internal::CaptureStderr();
  {
    const MidiInputHandle handle = start_midi({"no such device \x01"}, "3", 0,
                                              std::make_shared<MidiEventQueue>(), backend, 2ms);
    EXPECT_EQ(handle.channel_filter->load(), 2);
    std::this_thread::sleep_for(50ms);  // some passes, not a measurement
    EXPECT_EQ(port_name(handle, 0), std::nullopt);
  }
  // The watcher must let go of the backend once the handle's scope ends.
  EXPECT_TRUE(eventually([&] { return backend.use_count() == 1; }));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(StartMidiOverTheSystemService, TakesItsSettingsFromTheOptions) {
  // The options are read through the same paths: " 16 " is trimmed to index 15, 0 ports gives one
  // port, and the extra device draws the same warning.
  HostSettings options;
  options.midi_inputs = {"no such device \x01", "second"};
  options.midi_channel = " 16 ";
  testing::internal::CaptureStderr();
  const MidiInputHandle handle = start_midi(options, 0, std::make_shared<MidiEventQueue>());
  EXPECT_EQ(handle.port_count, 1u);
  EXPECT_EQ(handle.channel_filter->load(), 15);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "(--midi-input: 2 devices given but the plugin has 1 MIDI input port(s); ignoring "
            "the extra device(s))\n");
}

}  // namespace
}  // namespace kovra::standalone
