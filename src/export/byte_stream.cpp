/*
 * Implements bounded reads from memory and from a file descriptor, and appending writes to a
 * vector. Both sources check the requested range against their size before touching any data.
 */
#include "src/export/byte_stream.hpp"

#include <cstring>
#include <utility>

namespace quorvane {

kovra::Status MemorySource::read_at(std::uint64_t offset, std::span<std::byte> out) {
  // Written as a subtraction after the offset check, so offset plus length cannot overflow.
  if (offset > bytes_.size() || out.size() > bytes_.size() - offset) {
    return kovra::Error{"read past the end of the WAV data"};
  }
  if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
  return {};
}

// The moved-from object gets -1, so its destructor closes nothing.
FileSource::FileSource(FileSource&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

FileSource& FileSource::operator=(FileSource&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close_descriptor(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

FileSource::~FileSource() {
  if (fd_ >= 0) close_descriptor(fd_);
}

kovra::Status FileSource::read_at(std::uint64_t offset, std::span<std::byte> out) {
  if (offset > size_ || out.size() > size_ - offset) {
    return kovra::Error{"read past the end of the WAV file"};
  }
  std::size_t done = 0;
  // Short reads are retried at the advanced offset; a zero-byte read before the range is filled is
  // reported as a truncated file.
  while (done < out.size()) {
    auto n = read_some(offset + done, out.data() + done, out.size() - done);
    if (!n) return kovra::Error{n.error()};
    if (*n == 0) return kovra::Error{"WAV file ended early"};
    done += *n;
  }
  return {};
}

kovra::Status VectorSink::write(std::span<const std::byte> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return {};
}

}  // namespace quorvane
