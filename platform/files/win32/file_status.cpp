/*
 * Answers the same file-status queries on Windows from file attributes and FindFirstFileExW
 * listings. type_of maps attribute bits to FileType, taking a reparse point as a link before
 * anything else, and time_of converts FILETIME stamps; link_status and list_regular_files share
 * both. private_temp_folder creates the named folder under the system temporary path and accepts
 * it only when its attributes show a directory that is not a reparse point.
 */
#include "platform/files/file_status.hpp"

#include <windows.h>

#include <system_error>

#include "platform/files/path_text.hpp"
#include "platform/win32/text.hpp"

namespace kovra {
namespace {

namespace fs = std::filesystem;

// FILETIME counts 100 ns from 1601; the system clock counts from 1970.
std::chrono::system_clock::time_point time_of(const FILETIME& time) {
  constexpr std::uint64_t kEpochOffset = 116'444'736'000'000'000ULL;
  const std::uint64_t ticks = (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  // Stamps before 1970 give the default time point, the epoch itself; ticks equal to the offset
  // plus 10000000 give one second after 1970.
  if (ticks < kEpochOffset) return {};
  const std::chrono::duration<std::uint64_t, std::ratio<1, 10'000'000>> since(ticks - kEpochOffset);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
}

FileType type_of(DWORD attributes) {
  // Tested first, so a reparse point that is also a directory, such as a junction, counts as Link.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return FileType::Link;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileType::Directory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return FileType::Other;
  return FileType::Regular;
}

bool missing_code(DWORD code) {
  // The first is a missing name in an existing folder, the second a missing folder on the way.
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

}  // namespace

Result<FileStatus> link_status(const fs::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // When the attributes carry the reparse bit, type_of reports Link rather than what it leads to.
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return win32::last_error();
  return FileStatus{type_of(data.dwFileAttributes), time_of(data.ftLastWriteTime)};
}

bool path_missing(const fs::path& path) {
  // GetLastError is read straight after the failed call; a failure for any other reason, such as
  // access, yields false.
  return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES &&
         missing_code(GetLastError());
}

bool path_exists(const fs::path& path) {
  // Backup semantics open folders too; opening follows a link to what it names.
  const HANDLE file =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // Any failure to open, a sharing or access refusal included, returns false, not only a missing
  // name.
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

Status remove_file(const fs::path& path) {
  if (!DeleteFileW(path.c_str())) return win32::last_error();
  return {};
}

Result<std::vector<FolderEntry>> list_regular_files(
    const fs::path& folder, const std::function<bool(std::string_view)>& wanted) {
  WIN32_FIND_DATAW found{};
  // FindExInfoBasic leaves out the short 8.3 names, which nothing here reads.
  const HANDLE find = FindFirstFileExW((folder / L"*").c_str(), FindExInfoBasic, &found,
                                       FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    // An empty folder has "." and ".." at least, so this is a folder that cannot be listed.
    return win32::last_error();
  }
  std::vector<FolderEntry> entries;
  do {
    // "." and "..", folders, reparse points and devices are all dropped here.
    if (type_of(found.dwFileAttributes) != FileType::Regular) continue;
    std::string name = win32::narrow(found.cFileName);
    if (!wanted(name)) continue;
    // The path is built from the wide name as found, not from the narrowed text.
    entries.push_back(FolderEntry{folder / found.cFileName, std::move(name),
                                  FileStatus{FileType::Regular, time_of(found.ftLastWriteTime)}});
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return entries;
}

Result<fs::path> private_temp_folder(std::string_view name) {
  wchar_t buffer[MAX_PATH + 2] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
  // A result above the buffer's size is the size it would need, so a longer temporary path is
  // refused rather than read cut short.
  if (n == 0 || n > MAX_PATH + 1) return Error{"the system reports no temporary folder"};
  // n leaves out the terminating zero, so the path keeps its trailing backslash and no zero.
  const fs::path temp(std::wstring(buffer, n));
  std::error_code ec;
  fs::create_directories(temp, ec);
  if (ec) return Error{ec.message()};
  const fs::path folder = temp / path_from_utf8(name);
  const std::string shown = path_to_utf8(folder);
  // An existing entry under the name is accepted here and then checked like a new one.
  if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return Error{shown + ": " + win32::last_error().message};
  }
  // The folder is the user's own by where it lies; only a link could lead elsewhere.
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return Error{shown + ": " + win32::last_error().message};
  // A plain file under the name or a reparse point, even to a folder, is refused, since type_of
  // reports Link first.
  if (type_of(attributes) != FileType::Directory) {
    return Error{shown + " is not a directory of this user"};
  }
  return folder;
}

}  // namespace kovra
