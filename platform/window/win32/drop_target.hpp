// Files dragged from other programs onto a window: an OLE drop target that reads the offered
// file drop (CF_HDROP) and reports hovered and dropped files as drag events. WM_DROPFILES would
// report the drop only; the editor also shows what a hovering file would do.
#pragma once

#include <oleidl.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "platform/result.hpp"
#include "platform/window/window.hpp"

namespace kovra::window {

// The files of a CF_HDROP offer, in order; empty when the data offers none.
std::vector<std::filesystem::path> offered_files(IDataObject* data);

class DropTargetSink {
 public:
  virtual ~DropTargetSink() = default;
  virtual EventStatus deliver_drag(const Event& event) = 0;
  // A screen position in pixels to the window's logical point.
  virtual Point logical_from_screen(POINTL screen) const = 0;
};

// A drop target reporting to `sink`, with one reference held by the caller. The sink must
// outlive the registration (revoke it first).
IDropTarget* create_drop_target(DropTargetSink& sink);

// Sets OLE up on this thread and makes the window a drop target; the registration holds its own
// reference. Undone by revoke_drop_target before the window goes.
Status register_drop_target(HWND window, DropTargetSink& sink);
void revoke_drop_target(HWND window);

}  // namespace kovra::window
