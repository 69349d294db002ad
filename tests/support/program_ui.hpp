// What the tests that drive the running program share: shell commands, pixels of screenshots,
// and xdotool steps relative to the program's window, each given time to land in a frame of the
// editor's own.
#pragma once

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/subprocess.hpp"

namespace quorvane::testing {

// What a shell command line prints, without its trailing line feeds.
inline std::string shell(const std::string& command) {
  std::string out = kovra::test::shell_output(command);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A pixel of a PNG file as ImageMagick writes it ("srgb(18,22,36)").
inline std::string pixel(const std::string& file, int x, int y) {
  return shell("convert '" + file + "' -format '%[pixel:p{" + std::to_string(x) + "," +
               std::to_string(y) + "}]' info:");
}

struct XdoDriver {
  std::string window;
  void click(int x, int y) const {
    shell("xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
          std::to_string(y) + " click 1 sleep 0.4");
  }
  void keys(const std::string& names) const { shell("xdotool key --delay 60 " + names); }
  void type(const std::string& text, int delay_ms = 60) const {
    shell("xdotool type --delay " + std::to_string(delay_ms) + " '" + text + "'; sleep 0.3");
  }
  // The pointer over the clip editor, away from the browser, so no hover text covers it.
  void park() const { shell("xdotool mousemove --window " + window + " 400 400 sleep 0.3"); }
};

// The program, run until the test ends it, with its standard error watched.
class RunningProgram {
 public:
  RunningProgram(const std::string& program, std::vector<std::string> args,
                 kovra::test::ProcessOptions options) {
    options.stop_when = [this](const std::string& err) {
      std::lock_guard lock(mutex_);
      err_ = err;
      return done_.load();
    };
    run_ = std::async(std::launch::async, [program, args = std::move(args), options] {
      return kovra::test::run_process(program, args, options);
    });
  }
  ~RunningProgram() { stop(); }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // Whether the program has written `text` to standard error so far.
  bool said(const std::string& text) const {
    std::lock_guard lock(mutex_);
    return err_.find(text) != std::string::npos;
  }
  // Ends the program; true when it was still running then (it did not end by itself).
  bool stop() {
    done_ = true;
    if (!run_.valid()) return false;
    return run_.get().stopped;
  }

 private:
  mutable std::mutex mutex_;
  std::string err_;
  std::atomic<bool> done_{false};
  std::future<kovra::test::ProcessResult> run_;
};

}  // namespace quorvane::testing
