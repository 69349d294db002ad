/*
 * Maps the audio layer's directions and sample formats to ALSA constants, and wraps opening a PCM
 * and allocating parameter spaces in owning handles. Negative ALSA codes come back as Error
 * messages built with snd_strerror.
 */
#include "platform/audio/alsa/pcm.hpp"

namespace kovra::audio::alsa {

snd_pcm_stream_t stream_kind(Direction direction) {
  return direction == Direction::Output ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE;
}

snd_pcm_format_t to_alsa(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
      return SND_PCM_FORMAT_S8;
    case SampleFormat::I16:
      return SND_PCM_FORMAT_S16;
    case SampleFormat::I24:
      return SND_PCM_FORMAT_S24;
    case SampleFormat::I32:
      return SND_PCM_FORMAT_S32;
    case SampleFormat::U8:
      return SND_PCM_FORMAT_U8;
    case SampleFormat::U16:
      return SND_PCM_FORMAT_U16;
    case SampleFormat::U24:
      return SND_PCM_FORMAT_U24;
    case SampleFormat::U32:
      return SND_PCM_FORMAT_U32;
    case SampleFormat::F32:
      return SND_PCM_FORMAT_FLOAT;
    case SampleFormat::F64:
      return SND_PCM_FORMAT_FLOAT64;
    case SampleFormat::I64:
    case SampleFormat::U64:
      break;
  }
  return SND_PCM_FORMAT_UNKNOWN;
}

std::string error_text(int code) {
  return snd_strerror(code);
}

Result<PcmHandle> open_pcm(const std::string& id, Direction direction) {
  snd_pcm_t* pcm = nullptr;
  // Non-blocking: a device held by another program fails at once instead of hanging the caller;
  // streams wait in poll, where they can also be woken for shutdown.
  const int err = snd_pcm_open(&pcm, id.c_str(), stream_kind(direction), SND_PCM_NONBLOCK);
  // The message names the identifier, so a caller can report which device failed.
  if (err < 0) return Error{"could not open ALSA device '" + id + "': " + error_text(err)};
  return PcmHandle(pcm);
}

Result<HwParams> any_params(snd_pcm_t* pcm) {
  snd_pcm_hw_params_t* raw = nullptr;
  if (int err = snd_pcm_hw_params_malloc(&raw); err < 0) return Error{error_text(err)};
  // Taking ownership before the next call means the space is freed even when filling it fails.
  HwParams params(raw);
  if (int err = snd_pcm_hw_params_any(pcm, raw); err < 0) {
    return Error{"could not read the device's parameters: " + error_text(err)};
  }
  return params;
}

// Returns a null handle when allocation fails, so callers test it before use; the copy itself is
// not checked.
HwParams copy_params(const snd_pcm_hw_params_t* params) {
  snd_pcm_hw_params_t* raw = nullptr;
  if (snd_pcm_hw_params_malloc(&raw) < 0) return nullptr;
  snd_pcm_hw_params_copy(raw, params);
  return HwParams(raw);
}

}  // namespace kovra::audio::alsa
