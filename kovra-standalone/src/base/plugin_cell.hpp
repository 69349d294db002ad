// The running plug-in instance behind the host's plug-in lock. The output callback only tries
// the lock (silence when it is busy or poisoned); every other user waits for it.
#pragma once

#include <memory>

#include "kovra-core/src/plugin_interface.hpp"
#include "platform/concurrency/poison_mutex.hpp"

namespace kovra::standalone {

using PluginCell = PoisonMutex<std::unique_ptr<PluginInstance>>;

}  // namespace kovra::standalone
