// ctest-labels: unit tsan
// The MIDI layer's contract, shown on the fake service, and the ALSA backend's behaviour on a
// machine that may have no sequencer at all.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/midi/alsa/backend.hpp"
#include "platform/midi/fake_backend.hpp"

namespace kovra {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Turns a client's listing into names, putting "?" where port_name fails, so one comparison checks
// both order and readability.
std::vector<std::string> names_of(MidiInputClient& client) {
  std::vector<std::string> names;
  for (const MidiPortRef port : client.input_ports()) {
    Result<std::string> name = client.port_name(port);
    names.push_back(name ? *name : "?");
  }
  return names;
}

// The callback captures this, so a Recorder must outlive every connection holding its callback;
// the mutex guards messages against a sender on another thread.
struct Recorder {
  std::mutex mutex;
  std::vector<Bytes> messages;
  MidiMessageCallback callback() {
    // The timestamp is ignored, and the bytes are copied out because the span only views the
    // caller's storage.
    return [this](std::uint64_t, std::span<const std::uint8_t> m) {
      const std::lock_guard lock(mutex);
      messages.emplace_back(m.begin(), m.end());
    };
  }
};

// The expected result is the client name, ':', the port name, a space, then the client:port
// address.
TEST(MidiPortName, JoinsClientPortAndAddress) {
  EXPECT_EQ(format_midi_port_name("Keystation 49", "Keystation 49 MIDI 1", {20, 0}),
            "Keystation 49:Keystation 49 MIDI 1 20:0");
  // Empty names are still joined, giving a leading ':' before the address.
  EXPECT_EQ(format_midi_port_name("", "", {128, 255}), ": 128:255");
}

// The fake numbers clients from 128 in the order they are added. Keys is added again after removal
// and gets 130, not its old 128, so it now lists after Pads.
TEST(FakeMidiBackend, ListsPresentDevicesInOrderAndRenumbersAReturningDevice) {
  FakeMidiBackend fake;
  const MidiPortRef keys = fake.add_device("Keys", "Keys In");
  const MidiPortRef pads = fake.add_device("Pads", "Pads In");
  Result<std::unique_ptr<MidiInputClient>> client = fake.open_client("lister");
  ASSERT_TRUE(client) << client.error();
  EXPECT_EQ(names_of(**client),
            (std::vector<std::string>{"Keys:Keys In 128:0", "Pads:Pads In 129:0"}));

  fake.remove_device(keys);
  // The old ref names a device that is gone, so port_name fails for it.
  EXPECT_FALSE((*client)->port_name(keys));
  const MidiPortRef keys_again = fake.add_device("Keys", "Keys In");
  EXPECT_NE(keys_again, keys);
  EXPECT_EQ(names_of(**client),
            (std::vector<std::string>{"Pads:Pads In 129:0", "Keys:Keys In 130:0"}));

  // A port whose name can't be read is still listed (two ports), but port_name fails for it.
  fake.set_name_readable(pads, false);
  EXPECT_EQ((*client)->input_ports().size(), 2u);
  EXPECT_FALSE((*client)->port_name(pads));
  EXPECT_EQ(fake.open_client_names(), std::vector<std::string>{"lister"});
  // Closing the client drops it from open_client_names, while clients_opened still counts the one
  // open under that name.
  client.value().reset();
  EXPECT_TRUE(fake.open_client_names().empty());
  EXPECT_EQ(fake.clients_opened("lister"), 1u);
}

TEST(FakeMidiBackend, OpenFailsWhileTheServiceIsDown) {
  FakeMidiBackend fake;
  fake.set_open_fails(true);
  EXPECT_FALSE(fake.open_client("x"));
  fake.set_open_fails(false);
  EXPECT_TRUE(fake.open_client("x"));
}

TEST(FakeMidiBackend, ConnectionDeliversParsedMessagesUntilClosed) {
  FakeMidiBackend fake;
  const MidiPortRef keys = fake.add_device("Keys", "Keys In");
  const MidiPortRef other = fake.add_device("Other", "Out");
  Recorder recorder;
  auto client = fake.open_client("listener");
  ASSERT_TRUE(client);
  // A successful connect takes the client over: the client then lists no ports and refuses a
  // second connect.
  auto connection = (*client)->connect(keys, "listener-in", recorder.callback());
  ASSERT_TRUE(connection) << connection.error();
  // The client is spent; the connection now owns it.
  EXPECT_TRUE((*client)->input_ports().empty());
  EXPECT_FALSE((*client)->connect(keys, "again", recorder.callback()));
  // Resetting the holder does not close the client, because the connection keeps it open under
  // "listener".
  client.value().reset();
  EXPECT_EQ(fake.open_client_names(), std::vector<std::string>{"listener"});
  EXPECT_EQ(fake.local_port_names(), std::vector<std::string>{"listener-in"});

  // Five bytes under running status 0x90 arrive as two note-ons. send returns how many connections
  // it reached: 1 for keys, 0 for the unconnected port.
  EXPECT_EQ(fake.send(keys, Bytes{0x90, 0x3C, 0x64, 0x3E, 0x64}), 1u);
  EXPECT_EQ(fake.send(other, Bytes{0x80, 0x3C, 0x00}), 0u);
  EXPECT_EQ(recorder.messages, (std::vector<Bytes>{{0x90, 0x3C, 0x64}, {0x90, 0x3E, 0x64}}));

  // Closing the connection also closes its client, so later sends reach no one and the recorder
  // stays at two messages.
  connection.value().reset();
  EXPECT_EQ(fake.connection_count(keys), 0u);
  EXPECT_TRUE(fake.open_client_names().empty());
  EXPECT_EQ(fake.send(keys, Bytes{0x80, 0x3C, 0x00}), 0u);
  EXPECT_EQ(recorder.messages.size(), 2u);
}

// A refused connect, whether injected or because the device is gone, does not spend the client; it
// can still connect to the device once it is back.
TEST(FakeMidiBackend, FailedConnectLeavesTheClientUsable) {
  FakeMidiBackend fake;
  const MidiPortRef keys = fake.add_device("Keys", "Keys In");
  Recorder recorder;
  auto client = fake.open_client("listener");
  ASSERT_TRUE(client);
  fake.set_connect_fails(true);
  EXPECT_FALSE((*client)->connect(keys, "in", recorder.callback()));
  fake.set_connect_fails(false);
  fake.remove_device(keys);
  EXPECT_FALSE((*client)->connect(keys, "in", recorder.callback()));
  const MidiPortRef back = fake.add_device("Keys", "Keys In");
  EXPECT_EQ((*client)->input_ports(), std::vector<MidiPortRef>{back});
  EXPECT_TRUE((*client)->connect(back, "in", recorder.callback()));
}

TEST(FakeMidiBackend, SendingWhileConnectionsCloseIsSafe) {
  FakeMidiBackend fake;
  const MidiPortRef keys = fake.add_device("Keys", "Keys In");
  std::atomic<bool> done{false};
  std::atomic<std::uint64_t> received{0};
  std::thread sender([&] {
    while (!done.load()) fake.send(keys, Bytes{0x90, 0x3C, 0x64});
  });
  // Each connection closes at the end of its iteration while the sender keeps sending. Only the
  // final count of zero connections is checked, not received.
  for (int i = 0; i < 200; ++i) {
    auto client = fake.open_client("c");
    ASSERT_TRUE(client);
    auto connection = (*client)->connect(
        keys, "in", [&](std::uint64_t, std::span<const std::uint8_t>) { received.fetch_add(1); });
    ASSERT_TRUE(connection);
  }
  done.store(true);
  sender.join();
  EXPECT_EQ(fake.connection_count(keys), 0u);
}

// This runs against whatever the machine has: with no sequencer, opening fails with a message;
// with one, listing works. Either way the ALSA library prints nothing of its own.
#if !defined(_WIN32)
TEST(AlsaMidiBackend, FailsOrListsWithoutLibraryNoise) {
  std::unique_ptr<MidiBackend> backend = make_alsa_midi_backend();
  // Capture starts after the backend is made, so only opening, listing and closing are checked for
  // stray library output.
  testing::internal::CaptureStderr();
  Result<std::unique_ptr<MidiInputClient>> client = backend->open_client("kovra-test");
  if (client) {
    for (const MidiPortRef port : (*client)->input_ports()) {
      Result<std::string> name = (*client)->port_name(port);
      if (name) {
        // Readable names should follow the client:port join, so each contains ':'.
        EXPECT_NE(name->find(':'), std::string::npos);
      }
    }
    client.value().reset();
  } else {
    // A failed open must still explain itself.
    EXPECT_FALSE(client.error().empty());
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
#endif

}  // namespace
}  // namespace kovra
