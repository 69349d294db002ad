/*
 * Implements the file writer on Windows. The bytes go to a new hidden file named after the process
 * id and a counter, and are flushed to disk. MoveFileExW with the write-through flag then puts the
 * file on its name, either replacing the target or refusing a taken name. Access is not copied,
 * and no folder is synced separately.
 */
#include <windows.h>

#include <string>

#include "platform/file_write.hpp"
#include "platform/win32/text.hpp"

namespace kovra {
namespace {

constexpr int kMaxTempNames = 1000;

Status write_all(HANDLE file, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // WriteFile takes a DWORD count, so a larger span goes in slices of 1 GiB.
    const DWORD want = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD n = 0;
    if (!WriteFile(file, bytes.data(), want, &n, nullptr)) return win32::last_error();
    bytes = bytes.subspan(n);
  }
  return {};
}

}  // namespace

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
  // Either code may report an existing target, and both mean the name is taken.
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return PlaceResult::NameTaken;
  return Error{win32::os_error_text(code)};
}

Result<PendingFile> PendingFile::write(const std::filesystem::path& folder,
                                       std::span<const std::uint8_t> bytes,
                                       const std::filesystem::path*) {
  const std::wstring prefix = L".kovra-" + std::to_wstring(GetCurrentProcessId()) + L"-";
  for (int n = 0; n < kMaxTempNames; ++n) {
    std::filesystem::path path = folder / (prefix + std::to_wstring(n) + L".tmp");
    // Share mode 0 keeps others out while the file is written, and CREATE_NEW fails on a taken
    // name instead of truncating it.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
      return Error{win32::os_error_text(code)};
    }
    // The file is owned from here on, so any failure below returns through the destructor, which
    // deletes the partial file.
    PendingFile pending(std::move(path));
    Status written = write_all(file, bytes);
    if (written && !FlushFileBuffers(file)) written = win32::last_error();
    // A failed close is reported only when nothing failed earlier, so the first error wins.
    if (!CloseHandle(file) && written) written = win32::last_error();
    if (!written) return Error{written.error()};
    return pending;
  }
  return Error{"no free temporary file name"};
}

PendingFile::~PendingFile() {
  if (!placed_) DeleteFileW(path_.c_str());
}

Status PendingFile::replace(const std::filesystem::path& target) {
  if (placed_) return Error{"file is already placed"};
  if (!MoveFileExW(path_.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return win32::last_error();
  }
  placed_ = true;
  return {};
}

Result<PlaceResult> PendingFile::place_if_free(const std::filesystem::path& target) {
  if (placed_) return Error{"file is already placed"};
  auto placed = rename_no_replace(path_, target);
  // NameTaken leaves the file pending, so another name can be tried before the destructor deletes
  // it.
  if (placed && *placed == PlaceResult::Placed) placed_ = true;
  return placed;
}

}  // namespace kovra
