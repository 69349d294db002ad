// The system calls behind StagedFile, one version per system (staged_file_posix.cpp,
// staged_file_win32.cpp). Files are C library descriptors on both.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/result.hpp"

namespace quorvane::staged_os {

struct Created {
  int fd = -1;       // open for writing
  int lock_fd = -1;  // holds the lock until the temporary name is gone; -1 when fd holds it
};

// Creates `path` exclusively for writing (POSIX: permission bits 0666 reduced by the umask) and
// locks it against the clean-up of another process; none when the name exists.
kovra::Result<std::optional<Created>> create_locked(const std::filesystem::path& path);

// Writes all of the bytes.
kovra::Status write_all(int fd, const std::byte* data, std::size_t size);

kovra::Status sync_file(int fd);
kovra::Status close_file(int fd);

void close_quietly(int fd);
void remove_quietly(const std::filesystem::path& path);

// Moves `from` onto `to`, replacing what is there in one step.
kovra::Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Makes the new name in the target's folder durable, where the system can.
void sync_folder_of(const std::filesystem::path& target);

// Removes the staged files that no save holds any more (remove_stale_staged_files).
kovra::Result<std::size_t> remove_stale(const std::filesystem::path& folder,
                                        bool (*is_staged)(std::string_view name));

}  // namespace quorvane::staged_os
