#include "platform/files/file_write.hpp"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <string>

#include "platform/files/file_status.hpp"
#include "platform/files/file_write_os.hpp"
#include "platform/files/os_error.hpp"
#include "platform/files/win32/replace_file.hpp"
#include "platform/win32/com.hpp"
#include "platform/win32/text.hpp"

namespace kovra {
namespace {

// The writer closes its file (and with it its lock, the share mode) a moment before moving it
// into place: a file younger than this may belong to a write that is about to finish.
constexpr auto kUnheldStaleAge = std::chrono::minutes(1);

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

// Removes the leftover when no process has it open (a pending file is held open without sharing)
// and it has not been written to for a while. Whatever the listing said of it, the file is opened
// without following a link or reparse point and checked before it goes: a plain file with one
// name (the data of a hard link lives on under its other name), which the system resolves to this
// very name in this very folder (wine shows a Unix symbolic link as a plain file and opens the
// file it leads to, wherever that lies). It is deleted through that handle, so nothing put in its
// place meanwhile goes instead.
bool remove_if_stale(const std::wstring& folder, const FolderEntry& entry) {
  if (std::chrono::system_clock::now() - entry.status.modified < kUnheldStaleAge) return false;
  const HANDLE file = CreateFileW(entry.path.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;  // held by a write, gone, or a folder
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

unsigned long system_replace(const wchar_t* target, const wchar_t* replacement) {
  if (ReplaceFileW(target, replacement, nullptr, REPLACEFILE_WRITE_THROUGH, nullptr, nullptr)) {
    return 0;
  }
  return GetLastError();
}

unsigned long system_move_over(const wchar_t* from, const wchar_t* to) {
  if (MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  return GetLastError();
}

std::atomic<const ReplaceFileCalls*> g_calls{nullptr};

Error replace_error(unsigned long code) {
  return Error{win32::hresult_message(HRESULT_FROM_WIN32(code))};
}

}  // namespace

const ReplaceFileCalls& system_replace_file_calls() {
  static const ReplaceFileCalls calls{&system_replace, &system_move_over};
  return calls;
}

const ReplaceFileCalls& current_replace_file_calls() {
  const ReplaceFileCalls* calls = g_calls.load(std::memory_order_acquire);
  return calls != nullptr ? *calls : system_replace_file_calls();
}

void use_replace_file_calls(const ReplaceFileCalls* calls) {
  g_calls.store(calls, std::memory_order_release);
}

Status replace_file(const std::filesystem::path& target, const std::filesystem::path& replacement,
                    const ReplaceFileCalls& calls) {
  const unsigned long code = calls.replace(target.c_str(), replacement.c_str());
  if (code == 0) return {};
  // With these two the target may already be gone while the replacement still holds the new
  // content under its own name: finish the swap by hand.
  if (code == ERROR_UNABLE_TO_MOVE_REPLACEMENT || code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
    const unsigned long moved = calls.move_over(replacement.c_str(), target.c_str());
    if (moved == 0) return {};
    return replace_error(moved);
  }
  return replace_error(code);
}

// A new file takes the access rules its folder hands down, which are those the replaced file
// had unless someone set its own: Windows has no permission bits to carry over.
Status keep_access_of(const std::filesystem::path&, int) {
  return {};
}

Result<PlaceResult> rename_no_replace(const std::filesystem::path& from,
                                      const std::filesystem::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move refuses any existing name.
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return PlaceResult::Placed;
  const DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return PlaceResult::NameTaken;
  return Error{win32::os_error_text(code)};
}

Result<std::size_t> remove_stale_temp_files(const std::filesystem::path& folder,
                                            bool (*is_temp)(std::string_view name)) {
  auto files = list_regular_files(folder, is_temp);
  if (!files) return Error{files.error()};
  std::size_t removed = 0;
  if (files->empty()) return removed;
  // A folder whose own name the system cannot tell gives nothing to check a leftover against.
  const std::wstring resolved = final_path_of_folder(folder);
  if (resolved.empty()) return removed;
  for (const FolderEntry& entry : *files) {
    removed += remove_if_stale(resolved, entry) ? 1 : 0;
  }
  return removed;
}

namespace file_write_os {

Result<std::optional<Created>> create_locked(const std::filesystem::path& path) {
  // Shared with nobody: the open file is its own lock against another process's clean-up.
  const int fd = ::_wsopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                           _SH_DENYRW, _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    if (errno == EEXIST) return std::optional<Created>();
    return os_error(errno);
  }
  return std::optional<Created>(Created{fd, -1});
}

Result<std::size_t> write_some(int fd, const std::byte* data, std::size_t size) {
  const int n = ::_write(fd, data, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
  if (n < 0) return os_error(errno);
  return static_cast<std::size_t>(n);
}

int sync_file(int fd) {
  return ::_commit(fd) == 0 ? 0 : errno;
}

int close_file(int fd) {
  return ::_close(fd) == 0 ? 0 : errno;
}

unsigned long process_id() {
  return GetCurrentProcessId();
}

void remove_quietly(const std::filesystem::path& path) {
  DeleteFileW(path.c_str());
}

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // An existing file is replaced keeping its attributes and security; a new name is a move.
  if (GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return kovra::replace_file(to, from);
  }
  if (const unsigned long code = system_move_over(from.c_str(), to.c_str()); code != 0) {
    return Error{win32::os_error_text(code)};
  }
  return {};
}

// The move was written through; a folder has nothing more to sync on Windows.
void sync_folder_of(const std::filesystem::path&) {}

}  // namespace file_write_os
}  // namespace kovra
