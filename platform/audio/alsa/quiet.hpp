// The ALSA library prints its own diagnostics on standard error ("ALSA lib ...: open
// /dev/snd/seq failed") unless told otherwise. Every failure it reports also comes back to us as
// an error code, which our layers turn into their own messages, so those lines are only noise -
// loud noise on machines without sound hardware, where every probe fails.
#pragma once

namespace kovra {

// Routes the ALSA library's diagnostics nowhere, for the whole process. Safe to call from any
// thread, any number of times; call it before the first ALSA call that may fail.
void silence_alsa_library_errors();

}  // namespace kovra
