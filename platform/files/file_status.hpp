// What the export folder's code asks the file system: the type and modification time of a name
// (links never followed), the regular files of a folder, removing a file, and a folder of the
// program's own in the user's temporary folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace kovra {

enum class FileType : std::uint8_t { Regular, Directory, Link, Other };

struct FileStatus {
  FileType type = FileType::Other;
  std::chrono::system_clock::time_point modified{};  // the epoch when the system has none
};

// The name's own status: a link is reported as a link. Errors carry the system's text ("No such
// file or directory", ...).
Result<FileStatus> link_status(const std::filesystem::path& path);

// Nothing at all has the name (a failure for another reason, such as access, is not that).
bool path_missing(const std::filesystem::path& path);

// The name leads to something, following links.
bool path_exists(const std::filesystem::path& path);

Status remove_file(const std::filesystem::path& path);

struct FolderEntry {
  std::filesystem::path path;  // the folder joined with the name
  std::string name;            // as the listing gives it (UTF-8 on Windows)
  FileStatus status;
};

// The regular files (not links) of the folder whose name passes `wanted`; entries that cannot be
// read or examined are left out. Fails only when the folder cannot be listed.
Result<std::vector<FolderEntry>> list_regular_files(
    const std::filesystem::path& folder, const std::function<bool(std::string_view)>& wanted);

// The folder `name` in the temporary folder (Linux: TMPDIR, else /tmp; Windows: the user's own,
// GetTempPathW), created when needed. On Linux the shared temporary folder is open to everyone:
// the folder is made private (0700) and used only when it is a real directory owned by this
// user, else "<name>-<uid>" beside it under the same rule. On Windows the user's temporary
// folder is already private to the user; a link (reparse point) in its place is refused.
Result<std::filesystem::path> private_temp_folder(std::string_view name);

}  // namespace kovra
