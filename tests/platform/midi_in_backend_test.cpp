// ctest-labels: unit tsan
// The MIDI backend over a numbered device list (the Windows multimedia service's model), run
// against a fake device list: port names, delivery of short messages and SysEx with buffer
// recycling, and closing while a device keeps playing.
#include "platform/midi/midi_in_backend.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/eventually.hpp"
#include "tests/support/fake_midi_in_api.hpp"

namespace kovra {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Names = std::vector<std::optional<std::string>>;
using test::FakeMidiInApi;

struct Received {
  Bytes bytes;
  std::uint64_t stamp = 0;
};

struct Recorder {
  std::mutex mutex;
  std::vector<Received> messages;
  MidiMessageCallback callback() {
    return [this](std::uint64_t stamp, std::span<const std::uint8_t> m) {
      const std::lock_guard lock(mutex);
      messages.push_back({Bytes(m.begin(), m.end()), stamp});
    };
  }
  std::size_t count() {
    const std::lock_guard lock(mutex);
    return messages.size();
  }
  std::vector<Bytes> bytes() {
    const std::lock_guard lock(mutex);
    std::vector<Bytes> out;
    for (const Received& r : messages) out.push_back(r.bytes);
    return out;
  }
};

Bytes sysex(std::size_t length, std::uint8_t seed) {
  Bytes bytes{0xF0};
  for (std::size_t i = 1; i + 1 < length; ++i)
    bytes.push_back(static_cast<std::uint8_t>((seed + i) & 0x7F));
  bytes.push_back(0xF7);
  return bytes;
}

class MidiInBackendTest : public testing::Test {
 protected:
  std::unique_ptr<MidiInputClient> client() {
    Result<std::unique_ptr<MidiInputClient>> opened = backend_->open_client("test");
    EXPECT_TRUE(opened);
    return std::move(*opened);
  }

  std::vector<std::string> listed() {
    std::unique_ptr<MidiInputClient> c = client();
    std::vector<std::string> names;
    for (const MidiPortRef port : c->input_ports()) {
      Result<std::string> name = c->port_name(port);
      names.push_back(name ? *name : "?");
    }
    return names;
  }

  std::unique_ptr<MidiInputConnection> connect(std::uint32_t device, Recorder& recorder) {
    Result<std::unique_ptr<MidiInputConnection>> connection =
        client()->connect({device, 0}, "in", recorder.callback());
    EXPECT_TRUE(connection) << connection.error();
    return connection ? std::move(*connection) : nullptr;
  }

  void TearDown() override {
    EXPECT_EQ(fake_->breaches(), 0u);
    EXPECT_EQ(fake_->calls_from_callback(), 0u);
  }

  std::shared_ptr<FakeMidiInApi> fake_ = std::make_shared<FakeMidiInApi>();
  std::unique_ptr<MidiBackend> backend_ = make_midi_in_backend(fake_);
};

TEST(MidiInPortNames, SecondAndLaterDevicesOfOneNameAreNumbered) {
  const std::vector<std::pair<Names, Names>> cases{
      {{}, {}},
      {{"Keys", "Pads"}, {"Keys", "Pads"}},
      {{"Keys", "Keys", "Pads", "Keys"}, {"Keys", "Keys (2)", "Pads", "Keys (3)"}},
      {{"Keys", std::nullopt, "Keys"}, {"Keys", std::nullopt, "Keys (2)"}},
      {{std::nullopt, std::nullopt}, {std::nullopt, std::nullopt}},
      {{"", ""}, {"", " (2)"}},
      {{"Clé MIDI", "Clé MIDI"}, {"Clé MIDI", "Clé MIDI (2)"}},
  };
  for (const auto& [products, expected] : cases) {
    EXPECT_EQ(midi_in_port_names(products), expected) << testing::PrintToString(products);
  }
}

TEST_F(MidiInBackendTest, ListsDevicesByNumberAndRenamesWhenTheListChanges) {
  EXPECT_TRUE(listed().empty());  // no device at all is an empty list, not a failure
  const auto keys = fake_->add_device("Keys");
  fake_->add_device("Keys");
  const auto pads = fake_->add_device("Pads");
  EXPECT_EQ(listed(), (std::vector<std::string>{"Keys", "Keys (2)", "Pads"}));

  fake_->set_name_fails(pads, true);
  std::unique_ptr<MidiInputClient> c = client();
  EXPECT_FALSE(c->port_name({2, 0}));
  EXPECT_FALSE(c->port_name({3, 0}));
  EXPECT_FALSE(c->port_name({0, 1}));

  fake_->remove_device(keys);  // the second Keys moves up and is the only one now
  EXPECT_EQ(c->port_name({0, 0}).value(), "Keys");
  EXPECT_EQ(c->input_ports(), (std::vector<MidiPortRef>{{0, 0}, {1, 0}}));
}

TEST_F(MidiInBackendTest, DeliversShortMessagesWithTimeStampsFromStart) {
  const auto keys = fake_->add_device("Keys");
  Recorder recorder;
  std::unique_ptr<MidiInputConnection> connection = connect(0, recorder);
  ASSERT_NE(connection, nullptr);
  const std::vector<std::pair<std::uint32_t, Bytes>> cases{
      {0x00403C90, {0x90, 0x3C, 0x40}},
      {0x00000BC5, {0xC5, 0x0B}},
      {0x004000E3, {0xE3, 0x00, 0x40}},
      {0x000000F8, {0xF8}},
      {0x7F7F7FFE, {0xFE}},  // bytes beyond a message's length are not part of it
  };
  std::uint32_t time_ms = 5;
  for (const auto& [packed, bytes] : cases) {
    EXPECT_EQ(fake_->send_short(keys, packed, time_ms), 1u);
    time_ms += 7;
  }
  ASSERT_TRUE(test::eventually([&] { return recorder.count() == cases.size(); }));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(recorder.messages[i].bytes, cases[i].second);
    if (i > 0) {
      EXPECT_EQ(recorder.messages[i].stamp - recorder.messages[i - 1].stamp, 7000u);
    }
  }
}

