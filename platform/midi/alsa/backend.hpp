// MIDI input over the ALSA sequencer.
//
// Each client is its own sequencer connection ("default" sequencer, input only). A connection
// owns that sequencer handle, one local write port subscribed to the device's port, and a
// handler thread that waits on the sequencer's descriptors and decodes events to MIDI bytes.
// Where no sequencer exists (no /dev/snd/seq), opening a client fails with a message and the
// ALSA library stays silent on standard error.
#pragma once

#include <memory>

#include "platform/midi/backend.hpp"

namespace kovra {

std::unique_ptr<MidiBackend> make_alsa_midi_backend();

}  // namespace kovra
