// The host context of an editor frame rendered without any host (the offscreen screenshot):
// parameters are read from the parameter set, edits and messages go nowhere, and the transport
// stands still at 120 BPM, 4/4, playing, 96000 samples in.
#pragma once

#include <memory>

#include "kovra-core/src/host_context.hpp"

namespace kovra::gui {

EditorContext offline_host_context(std::shared_ptr<Params> params);

}  // namespace kovra::gui
