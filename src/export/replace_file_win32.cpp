/*
 * Replaces a file with another on Windows through a table of two function pointers: ReplaceFileW
 * first, then MoveFileExW to finish the swap when the replace stopped halfway. The table is the
 * system calls unless use_replace_file_calls has installed another, and an installed table must
 * outlive its use.
 */
#include <windows.h>

#include <atomic>

#include "platform/win32/com.hpp"
#include "src/export/replace_file.hpp"

namespace quorvane {
namespace {

unsigned long system_replace(const wchar_t* target, const wchar_t* replacement) {
  // Write-through makes the call return only once the change has reached the disk.
  if (ReplaceFileW(target, replacement, nullptr, REPLACEFILE_WRITE_THROUGH, nullptr, nullptr)) {
    return 0;
  }
  return GetLastError();
}

unsigned long system_move_over(const wchar_t* from, const wchar_t* to) {
  if (MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  return GetLastError();
}

// Null means the system calls; it is atomic so a table installed from another thread is seen
// whole.
std::atomic<const ReplaceFileCalls*> g_calls{nullptr};

kovra::Error replace_error(unsigned long code) {
  // The Win32 code is turned into an HRESULT so the shared HRESULT message text can describe it.
  return kovra::Error{kovra::win32::hresult_message(HRESULT_FROM_WIN32(code))};
}

}  // namespace

const ReplaceFileCalls& system_replace_file_calls() {
  static const ReplaceFileCalls calls{&system_replace, &system_move_over};
  return calls;
}

const ReplaceFileCalls& current_replace_file_calls() {
  // Acquire pairs with the release store in use_replace_file_calls, so the table's contents are
  // visible once its pointer is.
  const ReplaceFileCalls* calls = g_calls.load(std::memory_order_acquire);
  return calls != nullptr ? *calls : system_replace_file_calls();
}

void use_replace_file_calls(const ReplaceFileCalls* calls) {
  g_calls.store(calls, std::memory_order_release);
}

kovra::Status replace_file(const std::filesystem::path& target,
                           const std::filesystem::path& replacement,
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

}  // namespace quorvane
