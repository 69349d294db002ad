// TEMPORARY until the WASAPI device layer lands: the Windows build's system backend has no
// devices, so the program starts and reports that no output device can be opened.
#include "platform/audio/fake_backend.hpp"

namespace kovra::audio {

Backend& system_backend() {
  static FakeBackend backend;
  return backend;
}

}  // namespace kovra::audio