// Each SysEx spans two of the lent buffers; many more messages than buffers only arrive when
// every buffer goes back to the driver after use, and the short messages keep their place.
TEST_F(MidiInBackendTest, SysexSpansBuffersThatAreQueuedAgain) {
  const auto keys = fake_->add_device("Keys");
  Recorder recorder;
  std::unique_ptr<MidiInputConnection> connection = connect(0, recorder);
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(fake_->queued_buffers(keys), kMidiInBufferCount);
  std::vector<Bytes> expected;
  for (std::uint8_t i = 0; i < 20; ++i) {
    expected.push_back(sysex(kMidiInBufferBytes + 44, i));
    ASSERT_EQ(fake_->send_long(keys, expected.back()), 0u)
        << "no buffer free at message " << int{i};
    fake_->send_short(keys, 0x00003090u | (std::uint32_t{i} << 16));
    expected.push_back({0x90, 0x30, i});
    ASSERT_TRUE(test::eventually([&] { return recorder.count() == expected.size(); }));
    ASSERT_TRUE(
        test::eventually([&] { return fake_->queued_buffers(keys) == kMidiInBufferCount; }));
  }
  EXPECT_EQ(recorder.bytes(), expected);
}

// A SysEx the driver gives up on after its first buffer is dropped whole: what comes next is
// not glued to its head, and the buffers go back all the same.
TEST_F(MidiInBackendTest, BrokenSysexIsDroppedAndItsBufferReused) {
  const auto keys = fake_->add_device("Keys");
  Recorder recorder;
  std::unique_ptr<MidiInputConnection> connection = connect(0, recorder);
  ASSERT_NE(connection, nullptr);
  Bytes head = sysex(kMidiInBufferBytes + 10, 5);
  head.pop_back();
  const Bytes tail{0x03, 0xF7};
  fake_->send_long(keys, head, /*broken=*/true);
  fake_->send_long(keys, tail);
  const Bytes whole{0xF0, 0x7E, 0xF7};
  fake_->send_long(keys, whole);
  ASSERT_TRUE(test::eventually([&] { return recorder.count() == 1; }));
  ASSERT_TRUE(test::eventually([&] { return fake_->queued_buffers(keys) == kMidiInBufferCount; }));
  EXPECT_EQ(recorder.bytes(), std::vector<Bytes>{whole});
}

