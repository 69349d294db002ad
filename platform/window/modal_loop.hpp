// Marks a modal loop of the calling thread: a system call that pumps the thread's messages
// until it returns (OLE's DoDragDrop, a file dialog, a menu's tracking loop). Window frames
// arriving through that pumping find the thread busy and are put off until it has returned,
// so that no editor frame runs inside a frame or an action that is still under way.
#pragma once

namespace kovra::window {

class ModalLoopScope {
 public:
  ModalLoopScope();
  ~ModalLoopScope();
  ModalLoopScope(const ModalLoopScope&) = delete;
  ModalLoopScope& operator=(const ModalLoopScope&) = delete;
};

// A ModalLoopScope of the calling thread is open.
bool modal_loop_running();

}  // namespace kovra::window
