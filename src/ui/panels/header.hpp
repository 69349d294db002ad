// The strip across the top of the editor: logo, title, the status line, and at the right end the
// input level, the REC/HELD switch of "Record Pause" and the "Buffer Length" choice.
#pragma once

#include <imgui.h>

#include <string>
#include <string_view>

#include "kovra-core/src/host_context.hpp"
#include "src/params.hpp"
#include "src/ui/frame_snapshot.hpp"

namespace quorvane {

// The header panel's contents, drawn into the current (header) window's content region. While
// the recording stands still the input level is not live: the meter's last reading would show a
// level frozen at whatever came last, so it reads as silence. The status is one line, cut with an
// ellipsis when too long; hovering shows `tooltip` (or, when empty, the whole status).
// Returns the input level text it drew.
std::string editor_header(const kovra::HostCallbacks& host, const RecorderParams& params,
                          const FrameSnapshot& snapshot, const std::string& status,
                          bool status_is_error, bool level_live = true,
                          std::string_view tooltip = {});

// The logo's texture of the current GUI context, made from the embedded PNG on first use; 0 when
// it cannot be made (the embedded image always decodes).
ImTextureID logo_texture();

}  // namespace quorvane
