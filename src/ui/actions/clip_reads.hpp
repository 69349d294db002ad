// Reading a WAV file into the editor as a job (editor_jobs.hpp): a file dropped on the clip
// editor, one loaded from the browser ("LOAD IN EDITOR"), one previewed from the browser. The
// file is read at the host's rate and its block tables are built beside the editor; the frame
// after that installs or plays it as the action always did. Also the reading of a clip's
// metadata from its file's name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "kovra-core/src/host_context.hpp"
#include "src/export/wav.hpp"
#include "src/ui/editor_state.hpp"
#include "src/ui/frame_snapshot.hpp"

namespace quorvane {

enum class ClipRead : std::uint8_t {
  Import,   // dropped on the clip editor: "imported ...", remembered as the imported file
  Load,     // LOAD IN EDITOR: "loaded ... for editing", remembered as the library file
  Preview,  // the browser's "▶": played through the audition, "previewing ..."
};

// Reads `path` for `purpose`, or says why not. Refused while another job runs.
void start_clip_read(EditorState& state, const kovra::HostCallbacks* host,
                     const FrameSnapshot& snapshot, ClipRead purpose,
                     const std::filesystem::path& path);

// " · 1200 NaN/Inf samples replaced with 0" for a read that came across some, else empty.
std::string non_finite_note(const WavReadNotes& notes);

// Fills the metadata (and, when the name carries a usable tempo, the manual tempo) from a
// structured clip file name. A name without metadata gives the clip its own title (the file's
// stem, cleaned as a typed title is) and default metadata from take 0 on.
void apply_name_metadata(EditorState& state, const std::filesystem::path& path);

}  // namespace quorvane
