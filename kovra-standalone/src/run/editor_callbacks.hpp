// The editor's host callbacks in the standalone host: parameters are read and written in the
// shared parameter set without the plug-in lock, meters are read only when the lock is free,
// resize requests wait in a cell for the window thread, byte messages go to the audio thread,
// and the transport is read from the host's own transport cells.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kovra-core/src/host_context.hpp"
#include "kovra-standalone/src/audio/editor_messages.hpp"
#include "kovra-standalone/src/audio/transport_state.hpp"
#include "kovra-standalone/src/base/plugin_cell.hpp"

namespace kovra::standalone {

// Meter ids address slots from this id on.
inline constexpr std::uint32_t kMeterIdBase = 0x1000000;

// `read_record` answers the host's status record: the text `recording_fault` gives
// (host_status_record: why nothing, or silence, is recorded, and on a second line what captured
// audio was lost; empty while recording runs as asked and nothing was lost), without taking the
// plug-in lock, so an editor that asks while the audio runs never costs the output callback a
// block.
EditorContext build_editor_context(std::shared_ptr<PluginCell> plugin,
                                   std::shared_ptr<TransportState> transport,
                                   std::shared_ptr<EditorMessageQueue> editor_messages,
                                   std::shared_ptr<std::atomic<std::uint64_t>> pending_resize,
                                   std::function<std::string()> recording_fault = {});

}  // namespace kovra::standalone
