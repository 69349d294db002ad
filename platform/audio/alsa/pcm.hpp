// Shared pieces of the ALSA backend: an owning PCM handle, format mapping and error texts.
#pragma once

#include <alsa/asoundlib.h>

#include <memory>
#include <string>

#include "platform/audio/backend.hpp"
#include "platform/result.hpp"

namespace kovra::audio::alsa {

struct PcmCloser {
  void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

struct HwParamsFree {
  void operator()(snd_pcm_hw_params_t* params) const { snd_pcm_hw_params_free(params); }
};
using HwParams = std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree>;

// The identifier of the device that stands for the system's default in each direction.
inline constexpr const char* kDefaultDeviceId = "default";

snd_pcm_stream_t stream_kind(Direction direction);
// SND_PCM_FORMAT_UNKNOWN for formats ALSA cannot carry (I64, U64).
snd_pcm_format_t to_alsa(SampleFormat format);
std::string error_text(int code);

// Opens a device identifier that enumeration produced; never call with user text.
Result<PcmHandle> open_pcm(const std::string& id, Direction direction);
// A fresh parameter space of the open device: everything it offers.
Result<HwParams> any_params(snd_pcm_t* pcm);
HwParams copy_params(const snd_pcm_hw_params_t* params);

}  // namespace kovra::audio::alsa
