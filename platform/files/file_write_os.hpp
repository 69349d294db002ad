// The system calls behind PendingFile, one version per system (posix/file_write.cpp,
// win32/file_write.cpp). Files are C library descriptors on both.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

#include "platform/result.hpp"

namespace kovra::file_write_os {

struct Created {
  int fd = -1;       // open for writing
  int lock_fd = -1;  // holds the lock until the temporary name is gone; -1 when fd holds it
};

// Creates `path` exclusively for writing (POSIX: permission bits 0666 reduced by the umask) and
// locks it against the clean-up of another process; none when the name exists.
Result<std::optional<Created>> create_locked(const std::filesystem::path& path);

// This process's number, for names no other running process makes.
unsigned long process_id();

// Writes some of the bytes (at least one of a non-empty span, unless it fails): how many.
Result<std::size_t> write_some(int fd, const std::byte* data, std::size_t size);

// 0 or the C library's error number.
int sync_file(int fd);
int close_file(int fd);

void remove_quietly(const std::filesystem::path& path);

// Moves `from` onto `to`, replacing what is there in one step.
Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Makes the new name in the target's folder durable, where the system needs it.
void sync_folder_of(const std::filesystem::path& target);

}  // namespace kovra::file_write_os
