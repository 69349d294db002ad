// COM for the Windows layers: the calling thread's apartment for a scope, owning interface
// pointers, memory that COM hands out, and texts for HRESULTs.
#pragma once

#include <objbase.h>

#include <string>
#include <utility>

namespace kovra::win32 {

// Joins the calling thread to the multi-threaded apartment for the scope's life. A thread that
// already lives in a single-threaded apartment (a window thread that set up OLE) stays there:
// the interfaces the program uses work from either kind, and leaving would break its owner.
class ComScope {
 public:
  ComScope() noexcept;
  ~ComScope();
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

  // False when COM could not be set up on this thread at all; result() says why.
  bool ok() const noexcept { return usable_; }
  HRESULT result() const noexcept { return hr_; }

 private:
  HRESULT hr_;
  bool usable_;
  bool owns_;
};

// One reference to a COM interface, released when the owner goes.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { reset(); }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      reset();
      ptr_ = std::exchange(other.ptr_, nullptr);
    }
    return *this;
  }

  T* get() const noexcept { return ptr_; }
  T* operator->() const noexcept { return ptr_; }
  explicit operator bool() const noexcept { return ptr_ != nullptr; }

  // The out-parameter of a call that hands over a new reference; drops the old one first.
  T** put() noexcept {
    reset();
    return &ptr_;
  }
  void** put_void() noexcept { return reinterpret_cast<void**>(put()); }

  void reset() noexcept {
    if (ptr_ != nullptr) std::exchange(ptr_, nullptr)->Release();
  }

 private:
  T* ptr_ = nullptr;
};

// Memory that a COM call allocated for its caller (strings, formats), freed with CoTaskMemFree.
template <typename T>
class CoTaskMem {
 public:
  CoTaskMem() = default;
  ~CoTaskMem() { CoTaskMemFree(ptr_); }
  CoTaskMem(const CoTaskMem&) = delete;
  CoTaskMem& operator=(const CoTaskMem&) = delete;
  CoTaskMem(CoTaskMem&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  CoTaskMem& operator=(CoTaskMem&& other) noexcept {
    if (this != &other) CoTaskMemFree(std::exchange(ptr_, std::exchange(other.ptr_, nullptr)));
    return *this;
  }

  T* get() const noexcept { return ptr_; }
  T* operator->() const noexcept { return ptr_; }
  explicit operator bool() const noexcept { return ptr_ != nullptr; }
  T** put() noexcept {
    CoTaskMemFree(std::exchange(ptr_, nullptr));
    return &ptr_;
  }

 private:
  T* ptr_ = nullptr;
};

// The system's text for an HRESULT followed by its hexadecimal code; only the code when the
// system has no text for it.
std::string hresult_text(HRESULT hr);

// "0x" and the code's eight upper-case hexadecimal digits.
std::string hresult_hex(HRESULT hr);
// The system's text for the code and the code in parentheses ("... (0x80070002)"), or the code
// alone when the system has no text for it.
std::string hresult_message(HRESULT hr);

}  // namespace kovra::win32
