// Receiving files dragged from other programs over X11 (the XDND protocol, version 5): the
// window announces itself, answers the drag source's position messages, fetches the offered
// "text/uri-list" and reports hovered and dropped files as drag events.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "platform/window/window.hpp"
#include "platform/window/x11/library.hpp"

namespace kovra::window {

class XdndReceiver {
 public:
  using Deliver = std::function<EventStatus(const Event&)>;
  // Root-window pixel position to the window's logical point.
  using ToLogical = std::function<Point(int root_x, int root_y)>;

  // Marks `window` as a drop target. A child window also makes itself the proxy of `parent`:
  // drag sources look for drop targets among top-level windows only.
  XdndReceiver(const X11Library& lib, Display* display, ::Window window, ::Window parent);

  // True when the event belonged to a drag (and was handled).
  bool handle(const XEvent& event, const Deliver& deliver, const ToLogical& to_logical);

 private:
  void on_enter(const XClientMessageEvent& message);
  void on_position(const XClientMessageEvent& message, const Deliver& deliver,
                   const ToLogical& to_logical);
  void on_leave(const Deliver& deliver);
  void on_drop(const XClientMessageEvent& message, const Deliver& deliver);
  void on_selection(const XSelectionEvent& selection, const Deliver& deliver);
  void report_position(const Deliver& deliver);
  void finish_drop(const Deliver& deliver);
  void send_status(bool accept);
  void send_finished(bool accepted);
  void send_to_source(Atom type, long l1, long l2, long l3, long l4);
  void reset();

  const X11Library& lib_;
  Display* display_;
  ::Window window_;
  Atom aware_, proxy_, enter_, position_, status_, leave_, drop_, finished_, selection_, type_list_,
      action_copy_, uri_list_, data_property_;

  ::Window source_ = 0;
  ::Window target_ = 0;  // the window the source believes it drops on
  bool offers_uri_list_ = false;
  bool data_requested_ = false;
  bool data_ready_ = false;
  bool entered_ = false;
  bool drop_pending_ = false;
  bool accepted_ = false;
  Point position_point_;
  std::vector<std::filesystem::path> files_;
};

}  // namespace kovra::window
