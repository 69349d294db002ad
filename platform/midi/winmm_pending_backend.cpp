// TEMPORARY until the WinMM MIDI layer lands: the Windows build reports that it has no MIDI
// service, so the program runs without MIDI input.
#include "platform/midi/backend.hpp"

namespace kovra {
namespace {

class NoMidiBackend final : public MidiBackend {
 public:
  Result<std::unique_ptr<MidiInputClient>> open_client(std::string_view /*client_name*/) override {
    return Error{"MIDI input is not available in this build yet"};
  }
};

}  // namespace

std::unique_ptr<MidiBackend> make_system_midi_backend() {
  return std::make_unique<NoMidiBackend>();
}

}  // namespace kovra
