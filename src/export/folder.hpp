// The managed export folder: where it is, writing new clips into it without ever replacing a
// file, listing its WAV files, and deleting and retitling them after checking that they really
// are clips of that folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "src/clip_buffer.hpp"
#include "src/progress.hpp"

namespace quorvane {

// One listed file.
struct ScanEntry {
  std::filesystem::path path;                      // the folder joined with the file name
  std::string file_name;                           // as the folder listing gives it (bytes)
  std::chrono::system_clock::time_point modified;  // the epoch when unknown
  bool operator==(const ScanEntry&) const = default;
};

// QUORVANE_RECORDER_EXPORT_DIR when set (UTF-8 text); otherwise "quorvane-recorder" in the
// temporary folder, kept private (kovra::private_temp_folder: on Linux in TMPDIR, else /tmp, mode
// 0700 and owned by this user, else "quorvane-recorder-<uid>" beside it; on Windows in the user's
// own temporary folder). Creates the folder when needed.
kovra::Result<std::filesystem::path> export_folder();

// Writes the clip as "quorvane-recorder_<ms>.wav", ms being `now` in milliseconds since the
// epoch (or "-1" ... "-9999" after the stem when the name is taken), and returns its path.
kovra::Result<std::filesystem::path> write_unique_export(
    const std::filesystem::path& folder, const ClipBuffer& clip,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now(),
    const ProgressSpan& progress = {});

// Writes the clip as the cleaned title with ".wav"; an existing file of that name is refused.
kovra::Result<std::filesystem::path> save_clip_as(const std::filesystem::path& folder,
                                                  const ClipBuffer& clip, std::string_view title,
                                                  const ProgressSpan& progress = {});

// Regular WAV files of the folder (links and folders are skipped), newest first.
kovra::Result<std::vector<ScanEntry>> scan_export_folder(const std::filesystem::path& folder);

// A regular ".wav" file directly inside the folder; paths are compared literally.
kovra::Status check_managed_clip(const std::filesystem::path& folder,
                                 const std::filesystem::path& path);

kovra::Status delete_clip_file(const std::filesystem::path& folder,
                               const std::filesystem::path& path);

// Gives the clip the name "<cleaned title>.wav" and returns its path afterwards; another clip's
// name is never taken over.
kovra::Result<std::filesystem::path> rename_clip_file(const std::filesystem::path& folder,
                                                      const std::filesystem::path& path,
                                                      std::string_view new_title);

}  // namespace quorvane
