/*
 * Implements the MidiInApi table with winmm's midiIn* calls; each call returns the MMRESULT code
 * unchanged as a std::uint32_t. open allocates a WinmmInput and gives its address to midiInOpen as
 * the callback instance. The driver then calls on_midi_in with that pointer, and on_midi_in turns
 * each message into a MidiInEvent for the caller's sink. Buffers are addressed by index into the
 * input's header array: prepare, then add_buffer (again after each return), and unprepare before
 * close. close frees the state only once midiInClose has succeeded.
 */
#include "platform/midi/winmm/backend.hpp"

// clang-format off
#include <windows.h>
#include <mmsystem.h>
// clang-format on

#include <array>
#include <new>

#include "platform/win32/text.hpp"

namespace kovra {
namespace {

// One open device: what the driver's callback needs and the headers lent with the buffers.
// Handed out as the MidiInHandle.
struct WinmmInput {
  HMIDIIN device = nullptr;
  MidiInSink sink = nullptr;
  void* context = nullptr;
  // The array lives inside the heap object, so each header keeps its address for as long as the
  // driver holds it.
  std::array<MIDIHDR, kMidiInBufferCount> headers{};
};

// Only valid for a handle returned by open and not yet freed by a successful close.
WinmmInput* input_of(MidiInHandle handle) {
  return reinterpret_cast<WinmmInput*>(handle);
}

// on_midi_in filters messages first, so only MIM_DATA reaches the default case.
MidiInEvent::Kind kind_of(UINT message) {
  switch (message) {
    case MIM_OPEN:
      return MidiInEvent::Kind::Open;
    case MIM_CLOSE:
      return MidiInEvent::Kind::Close;
    case MIM_LONGDATA:
      return MidiInEvent::Kind::LongData;
    case MIM_ERROR:
      return MidiInEvent::Kind::Error;
    case MIM_LONGERROR:
      return MidiInEvent::Kind::LongError;
    default:
      return MidiInEvent::Kind::Data;
  }
}

// Runs on the driver's thread: translate and pass on, nothing else (see midi_in_backend.hpp).
void CALLBACK on_midi_in(HMIDIIN, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                         DWORD_PTR param2) {
  if (message != MIM_OPEN && message != MIM_CLOSE && message != MIM_DATA &&
      message != MIM_LONGDATA && message != MIM_ERROR && message != MIM_LONGERROR) {
    return;  // MIM_MOREDATA only comes when asked for
  }
  // instance is the WinmmInput pointer that open passed to midiInOpen.
  const auto* input = reinterpret_cast<const WinmmInput*>(instance);
  MidiInEvent event;
  event.kind = kind_of(message);
  // DWORD_PTR is 64 bits on 64-bit Windows; the time stamp is cut to its low 32 bits.
  event.time_ms = static_cast<std::uint32_t>(param2);
  if (message == MIM_LONGDATA || message == MIM_LONGERROR) {
    const auto* header = reinterpret_cast<const MIDIHDR*>(param1);
    // dwUser holds the index that prepare stored, so the sink learns which of its buffers came
    // back, and how many bytes the driver wrote into it.
    event.buffer = static_cast<std::uint32_t>(header->dwUser);
    event.bytes = header->dwBytesRecorded;
  } else {
    // A short message arrives with its status and data bytes packed into param1.
    event.message = static_cast<std::uint32_t>(param1);
  }
  input->sink(input->context, event);
}

class WinmmMidiInApi final : public MidiInApi {
 public:
  std::uint32_t device_count() override { return midiInGetNumDevs(); }

  // On failure, name is left unchanged and the driver's code is returned; the length scan also
  // stops at the end of the array when no terminator is found.
  std::uint32_t device_name(std::uint32_t device, std::string& name) override {
    MIDIINCAPSW caps{};
    const MMRESULT rc = midiInGetDevCapsW(device, &caps, sizeof caps);
    if (rc != MMSYSERR_NOERROR) return rc;
    std::size_t length = 0;
    while (length < std::size(caps.szPname) && caps.szPname[length] != L'\0') ++length;
    name = win32::narrow({caps.szPname, length});
    return MMSYSERR_NOERROR;
  }

