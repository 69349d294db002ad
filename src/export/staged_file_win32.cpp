#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <climits>

#include "platform/file_status.hpp"
#include "platform/win32/text.hpp"
#include "src/export/os_error.hpp"
#include "src/export/replace_file.hpp"
#include "src/export/staged_file_os.hpp"

namespace quorvane::staged_os {
namespace {

// The writer closes its file (and with it its lock, the share mode) a moment before moving it
// into place: a file younger than this may belong to a save that is about to finish.
constexpr auto kUnheldStaleAge = std::chrono::minutes(1);

kovra::Error os_error(int error_number) {
  return kovra::Error{os_error_text(error_number)};
}

// Removes the leftover when no process has it open (a save holds its file open without sharing
// it) and it has not been written to for a while.
bool remove_if_stale(const kovra::FolderEntry& entry) {
  if (std::chrono::system_clock::now() - entry.status.modified < kUnheldStaleAge) return false;
  const HANDLE file =
      CreateFileW(entry.path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;  // held by a save, or gone
  CloseHandle(file);
  return true;
}

}  // namespace

kovra::Result<std::optional<Created>> create_locked(const std::filesystem::path& path) {
  // Shared with nobody: the open file is its own lock against another process's clean-up.
  const int fd = ::_wsopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                           _SH_DENYRW, _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    if (errno == EEXIST) return std::optional<Created>();
    return os_error(errno);
  }
  return std::optional<Created>(Created{fd, -1});
}

kovra::Status write_all(int fd, const std::byte* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const std::size_t want = std::min<std::size_t>(size - done, INT_MAX);
    const int n = ::_write(fd, data + done, static_cast<unsigned>(want));
    if (n < 0) return os_error(errno);
    done += static_cast<std::size_t>(n);
  }
  return {};
}

kovra::Status sync_file(int fd) {
  if (::_commit(fd) != 0) return os_error(errno);
  return {};
}

kovra::Status close_file(int fd) {
  if (::_close(fd) != 0) return os_error(errno);
  return {};
}

void close_quietly(int fd) {
  ::_close(fd);
}

void remove_quietly(const std::filesystem::path& path) {
  DeleteFileW(path.c_str());
}

kovra::Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // An existing file is replaced keeping its attributes and security; a new name is a move.
  if (GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return quorvane::replace_file(to, from);
  }
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return kovra::win32::last_error();
  }
  return {};
}

// The move was written through; a folder has nothing more to sync on Windows.
void sync_folder_of(const std::filesystem::path&) {}

kovra::Result<std::size_t> remove_stale(const std::filesystem::path& folder,
                                        bool (*is_staged)(std::string_view name)) {
  auto files = kovra::list_regular_files(folder, is_staged);
  if (!files) return kovra::Error{files.error()};
  std::size_t removed = 0;
  for (const kovra::FolderEntry& entry : *files) removed += remove_if_stale(entry) ? 1 : 0;
  return removed;
}

}  // namespace quorvane::staged_os
