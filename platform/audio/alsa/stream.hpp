// ALSA streams: each runs on a thread of its own that waits in poll, recovers from under- and
// overruns, and ends when the stream is destroyed or the device fails for good.
#pragma once

#include <memory>
#include <string>

#include "platform/audio/backend.hpp"

namespace kovra::audio::alsa {

// `id` must come from enumeration. Exactly one of `output` / `input` is set, matching
// `direction`; output streams carry 32-bit float samples.
Result<std::unique_ptr<Stream>> open_stream(const std::string& id, Direction direction,
                                            const StreamConfig& config, SampleFormat format,
                                            OutputDataCallback output, InputDataCallback input,
                                            ErrorCallback error);

}  // namespace kovra::audio::alsa
