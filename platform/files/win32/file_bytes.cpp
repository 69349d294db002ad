/*
 * Reads a whole file on Windows by its UTF-8 name widened to UTF-16, refusing anything that is not
 * a plain file on disk or is larger than max_bytes before any byte is read. Handle closes the
 * handle on every return; system failures come back as the system's text, the folder and size
 * refusals as errno text.
 */
#include "platform/files/file_bytes.hpp"

#include <windows.h>

#include <cerrno>
#include <system_error>

#include "platform/win32/text.hpp"

namespace kovra {
namespace {

Error errno_error(int code) {
  return Error{std::error_code(code, std::generic_category()).message()};
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

}  // namespace

Result<std::vector<std::uint8_t>> read_file_bytes(const std::string& path,
                                                  std::uint64_t max_bytes) {
  // Backup semantics let a folder open too, so that it is reported as one; named pipes and
  // devices are refused by their type below.
  const Handle file(CreateFileW(win32::widen(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return win32::last_error();
  // A folder opened with backup semantics is also of disk type, so it passes here and is caught by
  // its attributes below.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return Error{kNotARegularFile};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) {
    return win32::last_error();
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return errno_error(EISDIR);
  // The size comes in two 32-bit halves; high 1 and low 0 give 4294967296 bytes.
  const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  if (size > max_bytes) return errno_error(EFBIG);
  return read_capped(max_bytes, [&](std::uint8_t* buffer, std::size_t want) -> Result<std::size_t> {
    DWORD got = 0;
    // got stays 0 at the end of the file and is handed back as the count.
    if (!ReadFile(file.get(), buffer, static_cast<DWORD>(want), &got, nullptr)) {
      return win32::last_error();
    }
    return std::size_t{got};
  });
}

}  // namespace kovra
