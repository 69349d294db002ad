// The ALSA backend. Devices are the PCM identifiers that ALSA's device hints list for a
// direction, in hint order; the "default" PCM leads the list when the hints omit it but it
// opens. Only identifiers obtained this way are ever opened.
#pragma once

#include "platform/audio/backend.hpp"

namespace kovra::audio {

class AlsaBackend final : public Backend {
 public:
  // Keeps the ALSA library's own diagnostics off standard error; failures reach callers as
  // messages.
  AlsaBackend();
  Result<std::vector<std::unique_ptr<Device>>> devices(Direction direction) override;
  std::unique_ptr<Device> default_device(Direction direction) override;
};

}  // namespace kovra::audio
