/*
 * Carries out the host's switches for speaker output, the computer keyboard and the capture
 * source. Each one changes shared cells and logs a verbose line.
 */
#include "kovra-standalone/src/window/host_commands.hpp"

#include <string>

#include "kovra-standalone/src/base/verbose.hpp"

namespace kovra::standalone {
namespace {

// Gives, for example, "output: ON (request, via menu)".
std::string line(std::string_view what, bool on, std::string_view origin) {
  return std::string(what) + (on ? "ON" : "OFF") + " (" + std::string(origin) + ")";
}

}  // namespace

bool flip(std::atomic<bool>& flag) {
  // Retries until no other thread changed the flag between the load and the exchange; answers the
  // value it wrote.
  bool old = flag.load(std::memory_order_relaxed);
  while (!flag.compare_exchange_weak(old, !old, std::memory_order_relaxed)) {
  }
  return !old;
}

bool toggle_output(SpeakerFlags& speaker, std::string_view origin) {
  if (speaker.feedback_lock.load(std::memory_order_relaxed)) {
    verbose_line("output toggle ignored: Desktop Audio feedback protection is active");
    return false;
  }
  // The new state inverts the flag the output callback obeys now. output_wanted takes the same
  // value, so the user's choice is kept while a later feedback lock silences the output.
  const bool on = !speaker.output_enabled.load(std::memory_order_relaxed);
  speaker.output_wanted.store(on, std::memory_order_relaxed);
  speaker.output_enabled.store(on, std::memory_order_relaxed);
  verbose_line(line("output: ", on, origin));
  return true;
}

bool toggle_computer_keyboard(std::atomic<bool>& enabled, std::string_view origin) {
  const bool on = flip(enabled);
  verbose_line(line("computer keyboard: ", on, origin));
  return on;
}

void ask_capture_source(CaptureControl& capture, CaptureSource source, std::string_view origin) {
  request_capture_source(capture, source);
  verbose_line("capture source: " + std::string(capture_source_name(source)) + " (" +
               std::string(origin) + ")");
}

}  // namespace kovra::standalone