// While the message callback is stuck, the queue to the handler fills with short messages; the
// ones that do not fit are dropped, but a SysEx buffer coming back still finds room, so no
// buffer is lost to the driver.
TEST_F(MidiInBackendTest, AFullQueueDropsShortMessagesButNeverABuffer) {
  const auto keys = fake_->add_device("Keys");
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  std::atomic<std::size_t> received{0};
  std::vector<Bytes> sysex_seen;
  MidiMessageCallback callback = [&](std::uint64_t, std::span<const std::uint8_t> m) {
    std::unique_lock lock(mutex);
    if (m[0] == 0xF0) sysex_seen.emplace_back(m.begin(), m.end());
    cv.wait(lock, [&] { return release; });
    ++received;
  };
  Result<std::unique_ptr<MidiInputConnection>> connection =
      client()->connect({0, 0}, "in", std::move(callback));
  ASSERT_TRUE(connection);
  for (std::size_t i = 0; i < 2 * kMidiInQueueCapacity; ++i) fake_->send_short(keys, 0x00403C90);
  // Two messages of two buffers each: every buffer comes back while the queue is full.
  const std::vector<Bytes> messages{sysex(2 * kMidiInBufferBytes - 10, 1),
                                    sysex(2 * kMidiInBufferBytes - 20, 2)};
  for (const Bytes& message : messages) EXPECT_EQ(fake_->send_long(keys, message), 0u);
  {
    const std::lock_guard lock(mutex);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(test::eventually([&] { return fake_->queued_buffers(keys) == kMidiInBufferCount; }));
  const std::lock_guard lock(mutex);
  EXPECT_LT(received.load(), 2 * kMidiInQueueCapacity);
  EXPECT_EQ(sysex_seen, messages);
}

// The watcher reads a port's name, then connects to its number; a device going away in between
// moves another one under that number, which must not be opened in its place.
TEST_F(MidiInBackendTest, ConnectRefusesADeviceThatMovedUnderTheChosenNumber) {
  const auto keys = fake_->add_device("Keys");
  fake_->add_device("Pads");
  const auto drums = fake_->add_device("Drums");
  std::unique_ptr<MidiInputClient> c = client();
  ASSERT_EQ(c->port_name({1, 0}).value(), "Pads");
  fake_->remove_device(keys);
  Recorder recorder;
  EXPECT_FALSE(c->connect({1, 0}, "in", recorder.callback()));
  EXPECT_EQ(fake_->open_inputs(drums), 0u);
  ASSERT_EQ(c->port_name({1, 0}).value(), "Drums");
  Result<std::unique_ptr<MidiInputConnection>> connection =
      c->connect({1, 0}, "in", recorder.callback());
  EXPECT_TRUE(connection);
  EXPECT_EQ(fake_->open_inputs(drums), 1u);
}

TEST_F(MidiInBackendTest, AFailedOpenLeavesTheClientUsable) {
  fake_->add_device("Keys");
  fake_->set_open_fails(FakeMidiInApi::kNoDriver);
  std::unique_ptr<MidiInputClient> c = client();
  Recorder recorder;
  Result<std::unique_ptr<MidiInputConnection>> failed =
      c->connect({0, 0}, "in", recorder.callback());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "cannot open MIDI input: fake MIDI error 6");
  EXPECT_FALSE(c->connect({1, 0}, "in", recorder.callback()));
  fake_->set_open_fails(0);
  EXPECT_TRUE(c->connect({0, 0}, "in", recorder.callback()));
  EXPECT_FALSE(c->connect({0, 0}, "in", recorder.callback()));  // spent
  EXPECT_TRUE(c->input_ports().empty());
}

// A device that keeps playing while its connection closes: closing takes every buffer back
// before the device closes, nothing reaches the callback afterwards, and nothing stays open.
TEST_F(MidiInBackendTest, ClosesCleanlyWhileADevicePlays) {
  const auto keys = fake_->add_device("Keys");
  std::atomic<bool> playing{true};
  std::thread device([&] {
    const Bytes message = sysex(300, 3);
    for (std::uint32_t i = 0; playing.load(); ++i) {
      fake_->send_short(keys, 0x00403C90, i);
      if (i % 8 == 0) fake_->send_long(keys, message);
    }
  });
  for (int round = 0; round < 40; ++round) {
    Recorder recorder;
    std::unique_ptr<MidiInputConnection> connection = connect(0, recorder);
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(test::eventually([&] { return recorder.count() > 2; }));
    connection.reset();
    EXPECT_EQ(fake_->open_inputs(keys), 0u);
    const std::size_t after_close = recorder.count();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(recorder.count(), after_close);
  }
  playing.store(false);
  device.join();
}

}  // namespace
}  // namespace kovra
