/*
 * Reads from a caller-given reader into a growing buffer in 64 KiB chunks until the reader reports
 * the end or the bytes pass the cap. Each system's file reader shares this one loop.
 */
#include "platform/files/file_bytes.hpp"

#include <cerrno>
#include <system_error>

namespace kovra {

Result<std::vector<std::uint8_t>> read_capped(
    std::uint64_t max_bytes,
    const std::function<Result<std::size_t>(std::uint8_t*, std::size_t)>& read_some) {
  const Error too_large{std::error_code(EFBIG, std::generic_category()).message()};
  std::vector<std::uint8_t> bytes;
  constexpr std::size_t kChunk = 64 * 1024;
  while (true) {
    const std::size_t used = bytes.size();
    // Read one byte past the cap so that a file of exactly max_bytes is accepted.
    const std::uint64_t room = max_bytes + 1 - used;
    const std::size_t want = room < kChunk ? static_cast<std::size_t>(room) : kChunk;
    bytes.resize(used + want);
    const auto got = read_some(bytes.data() + used, want);
    if (!got) return Error{got.error()};
    bytes.resize(used + *got);
    if (*got == 0) return bytes;
    // With a cap of 10, room is 11, so an 11-byte read fails here. Reading 10 bytes and then 0
    // bytes returns all 10.
    if (bytes.size() > max_bytes) return too_large;
  }
}

}  // namespace kovra
