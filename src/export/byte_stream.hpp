// Byte sources and sinks for the WAV codec, so the same parser reads files and memory (tests,
// fuzzing) and the same writer fills files and memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/result.hpp"

namespace quorvane {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Fills `out` completely from `offset` or fails; never reads past size().
  virtual kovra::Status read_at(std::uint64_t offset, std::span<std::byte> out) = 0;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::byte> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  kovra::Status read_at(std::uint64_t offset, std::span<std::byte> out) override;

 private:
  std::span<const std::byte> bytes_;
};

// A regular file opened for reading. Opening never blocks: a FIFO or device named like a WAV
// file is refused instead of waiting for a writer.
class FileSource final : public ByteSource {
 public:
  static kovra::Result<FileSource> open(const std::filesystem::path& path);
  FileSource(FileSource&& other) noexcept;
  FileSource& operator=(FileSource&& other) noexcept;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource() override;

  std::uint64_t size() const override { return size_; }
  kovra::Status read_at(std::uint64_t offset, std::span<std::byte> out) override;

 private:
  FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  static void close_descriptor(int fd);
  // Reads at most `size` bytes at `offset`: how many (0 at the end of the file) or an error.
  kovra::Result<std::size_t> read_some(std::uint64_t offset, std::byte* out, std::size_t size);
  int fd_ = -1;  // a C library descriptor on every system
  std::uint64_t size_ = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual kovra::Status write(std::span<const std::byte> bytes) = 0;
};

class VectorSink final : public ByteSink {
 public:
  kovra::Status write(std::span<const std::byte> bytes) override;
  const std::vector<std::byte>& bytes() const { return bytes_; }

 private:
  std::vector<std::byte> bytes_;
};

}  // namespace quorvane
