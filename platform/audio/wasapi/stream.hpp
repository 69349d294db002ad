// WASAPI streams in shared mode. Each stream owns one thread, which joins the multi-threaded
// apartment and makes every call on the stream's audio client, from set-up to release, so no
// COM object crosses apartments whatever thread builds or drops the stream. The thread waits on
// the client's buffer event (with a timeout, so an event that never comes only costs latency)
// and hands the callbacks blocks of at most the asked number of frames.
#pragma once

#include <memory>

#include "platform/audio/backend.hpp"
#include "platform/audio/wasapi/endpoint.hpp"

namespace kovra::audio::wasapi {

// The largest block the streams deliver; a larger request is served in blocks of this size.
inline constexpr std::uint32_t kMaxBlockFrames = 8192;

// Exactly one of `output` / `input` is set, matching `direction`. An input stream on a render
// endpoint records what the endpoint plays (loopback).
Result<std::unique_ptr<Stream>> open_stream(const Endpoint& endpoint, Direction direction,
                                            const StreamConfig& config, SampleFormat format,
                                            OutputDataCallback output, InputDataCallback input,
                                            ErrorCallback error);

}  // namespace kovra::audio::wasapi
