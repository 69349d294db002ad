#include "platform/window/x11/library.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

namespace kovra::window {
namespace {

// A failed request (a window that has gone, a property that is not there) is answered by the
// caller's own checks; Xlib's default handler would end the process instead.
thread_local int first_error = 0;

int ignore_x11_error(Display* /*display*/, XErrorEvent* error) {
  if (first_error == 0) first_error = error->error_code;
  return 0;
}

// Xlib ends the process once this returns; ending it here without running static destructors
// keeps other threads from meeting torn-down globals.
int lost_x11_connection(Display* /*display*/) {
  std::fputs("Error: the connection to the X server was lost\n", stderr);
  std::fflush(stderr);
  std::_Exit(1);
}

Result<const X11Library*> load() {
  void* handle = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) handle = dlopen("libX11.so", RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return Error{std::string("libX11 could not be loaded (") + (why ? why : "not found") + ")"};
  }
  static X11Library lib;
#define KOVRA_X11_LOAD(name)                                            \
  lib.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
  if (lib.name == nullptr) {                                            \
    return Error{std::string("libX11 lacks the function " #name)};      \
  }
  KOVRA_X11_FUNCTIONS(KOVRA_X11_LOAD)
#undef KOVRA_X11_LOAD
  // Each window thread has its own connection, but the GPU driver may use a window's
  // connection from threads of its own.
  if (lib.XInitThreads() == 0) return Error{"libX11 cannot be used from several threads"};
  lib.XSetErrorHandler(ignore_x11_error);
  lib.XSetIOErrorHandler(lost_x11_connection);
  return &lib;
}

}  // namespace

Result<const X11Library*> x11_library() {
  static std::once_flag once;
  static Result<const X11Library*> loaded = Error{""};
  std::call_once(once, [] { loaded = load(); });
  return loaded;
}

int x11_take_error() {
  return std::exchange(first_error, 0);
}

}  // namespace kovra::window
