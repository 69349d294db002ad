#include "platform/window/modal_loop.hpp"

namespace kovra::window {
namespace {

// Per thread: a modal loop holds up only the windows whose messages it pumps.
thread_local int modal_depth = 0;

}  // namespace

ModalLoopScope::ModalLoopScope() {
  ++modal_depth;
}

ModalLoopScope::~ModalLoopScope() {
  --modal_depth;
}

bool modal_loop_running() {
  return modal_depth > 0;
}

}  // namespace kovra::window