  std::uint32_t open(std::uint32_t device, MidiInSink sink, void* context,
                     MidiInHandle& handle) override {
    // With nothrow, lack of memory becomes MMSYSERR_NOMEM rather than an exception.
    auto* input = new (std::nothrow) WinmmInput;
    if (input == nullptr) return MMSYSERR_NOMEM;
    // These are set before midiInOpen, because the callback can already run (MIM_OPEN) before
    // midiInOpen returns.
    input->sink = sink;
    input->context = context;
    const MMRESULT rc = midiInOpen(&input->device, device, reinterpret_cast<DWORD_PTR>(&on_midi_in),
                                   reinterpret_cast<DWORD_PTR>(input), CALLBACK_FUNCTION);
    if (rc != MMSYSERR_NOERROR) {
      // The object was never handed out, so it is freed here and handle is left untouched.
      delete input;
      return rc;
    }
    handle = reinterpret_cast<MidiInHandle>(input);
    return MMSYSERR_NOERROR;
  }

  std::uint32_t prepare(MidiInHandle handle, std::uint32_t buffer,
                        std::span<std::uint8_t> memory) override {
    WinmmInput* input = input_of(handle);
    if (buffer >= input->headers.size()) return MMSYSERR_INVALPARAM;
    MIDIHDR& header = input->headers[buffer];
    // Clearing the whole header drops the flags and counts left by any earlier use of the same
    // slot.
    header = MIDIHDR{};
    header.lpData = reinterpret_cast<LPSTR>(memory.data());
    header.dwBufferLength = static_cast<DWORD>(memory.size());
    header.dwUser = buffer;
    return midiInPrepareHeader(input->device, &header, sizeof header);
  }

  std::uint32_t add_buffer(MidiInHandle handle, std::uint32_t buffer) override {
    WinmmInput* input = input_of(handle);
    if (buffer >= input->headers.size()) return MMSYSERR_INVALPARAM;
    MIDIHDR& header = input->headers[buffer];
    // Clearing the count means a buffer that is added again starts out empty.
    header.dwBytesRecorded = 0;
    return midiInAddBuffer(input->device, &header, sizeof header);
  }

  std::uint32_t unprepare(MidiInHandle handle, std::uint32_t buffer) override {
    WinmmInput* input = input_of(handle);
    if (buffer >= input->headers.size()) return MMSYSERR_INVALPARAM;
    return midiInUnprepareHeader(input->device, &input->headers[buffer], sizeof(MIDIHDR));
  }

  std::uint32_t start(MidiInHandle handle) override {
    return midiInStart(input_of(handle)->device);
  }
  std::uint32_t stop(MidiInHandle handle) override { return midiInStop(input_of(handle)->device); }
  std::uint32_t reset(MidiInHandle handle) override {
    return midiInReset(input_of(handle)->device);
  }

  // When midiInClose fails, the object is kept, so the handle stays usable for another attempt.
  std::uint32_t close(MidiInHandle handle) override {
    WinmmInput* input = input_of(handle);
    const MMRESULT rc = midiInClose(input->device);
    // The driver reports MIM_CLOSE before midiInClose returns; after that nothing calls back.
    if (rc == MMSYSERR_NOERROR) delete input;
    return rc;
  }

  std::string error_text(std::uint32_t code) override {
    std::array<wchar_t, MAXERRORLENGTH> text{};
    if (midiInGetErrorTextW(code, text.data(), static_cast<UINT>(text.size())) !=
        MMSYSERR_NOERROR) {
      // When winmm has no text for the code, the number itself is shown.
      return "MIDI error " + std::to_string(code);
    }
    return win32::narrow(text.data());
  }
};

}  // namespace

std::shared_ptr<MidiInApi> make_winmm_midi_in_api() {
  return std::make_shared<WinmmMidiInApi>();
}

std::unique_ptr<MidiBackend> make_system_midi_backend() {
  // Puts the real winmm calls under the generic MIDI input logic.
  return make_midi_in_backend(make_winmm_midi_in_api());
}

}  // namespace kovra
