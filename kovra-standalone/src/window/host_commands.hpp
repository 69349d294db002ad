// The host's run-time switches as the window reaches them, from its keyboard shortcuts and from
// the Windows menu bar alike: each changes the shared cells at once (the audio side picks them
// up on its own) and says what it did on standard error when verbose. `origin` ends each line,
// e.g. "request" or "request, via menu".
#pragma once

#include <atomic>
#include <string_view>

#include "kovra-standalone/src/base/speaker_flags.hpp"
#include "kovra-standalone/src/capture/capture_control.hpp"

namespace kovra::standalone {

// Flips a shared flag in one atomic step and answers its new value.
bool flip(std::atomic<bool>& flag);

// Inverts the output; refused (and false) while desktop capture holds the output silent.
bool toggle_output(SpeakerFlags& speaker, std::string_view origin);

// Inverts the computer keyboard; its new value.
bool toggle_computer_keyboard(std::atomic<bool>& enabled, std::string_view origin);

// Asks the capture worker for `source`.
void ask_capture_source(CaptureControl& capture, CaptureSource source, std::string_view origin);

}  // namespace kovra::standalone
