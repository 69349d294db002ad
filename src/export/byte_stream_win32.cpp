#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/files/os_error.hpp"
#include "platform/win32/text.hpp"
#include "src/export/byte_stream.hpp"

namespace quorvane {

kovra::Result<FileSource> FileSource::open(const std::filesystem::path& path) {
  // Shared for deletion too, so that a file being read can still be replaced by a save, as on
  // Linux. Backup semantics let a folder open, to be refused below as not a regular file; opening
  // never waits on Windows.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return kovra::win32::last_error();
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(file);
    return kovra::Error{"not a regular file"};
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(file);
    return kovra::os_error(errno);
  }
  const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  return FileSource(fd, size);
}

void FileSource::close_descriptor(int fd) {
  ::_close(fd);
}

kovra::Result<std::size_t> FileSource::read_some(std::uint64_t offset, std::byte* out,
                                                 std::size_t size) {
  // A read at an offset of its own, as pread: the descriptor's position is not used.
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd_));
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD n = 0;
  const auto want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!ReadFile(handle, out, want, &n, &at)) {
    const DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF) return std::size_t{0};
    return kovra::Error{kovra::win32::os_error_text(code)};
  }
  return std::size_t{n};
}

}  // namespace quorvane
