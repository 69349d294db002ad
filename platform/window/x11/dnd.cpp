/*
 * Implements the receiving side of an XDND drag for one window, driven entirely by handle(), which
 * the window's event loop calls with every X event. An enter message records the source and
 * whether it offers a URI list, position and drop messages ask for that list once through
 * XConvertSelection, and the SelectionNotify answer fills files_ before the pending position or
 * drop is reported. The members source_, data_requested_, data_ready_, drop_pending_ and entered_
 * carry that progress between calls, and reset() clears them at each enter, leave and finished
 * drop.
 */
#include "platform/window/x11/dnd.hpp"

#include <cstring>
#include <string>
#include <string_view>

#include "platform/window/uri_list.hpp"

namespace kovra::window {
namespace {

// Written into XdndAware as the single value of that property.
constexpr long kXdndVersion = 5;

}  // namespace

// Interns every atom once up front, so handle() compares message types against stored values.
XdndReceiver::XdndReceiver(const X11Library& lib, Display* display, ::Window window,
                           ::Window parent)
    : lib_(lib), display_(display), window_(window) {
  auto atom = [&](const char* name) { return lib_.XInternAtom(display_, name, False); };
  aware_ = atom("XdndAware");
  proxy_ = atom("XdndProxy");
  enter_ = atom("XdndEnter");
  position_ = atom("XdndPosition");
  status_ = atom("XdndStatus");
  leave_ = atom("XdndLeave");
  drop_ = atom("XdndDrop");
  finished_ = atom("XdndFinished");
  selection_ = atom("XdndSelection");
  type_list_ = atom("XdndTypeList");
  action_copy_ = atom("XdndActionCopy");
  uri_list_ = atom("text/uri-list");
  data_property_ = atom("KOVRA_XDND_DATA");

  // XChangeProperty reads format-32 data as longs, so the version and the proxy window id are
  // passed as long.
  const long version = kXdndVersion;
  auto set_aware = [&](::Window w) {
    lib_.XChangeProperty(display_, w, aware_, XA_ATOM, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*>(&version), 1);
  };
  auto set_proxy = [&](::Window on) {
    const long target = static_cast<long>(window_);
    lib_.XChangeProperty(display_, on, proxy_, XA_WINDOW, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*>(&target), 1);
  };
  // The proxy window also carries XdndProxy pointing at itself, which is how XDND sources check
  // that a proxy is valid.
  set_aware(window_);
  if (parent != 0) {
    set_aware(parent);
    set_proxy(parent);
    set_proxy(window_);
  }
}

bool XdndReceiver::handle(const XEvent& event, const Deliver& deliver,
                          const ToLogical& to_logical) {
  // The answer to the XConvertSelection request made in on_position or on_drop.
  if (event.type == SelectionNotify) {
    if (event.xselection.property != data_property_ && event.xselection.selection != selection_) {
      return false;
    }
    on_selection(event.xselection, deliver);
    return true;
  }
  if (event.type != ClientMessage) return false;
  const XClientMessageEvent& message = event.xclient;
  if (message.message_type == enter_) {
    on_enter(message);
  } else if (message.message_type == position_) {
    on_position(message, deliver, to_logical);
  } else if (message.message_type == leave_) {
    on_leave(deliver);
  } else if (message.message_type == drop_) {
    on_drop(message, deliver);
  } else {
    return false;
  }
  return true;
}

void XdndReceiver::reset() {
  source_ = 0;
  target_ = 0;
  offers_uri_list_ = false;
  data_requested_ = false;
  data_ready_ = false;
  entered_ = false;
  drop_pending_ = false;
  accepted_ = false;
  files_.clear();
}

// Discards any drag still in progress, so a new enter always starts from cleared state.
void XdndReceiver::on_enter(const XClientMessageEvent& message) {
  reset();
  source_ = static_cast<::Window>(message.data.l[0]);
  target_ = message.window;
  // Bit 0 of the second long means the source offers more than three types; the full list is then
  // read from its XdndTypeList property, up to 256 atoms.
  const bool more_types = (message.data.l[1] & 1) != 0;
  if (!more_types) {
    // With three types or fewer they sit in the third to fifth longs, and unused slots hold zero.
    for (int i = 2; i <= 4; ++i) {
      if (static_cast<Atom>(message.data.l[i]) == uri_list_) offers_uri_list_ = true;
    }
    return;
  }
  Atom actual_type = 0;
  int actual_format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (lib_.XGetWindowProperty(display_, source_, type_list_, 0, 256, False, XA_ATOM, &actual_type,
                              &actual_format, &count, &after, &data) == Success &&
      data != nullptr) {
    if (actual_format == 32) {
      const auto* atoms = reinterpret_cast<const Atom*>(data);
      for (unsigned long i = 0; i < count; ++i) {
        if (atoms[i] == uri_list_) offers_uri_list_ = true;
      }
    }
    lib_.XFree(data);
  }
}

void XdndReceiver::on_position(const XClientMessageEvent& message, const Deliver& deliver,
                               const ToLogical& to_logical) {
  // Messages from a source other than the one that entered are ignored.
  if (source_ == 0 || static_cast<::Window>(message.data.l[0]) != source_) return;
  target_ = message.window;
  // The root position is packed with x in the high 16 bits and y in the low: x 300, y 200 gives
  // 0x012C00C8.
  const long packed = message.data.l[2];
  position_point_ =
      to_logical(static_cast<int>((packed >> 16) & 0xffff), static_cast<int>(packed & 0xffff));
  // While the URI list is still on its way, the handler hears nothing; on_selection reports the
  // position once the files are known.
  if (offers_uri_list_ && !data_ready_) {
    if (!data_requested_) {
      lib_.XConvertSelection(display_, selection_, uri_list_, data_property_, window_,
                             static_cast<Time>(message.data.l[3]));
      data_requested_ = true;
    }
    // The files are reported once they arrive; until then the offer of a file list is enough.
    send_status(true);
    return;
  }
  report_position(deliver);
}

// The first report of a drag is DragEntered and later ones DragMoved; the handler's answer decides
// whether the status accepts the drop.
void XdndReceiver::report_position(const Deliver& deliver) {
  const EventStatus status = entered_ ? deliver(DragMoved{position_point_, files_})
                                      : deliver(DragEntered{position_point_, files_});
  entered_ = true;
  accepted_ = status == EventStatus::AcceptDrop;
  send_status(accepted_);
}

void XdndReceiver::on_leave(const Deliver& deliver) {
  // A leave before any report reached the handler sends it no DragLeft.
  if (entered_) deliver(DragLeft{});
  reset();
}

void XdndReceiver::on_drop(const XClientMessageEvent& message, const Deliver& deliver) {
  if (source_ == 0 || static_cast<::Window>(message.data.l[0]) != source_) return;
  target_ = message.window;
  // The drop waits for the data: drop_pending_ makes on_selection finish it instead of reporting a
  // position.
  if (offers_uri_list_ && !data_ready_) {
    drop_pending_ = true;
    if (!data_requested_) {
      lib_.XConvertSelection(display_, selection_, uri_list_, data_property_, window_,
                             static_cast<Time>(message.data.l[2]));
      data_requested_ = true;
    }
    return;
  }
  finish_drop(deliver);
}

// Finished tells the source whether the drop was taken, and the reset readies the receiver for the
// next drag.
void XdndReceiver::finish_drop(const Deliver& deliver) {
  const EventStatus status = deliver(DragDropped{position_point_, files_});
  send_finished(status == EventStatus::AcceptDrop);
  reset();
}

void XdndReceiver::on_selection(const XSelectionEvent& selection, const Deliver& deliver) {
  if (source_ == 0) return;
  files_.clear();
  // A property of zero means the source refused the conversion; the drag then goes on with an
  // empty file list.
  if (selection.property != 0) {
    Atom actual_type = 0;
    int actual_format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // A list longer than 4 MiB is cut off there: its last name may be lost, nothing worse.
    if (lib_.XGetWindowProperty(display_, window_, data_property_, 0, 1L << 20, True,
                                AnyPropertyType, &actual_type, &actual_format, &count, &after,
                                &data) == Success &&
        data != nullptr) {
      if (actual_format == 8) {
        files_ = parse_uri_list(std::string_view(reinterpret_cast<const char*>(data), count));
      }
      lib_.XFree(data);
    }
  }
  // Marked ready even when nothing was read, so later positions and the drop are no longer held
  // back.
  data_ready_ = true;
  if (drop_pending_) {
    finish_drop(deliver);
  } else {
    report_position(deliver);
  }
}

// In the flags, bit 0 accepts the drop; the empty rectangle in the middle longs asks for no area
// without messages.
void XdndReceiver::send_status(bool accept) {
  // Bit 1 asks for a position message at every move, so hovering stays up to date.
  send_to_source(status_, accept ? 3 : 2, 0, 0, accept ? static_cast<long>(action_copy_) : 0);
}

void XdndReceiver::send_finished(bool accepted) {
  // Bit 0 of the second long says the drop was taken, and the third long names the action
  // performed.
  send_to_source(finished_, accepted ? 1 : 0, accepted ? static_cast<long>(action_copy_) : 0, 0, 0);
}

void XdndReceiver::send_to_source(Atom type, long l1, long l2, long l3, long l4) {
  if (source_ == 0) return;
  XEvent reply;
  std::memset(&reply, 0, sizeof reply);
  reply.xclient.type = ClientMessage;
  reply.xclient.display = display_;
  reply.xclient.window = source_;
  reply.xclient.message_type = type;
  reply.xclient.format = 32;
  // The reply names the window the source addressed, which may be the proxied parent, falling back
  // to this window.
  reply.xclient.data.l[0] = static_cast<long>(target_ != 0 ? target_ : window_);
  reply.xclient.data.l[1] = l1;
  reply.xclient.data.l[2] = l2;
  reply.xclient.data.l[3] = l3;
  reply.xclient.data.l[4] = l4;
  // XFlush sends the reply at once instead of waiting for the loop's next flush.
  lib_.XSendEvent(display_, source_, False, NoEventMask, &reply);
  lib_.XFlush(display_);
}

}  // namespace kovra::window
