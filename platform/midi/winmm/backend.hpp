// MIDI input over the Windows multimedia MIDI service (midiIn* calls of winmm). The logic lives
// in midi_in_backend; this is only its table of real calls.
#pragma once

#include <memory>

#include "platform/midi/midi_in_backend.hpp"

namespace kovra {

std::shared_ptr<MidiInApi> make_winmm_midi_in_api();

}  // namespace kovra
