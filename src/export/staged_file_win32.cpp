#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <string>

#include "platform/files/file_status.hpp"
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

// The name the system resolves an open file or folder to ("\\?\C:\...\name"); empty when it
// cannot say.
std::wstring final_path_of(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD n = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.assign(n, L'\0');  // n counts the terminating zero when the buffer was too small
  }
  return {};
}

std::wstring final_path_of_folder(const std::filesystem::path& folder) {
  const HANDLE handle = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  std::wstring path = final_path_of(handle);
  CloseHandle(handle);
  return path;
}

bool same_name(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Removes the leftover when no process has it open (a save holds its file open without sharing
// it) and it has not been written to for a while. Whatever the listing said of it, the file is
// opened without following a link or reparse point and checked before it goes: a plain file with
// one name (the data of a hard link lives on under its other name), which the system resolves to
// this very name in this very folder (wine shows a Unix symbolic link as a plain file and opens
// the file it leads to, wherever that lies). It is deleted through that handle, so nothing put
// in its place meanwhile goes instead.
bool remove_if_stale(const std::wstring& folder, const kovra::FolderEntry& entry) {
  if (std::chrono::system_clock::now() - entry.status.modified < kUnheldStaleAge) return false;
  const HANDLE file = CreateFileW(entry.path.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;  // held by a save, gone, or a folder
  struct Closer {
    HANDLE handle;
    ~Closer() { CloseHandle(handle); }
  } const closer{file};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return false;
  constexpr DWORD kNotPlain =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  if ((info.dwFileAttributes & kNotPlain) != 0 || info.nNumberOfLinks != 1) return false;
  if (!same_name(final_path_of(file), folder + L"\\" + entry.path.filename().wstring())) {
    return false;
  }
  FILE_DISPOSITION_INFO dispose{TRUE};
  return SetFileInformationByHandle(file, FileDispositionInfo, &dispose, sizeof dispose) != 0;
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
  if (files->empty()) return removed;
  // A folder whose own name the system cannot tell gives nothing to check a leftover against.
  const std::wstring resolved = final_path_of_folder(folder);
  if (resolved.empty()) return removed;
  for (const kovra::FolderEntry& entry : *files) {
    removed += remove_if_stale(resolved, entry) ? 1 : 0;
  }
  return removed;
}

}  // namespace quorvane::staged_os
