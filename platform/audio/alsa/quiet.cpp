/*
 * Installs an ALSA error handler that discards everything; std::call_once makes later or
 * concurrent calls do nothing more.
 */
#include "platform/audio/alsa/quiet.hpp"

#include <alsa/asoundlib.h>

#include <mutex>

namespace kovra {
namespace {

void discard_alsa_error(const char* /*file*/, int /*line*/, const char* /*function*/, int /*err*/,
                        const char* /*fmt*/, ...) {}

}  // namespace

void silence_alsa_library_errors() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(&discard_alsa_error); });
}

}  // namespace kovra
