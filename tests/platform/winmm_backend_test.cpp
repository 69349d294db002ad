// ctest-labels: unit
// The real multimedia MIDI calls: the device list is read, a bad device number gets the
// service's own error text, and a device, where there is one, opens, starts and closes.
#include <gtest/gtest.h>

#include <string>

#include "platform/midi/winmm/backend.hpp"

namespace kovra {
namespace {

// Drops every event; the bad-number test only needs some callback to pass to open.
void ignore_report(void*, const MidiInEvent&) noexcept {}

TEST(WinmmMidiIn, ListsEveryDeviceAndNoDeviceMeansNoPorts) {
  const std::shared_ptr<MidiInApi> api = make_winmm_midi_in_api();
  // The raw device count is the reference: the backend's port list must have exactly this many
  // entries.
  const std::uint32_t count = api->device_count();
  std::unique_ptr<MidiBackend> backend = make_system_midi_backend();
  Result<std::unique_ptr<MidiInputClient>> client = backend->open_client("kovra-test");
  ASSERT_TRUE(client) << client.error();
  EXPECT_EQ((*client)->input_ports().size(), count);
  // Devices are numbered 0 to count - 1, so asking for the name of device number count must fail,
  // even when count is 0.
  EXPECT_FALSE((*client)->port_name({count, 0}));
  for (std::uint32_t device = 0; device < count; ++device) {
    Result<std::string> name = (*client)->port_name({device, 0});
    EXPECT_TRUE(name) << "device " << device << ": " << name.error();
  }
}

TEST(WinmmMidiIn, ABadDeviceNumberFailsWithTheServicesText) {
  const std::shared_ptr<MidiInApi> api = make_winmm_midi_in_api();
  MidiInHandle handle = 0;
  // count + 7 lies past the last device, so the open must fail with a nonzero code.
  const std::uint32_t rc = api->open(api->device_count() + 7, &ignore_report, nullptr, handle);
  EXPECT_NE(rc, 0u);
  const std::string text = api->error_text(rc);
  EXPECT_FALSE(text.empty());
  // The text must differ from the generic "MIDI error <code>" form, so it is the service's own
  // wording for the code.
  EXPECT_NE(text, "MIDI error " + std::to_string(rc));
}

TEST(WinmmMidiIn, OpensAndClosesARealInput) {
  std::unique_ptr<MidiBackend> backend = make_system_midi_backend();
  Result<std::unique_ptr<MidiInputClient>> client = backend->open_client("kovra-test");
  ASSERT_TRUE(client) << client.error();
  // With no device there is nothing to open, so the test skips instead of failing.
  if ((*client)->input_ports().empty()) {
    GTEST_SKIP() << "the system offers no MIDI input device (midiInGetNumDevs() is 0)";
  }
  Result<std::unique_ptr<MidiInputConnection>> connection =
      (*client)->connect({0, 0}, "kovra-test-in", [](std::uint64_t, auto) {});
  ASSERT_TRUE(connection) << connection.error();
  // Resetting destroys the connection here, which closes the device before the client and backend
  // go out of scope.
  connection.value().reset();
}

}  // namespace
}  // namespace kovra
