// A drag source as a file manager is one, for tests of files dragged onto our windows: it finds
// the drop target through the top-level window's XdndProxy, offers a "text/uri-list", moves over
// the window and drops (the XDND protocol, version 5).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "platform/window/x11/library.hpp"

namespace kovra::test {

// Owns a 10-by-10 input-only window on the root that acts as the drag's source. The constructor
// makes this window the owner of XdndSelection, so a drop target asks it for the data, and await()
// answers those requests with the URI list.
struct DragSource {
  const window::X11Library* lib;
  Display* display;
  ::Window source = 0;
  std::string list;
  // Looks the atom up on each use; only_if_exists is False, so the server creates the atom if it
  // does not know it yet.
  Atom atom(const char* name) { return lib->XInternAtom(display, name, False); }

  DragSource(const window::X11Library* x11, Display* connection, std::string uri_list)
      : lib(x11), display(connection), list(std::move(uri_list)) {
    const ::Window root = lib->XRootWindow(display, lib->XDefaultScreen(display));
    XSetWindowAttributes attributes;
    std::memset(&attributes, 0, sizeof attributes);
    // An InputOnly window is never drawn; it only gives the source an id to own the selection and
    // to sign its messages with.
    source = lib->XCreateWindow(display, root, 0, 0, 10, 10, 0, CopyFromParent, InputOnly, nullptr,
                                0, &attributes);
    lib->XSetSelectionOwner(display, atom("XdndSelection"), source, CurrentTime);
  }
  ~DragSource() { lib->XDestroyWindow(display, source); }
  DragSource(const DragSource&) = delete;
  DragSource& operator=(const DragSource&) = delete;

  // Asks for one 32-bit item of type WINDOW in the XdndProxy property. It returns 0 when the call
  // fails, gives no data, or holds a count other than one.
  std::uint64_t proxy_of(std::uint64_t top_level) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::uint64_t proxy = 0;
    if (lib->XGetWindowProperty(display, top_level, atom("XdndProxy"), 0, 1, False, XA_WINDOW,
                                &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
      // Xlib returns format-32 items as unsigned long, hence the cast.
      if (count == 1) proxy = *reinterpret_cast<unsigned long*>(data);
      lib->XFree(data);
    }
    return proxy;
  }

  // Sends one 32-bit XDND client message. Its window field names `target`, l[0] is the source
  // window, and l1 to l4 fill the rest. The message is delivered to `to`, which may be a proxy
  // rather than the target.
  void send(std::uint64_t to, std::uint64_t target, const char* type, long l1, long l2, long l3,
            long l4) {
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = atom(type);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(source);
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    // With an empty event mask, the event goes to the client that created the window. Flushing
    // pushes it out at once rather than leaving it in Xlib's buffer.
    lib->XSendEvent(display, to, False, NoEventMask, &event);
    lib->XFlush(display);
  }

  // Serves data requests until a client message of `type` arrives; its data.l[1].
  std::optional<long> await(const char* type) {
    // Gives up after 10 seconds and returns none.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      while (lib->XPending(display) > 0) {
        XEvent event;
        lib->XNextEvent(display, &event);
        // Selection requests are answered while waiting, so a target that fetches the data before
        // replying is not left stuck.
        if (event.type == SelectionRequest) answer(event.xselectionrequest);
        if (event.type == ClientMessage && event.xclient.message_type == atom(type)) {
          return event.xclient.data.l[1];
        }
      }
      // Polls every 5 ms instead of blocking, so the deadline is still checked.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
  }

  // Writes the whole URI list as 8-bit data under the requested target into the requestor's
  // property, then notifies the requestor with SelectionNotify. Every target gets the same bytes.
  void answer(const XSelectionRequestEvent& request) {
    lib->XChangeProperty(display, request.requestor, request.property, request.target, 8,
                         PropModeReplace, reinterpret_cast<const unsigned char*>(list.data()),
                         static_cast<int>(list.size()));
    XEvent reply;
    std::memset(&reply, 0, sizeof reply);
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.property = request.property;
    reply.xselection.time = request.time;
    lib->XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    lib->XFlush(display);
  }
};

}  // namespace kovra::test
