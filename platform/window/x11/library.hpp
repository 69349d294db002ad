// libX11, opened at run time: the program links no X library, so --headless and the list
// commands run on machines without X. Only the window shell's own sources include this header
// (Xlib's macros, such as Status and None, would clash with the rest of the program).
#pragma once

// clang-format off
#include "platform/result.hpp"

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on

// Xlib's Status macro would hide the program's own Status type.
#undef Status

namespace kovra::window {

#define KOVRA_X11_FUNCTIONS(X)  \
  X(XInitThreads)               \
  X(XOpenDisplay)               \
  X(XCloseDisplay)              \
  X(XDisplayString)             \
  X(XDefaultScreen)             \
  X(XRootWindow)                \
  X(XCreateWindow)              \
  X(XDestroyWindow)             \
  X(XMapWindow)                 \
  X(XSelectInput)               \
  X(XInternAtom)                \
  X(XSetWMProtocols)            \
  X(XStoreName)                 \
  X(XChangeProperty)            \
  X(XDeleteProperty)            \
  X(XGetWindowProperty)         \
  X(XFlush)                     \
  X(XSync)                      \
  X(XPending)                   \
  X(XNextEvent)                 \
  X(XConnectionNumber)          \
  X(XResizeWindow)              \
  X(XMoveWindow)                \
  X(XGetGeometry)               \
  X(XQueryTree)                 \
  X(XFree)                      \
  X(XAllocSizeHints)            \
  X(XSetWMNormalHints)          \
  X(XSetWindowBackground)       \
  X(XClearWindow)               \
  X(XLookupString)              \
  X(XSendEvent)                 \
  X(XConvertSelection)          \
  X(XTranslateCoordinates)      \
  X(XSetErrorHandler)           \
  X(XSetIOErrorHandler)         \
  X(XResourceManagerString)     \
  X(XkbSetDetectableAutoRepeat) \
  X(XSetInputFocus)             \
  X(XSetSelectionOwner)

struct X11Library {
#define KOVRA_X11_MEMBER(name) decltype(&::name) name = nullptr;
  KOVRA_X11_FUNCTIONS(KOVRA_X11_MEMBER)
#undef KOVRA_X11_MEMBER
};

// Opens libX11 once per process (thread-safe) and installs error handlers that keep a failing
// call from ending the program; the error names what was missing.
Result<const X11Library*> x11_library();

// The code of the first X error this thread has received since the last call (0: none), for
// requests whose failure only shows as an error event, such as XCreateWindow.
int x11_take_error();

}  // namespace kovra::window
