// A sine tone played into the private PulseAudio server's default sink (tests/env/with-pulse) from
// a test under wine, by the machine's own tools: sox makes the tone and pacat plays it, both run
// natively by wine. Wine's own output streams are no source for a recording judged sample by
// sample: on a busy machine wine's threads feed the server late and the sink plays stretches of
// silence (measured here: tens of breaks in 10 s at a load of 18 on 8 cores, whatever buffer
// the stream asks for), while pacat keeps a server-side buffer and plays the tone whole.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "tests/support/eventually.hpp"
#include "tests/support/win32_process.hpp"

namespace kovra::test {

class NativeTone {
 public:
  // Starts playing `seconds` of a sine of `hz` and `amplitude` (peak) at 48 kHz, stereo.
  NativeTone(double hz, double amplitude, double seconds) {
    static std::atomic<int> count{0};
    // pacat ends once the server has played the whole tone; the shell then leaves this file
    // (wine shows the Unix root as drive Z:), since wine cannot wait for a Unix process.
    const std::string done = "/tmp/kovra-tone-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(count++) + ".done";
    done_ = std::filesystem::path("Z:" + done);
    std::error_code ec;
    std::filesystem::remove(done_, ec);
    char tone[160];
    std::snprintf(tone, sizeof tone, "synth %.3f sine %.3f vol %.4f", seconds, hz, amplitude);
    const std::string command =
        "Z:\\bin\\sh -c \"sox -n -r 48000 -c 2 -b 32 -e floating-point -t raw - " +
        std::string(tone) + " | pacat --raw --format=float32le --rate=48000 --channels=2; : > " +
        done + "\"";
    const std::optional<HANDLE> process = start_program(win32::widen(command));
    started_ = process.has_value();
    if (process && *process != nullptr) CloseHandle(*process);
  }
  ~NativeTone() {
    std::error_code ec;
    std::filesystem::remove(done_, ec);
  }
  NativeTone(const NativeTone&) = delete;
  NativeTone& operator=(const NativeTone&) = delete;

  // True once the whole tone has been played (false when it could not start, or was not done
  // within `limit`).
  bool wait(std::chrono::milliseconds limit) const {
    return started_ && eventually(
                           [this] {
                             std::error_code ec;
                             return std::filesystem::exists(done_, ec);
                           },
                           limit);
  }

 private:
  std::filesystem::path done_;
  bool started_ = false;
};

}  // namespace kovra::test
