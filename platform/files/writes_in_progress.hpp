// A process-wide count of file writes in progress, so that a program told to end at once can
// first let a save that is half-way finish instead of leaving a partial or temporary file.
#pragma once

#include <chrono>

namespace kovra {

// Counts as one write in progress for its lifetime.
class FileWriteScope {
 public:
  FileWriteScope();
  ~FileWriteScope();
  FileWriteScope(const FileWriteScope&);
  FileWriteScope& operator=(const FileWriteScope&) = default;
};

// Waits until no write is in progress, at most `limit`; true when none is.
bool wait_for_file_writes(std::chrono::milliseconds limit);

}  // namespace kovra
