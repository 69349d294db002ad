// Checking audio that travelled through a real sound server: play a sine tone into the default
// PulseAudio sink, and measure what came back (where the tone is, its frequency and level, and
// whether it has holes or jumps where frames were lost).
#pragma once

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace kovra::test {

struct ToneReport {
  std::size_t first = 0;          // first sample of the tone
  std::size_t length = 0;         // samples from the first to the last loud one
  double frequency = 0.0;         // Hz, from rising zero crossings over the tone
  double level_db = -200.0;       // peak amplitude (from the RMS) in dB full scale
  std::size_t longest_quiet = 0;  // longest run inside the tone far below its amplitude
  std::size_t jumps = 0;  // samples the sine recurrence does not predict (lost or doubled frames)
  std::vector<std::size_t> jump_at;  // where the first of them fall, counted from `first`
};

// "jumps at 10320, 12720 ..." for a failure message; empty without jumps.
std::string describe_jumps(const ToneReport& tone);

// `mono` holds the tone somewhere, with silence (or near-silence) around it.
ToneReport analyse_tone(const std::vector<float>& mono, double rate, double tone_hz);

// Goertzel power of one frequency in `mono`, normalised so that a sine of amplitude A exactly
// at that frequency gives (A / 2)^2.
double tone_power(const std::vector<float>& mono, double hz, double rate);

// The frequency between `from_hz` and `to_hz` (in steps of `step_hz`) where `mono` is loudest,
// and the amplitude of a sine there. Unlike analyse_tone's crossings, both are barely moved by
// a short dropout, which a busy machine causes now and then in a live recording.
struct TonePeak {
  double frequency = 0.0;
  double amplitude = 0.0;
};
TonePeak strongest_tone(const std::vector<float>& mono, double rate, double from_hz, double to_hz,
                        double step_hz);

// Expects `tone` to be the whole of a tone of `seconds` at `hz` and `amplitude`: length within
// 1%, frequency within 1%, level within 1 dB, no quiet stretch over 10 ms, no lost frames.
// The same checks as expect_whole_tone, as one answer.
bool tone_is_whole(const ToneReport& tone, double rate, double seconds, double hz,
                   double amplitude);

void expect_whole_tone(const ToneReport& tone, double rate, double seconds, double hz,
                       double amplitude);

// Plays `seconds` of a sine of `amplitude` into the default sink of the server in PULSE_SERVER,
// on a thread of its own; join() waits until it has drained. ok() tells whether it played.
class TonePlayer {
 public:
  TonePlayer(double tone_hz, double amplitude, double seconds, unsigned rate = 48000);
  ~TonePlayer();
  void join();
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  std::thread thread_;
  std::string error_;
};

}  // namespace kovra::test
