/*
 * Implements MIDI input on the ALSA sequencer. AlsaMidiBackend opens a named, input-only sequencer
 * client and wraps it in AlsaInputClient, which lists readable ports, names them, and through
 * connect() hands its handle to one AlsaInputConnection. The connection owns a local write port
 * subscribed to the source, an event decoder, an eventfd stop signal and a handler thread. After a
 * successful connect the client's handle is null, so port_name and connect refuse and input_ports
 * returns an empty list. The thread decodes sequencer events into bytes, joins them in a
 * MidiByteParser and passes each message to the callback with a steady-clock microsecond stamp.
 */
#include "platform/midi/alsa/backend.hpp"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <exception>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/audio/alsa/quiet.hpp"
#include "platform/midi/midi_parser.hpp"

namespace kovra {
namespace {

// Let unique_ptr free ALSA info structs with the library's own free calls.
struct ClientInfoDeleter {
  void operator()(snd_seq_client_info_t* info) const { snd_seq_client_info_free(info); }
};
struct PortInfoDeleter {
  void operator()(snd_seq_port_info_t* info) const { snd_seq_port_info_free(info); }
};
using ClientInfo = std::unique_ptr<snd_seq_client_info_t, ClientInfoDeleter>;
using PortInfo = std::unique_ptr<snd_seq_port_info_t, PortInfoDeleter>;

// Returns null when allocation fails; every caller checks for that before use.
ClientInfo new_client_info() {
  snd_seq_client_info_t* info = nullptr;
  if (snd_seq_client_info_malloc(&info) < 0) return nullptr;
  return ClientInfo(info);
}

PortInfo new_port_info() {
  snd_seq_port_info_t* info = nullptr;
  if (snd_seq_port_info_malloc(&info) < 0) return nullptr;
  return PortInfo(info);
}

// Joins the caller's text and ALSA's message for err with ": ".
std::string alsa_error(const char* what, int err) {
  return std::string(what) + ": " + snd_strerror(err);
}

// Both bits are required, so a port must be readable and also allow read subscriptions; a port
// with only one of them is skipped by input_ports.
constexpr unsigned kReadableCaps = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;

// Everything a live subscription owns. The handler thread reads the sequencer until the stop
// descriptor becomes readable; destruction signals it, joins it and then tears down the
// subscription, the local port and the sequencer handle, in that order.
class AlsaInputConnection final : public MidiInputConnection {
 public:
  // Takes over seq, decoder and stop_fd; local_port must already be subscribed to source.
  AlsaInputConnection(snd_seq_t* seq, int local_port, snd_seq_addr_t source,
                      snd_midi_event_t* decoder, int stop_fd, MidiMessageCallback callback)
      : seq_(seq),
        local_port_(local_port),
        source_(source),
        decoder_(decoder),
        stop_fd_(stop_fd),
        callback_(std::move(callback)) {}

  // Starting the thread is the last step of connect(); it may throw std::system_error, which
  // connect() turns into a failure after taking its handles back.
  void start() {
    // The thread captures this, which holds because the connection lives behind a unique_ptr and
    // never moves.
    thread_ = std::thread([this] { run(); });
  }

  // Hands the handles back to the caller without closing them (the thread never ran).
  snd_seq_t* release() {
    // Leaves the sequencer open and the port and subscription in place, for the caller's undo
    // steps to remove. With seq_ null, decoder_ null and stop_fd_ at -1, the destructor afterwards
    // does nothing.
    snd_midi_event_free(decoder_);
    decoder_ = nullptr;
    close(stop_fd_);
    stop_fd_ = -1;
    return std::exchange(seq_, nullptr);
  }

  // The thread must be stopped and joined before the sequencer closes, because run() reads seq_
  // until it sees the stop signal.
  ~AlsaInputConnection() override {
    if (thread_.joinable()) {
      const std::uint64_t one = 1;
      // An eventfd write of 1 cannot fail short of a counter overflow, which one write cannot
      // cause.
      [[maybe_unused]] const ssize_t written = write(stop_fd_, &one, sizeof one);
      thread_.join();
    }
    if (seq_ != nullptr) {
      snd_seq_disconnect_from(seq_, local_port_, source_.client, source_.port);
      snd_seq_delete_simple_port(seq_, local_port_);
      snd_seq_close(seq_);
    }
    if (decoder_ != nullptr) snd_midi_event_free(decoder_);
    if (stop_fd_ >= 0) close(stop_fd_);
  }

  AlsaInputConnection(const AlsaInputConnection&) = delete;
  AlsaInputConnection& operator=(const AlsaInputConnection&) = delete;

 private:
  // Any escaping exception would call std::terminate because of noexcept, hence the catch-all. The
  // poll set puts the stop eventfd at index 0 and the sequencer's descriptors after it; for
  // example, one sequencer descriptor gives two entries. Returning just ends the thread, and the
  // destructor's join still works.
  void run() noexcept {
    try {
      const int seq_count = snd_seq_poll_descriptors_count(seq_, POLLIN);
      if (seq_count <= 0) return;
      std::vector<pollfd> fds(static_cast<std::size_t>(seq_count) + 1);
      fds[0] = pollfd{stop_fd_, POLLIN, 0};
      snd_seq_poll_descriptors(seq_, fds.data() + 1, static_cast<unsigned>(seq_count), POLLIN);
      for (;;) {
        for (pollfd& fd : fds) fd.revents = 0;
        // A timeout of -1 waits indefinitely. After an EINTR the revents are zero, so the loop
        // falls through to a drain that finds nothing and returns.
        const int ready = poll(fds.data(), static_cast<nfds_t>(fds.size()), -1);
        if (ready < 0 && errno != EINTR) return;
        // Stop is checked before draining, so events still pending at shutdown are dropped.
        if (fds[0].revents != 0) return;
        drain_events();
      }
    } catch (...) {
      // The handler thread must never take the process down; the connection goes quiet and the
      // owner notices through its own checks (the device listing).
    }
  }

  // connect() puts the sequencer in nonblocking mode, so -EAGAIN means the queue is empty and
  // control goes back to poll.
  void drain_events() {
    for (;;) {
      snd_seq_event_t* event = nullptr;
      const int rc = snd_seq_event_input(seq_, &event);
      if (rc == -EAGAIN) return;
      if (rc == -ENOSPC) continue;  // the kernel queue overran: events were lost, go on
      if (rc < 0 || event == nullptr) return;
      deliver(*event);
    }
  }

  // The stamp is taken once per sequencer event, so every message the parser completes from that
  // event shares it.
  void deliver(const snd_seq_event_t& event) {
    const std::uint64_t stamp = steady_microseconds();
    const auto sink = [&](std::span<const std::uint8_t> message) {
      try {
        callback_(stamp, message);
      } catch (...) {
        // A failing callback loses its message, not the connection.
      }
    };
    if (event.type == SND_SEQ_EVENT_SYSEX) {
      // SysEx data may arrive split over several events; the parser joins the pieces.
      const auto* data = static_cast<const std::uint8_t*>(event.data.ext.ptr);
      parser_.feed({data, event.data.ext.len}, sink);
      return;
    }
    // Decodes into the 32-byte scratch buffer bytes_.
    const long length =
        snd_midi_event_decode(decoder_, bytes_.data(), static_cast<long>(bytes_.size()), &event);
    if (length <= 0) return;  // not a MIDI message (port announcements and the like)
    parser_.feed({bytes_.data(), static_cast<std::size_t>(length)}, sink);
  }

  snd_seq_t* seq_;
  int local_port_;
  snd_seq_addr_t source_;
  snd_midi_event_t* decoder_;
  int stop_fd_;
  MidiMessageCallback callback_;
  MidiByteParser parser_;
  // Scratch space for one decoded non-SysEx event.
  std::array<unsigned char, 32> bytes_{};
  std::thread thread_;
};

// Owns the sequencer handle until connect() succeeds, after which seq_ is null.
class AlsaInputClient final : public MidiInputClient {
 public:
  explicit AlsaInputClient(snd_seq_t* seq) : seq_(seq) {}
  ~AlsaInputClient() override {
    if (seq_ != nullptr) snd_seq_close(seq_);
  }
  AlsaInputClient(const AlsaInputClient&) = delete;
  AlsaInputClient& operator=(const AlsaInputClient&) = delete;

  std::vector<MidiPortRef> input_ports() override {
    std::vector<MidiPortRef> ports;
    ClientInfo client = new_client_info();
    PortInfo port = new_port_info();
    if (seq_ == nullptr || client == nullptr || port == nullptr) return ports;
    // -1 positions the query before the first client; each query_next call moves forward and
    // returns negative after the last one. Ports are walked the same way.
    snd_seq_client_info_set_client(client.get(), -1);
    while (snd_seq_query_next_client(seq_, client.get()) >= 0) {
      const int client_id = snd_seq_client_info_get_client(client.get());
      snd_seq_port_info_set_client(port.get(), client_id);
      snd_seq_port_info_set_port(port.get(), -1);
      while (snd_seq_query_next_port(seq_, port.get()) >= 0) {
        const unsigned caps = snd_seq_port_info_get_capability(port.get());
        if ((caps & kReadableCaps) != kReadableCaps) continue;
        // Only the numbers are recorded; port_name turns them into display text.
        ports.push_back({static_cast<std::uint32_t>(client_id),
                         static_cast<std::uint32_t>(snd_seq_port_info_get_port(port.get()))});
      }
    }
    return ports;
  }

  // Null client or port names become empty strings in the formatted result.
  Result<std::string> port_name(MidiPortRef ref) override {
    if (seq_ == nullptr) return Error{"MIDI client is already connected"};
    ClientInfo client = new_client_info();
    PortInfo port = new_port_info();
    if (client == nullptr || port == nullptr) return Error{"out of memory"};
    const int client_id = static_cast<int>(ref.client);
    const int port_id = static_cast<int>(ref.port);
    if (const int rc = snd_seq_get_any_client_info(seq_, client_id, client.get()); rc < 0) {
      return Error{alsa_error("cannot read MIDI client", rc)};
    }
    if (const int rc = snd_seq_get_any_port_info(seq_, client_id, port_id, port.get()); rc < 0) {
      return Error{alsa_error("cannot read MIDI port", rc)};
    }
    const char* client_name = snd_seq_client_info_get_name(client.get());
    const char* port_name = snd_seq_port_info_get_name(port.get());
    return format_midi_port_name(client_name != nullptr ? client_name : "",
                                 port_name != nullptr ? port_name : "", ref);
  }

  // Steps run in order, and each failure undoes the earlier ones in reverse: create the local
  // port, check the address range, subscribe, create the decoder, create the eventfd and switch
  // the sequencer to nonblocking mode, then start the thread.
  Result<std::unique_ptr<MidiInputConnection>> connect(MidiPortRef ref,
                                                       std::string_view local_port_name,
                                                       MidiMessageCallback callback) override {
    if (seq_ == nullptr) return Error{"MIDI client is already connected"};
    const std::string local_name(local_port_name);
    const int local_port = snd_seq_create_simple_port(
        seq_, local_name.c_str(), SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (local_port < 0) return Error{alsa_error("cannot create MIDI port", local_port)};
    // The numbers are narrowed before the range check, but source is used only once the check
    // passes. For example, client 300 would narrow to 44, yet the check returns first.
    const snd_seq_addr_t source{static_cast<unsigned char>(ref.client),
                                static_cast<unsigned char>(ref.port)};
    auto undo_port = [&] { snd_seq_delete_simple_port(seq_, local_port); };
    if (ref.client > 255 || ref.port > 255) {
      undo_port();
      return Error{"MIDI port address out of range"};
    }
    if (const int rc = snd_seq_connect_from(seq_, local_port, source.client, source.port); rc < 0) {
      undo_port();
      return Error{alsa_error("cannot subscribe to MIDI port", rc)};
    }
    auto undo_subscription = [&] {
      snd_seq_disconnect_from(seq_, local_port, source.client, source.port);
      undo_port();
    };
    snd_midi_event_t* decoder = nullptr;
    // 64 is the decoder's buffer size in bytes.
    if (const int rc = snd_midi_event_new(64, &decoder); rc < 0) {
      undo_subscription();
      return Error{alsa_error("cannot create MIDI decoder", rc)};
    }
    snd_midi_event_no_status(decoder, 1);  // every message with its own status byte
    // The counter starts at zero, so descriptor 0 in the poll set stays unready until the
    // destructor writes to it.
    const int stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_fd < 0 || snd_seq_nonblock(seq_, 1) < 0) {
      if (stop_fd >= 0) close(stop_fd);
      snd_midi_event_free(decoder);
      undo_subscription();
      return Error{"cannot set up the MIDI handler"};
    }
    auto connection = std::make_unique<AlsaInputConnection>(seq_, local_port, source, decoder,
                                                            stop_fd, std::move(callback));
    try {
      connection->start();
    } catch (const std::exception& e) {
      connection->release();
      // Blocking mode is restored so the client is left as it was before connect() began.
      snd_seq_nonblock(seq_, 0);
      undo_subscription();
      return Error{std::string("cannot start the MIDI handler thread: ") + e.what()};
    }
    seq_ = nullptr;  // spent: the connection owns the sequencer handle now
    return std::unique_ptr<MidiInputConnection>(std::move(connection));
  }

 private:
  snd_seq_t* seq_;
};

class AlsaMidiBackend final : public MidiBackend {
 public:
  Result<std::unique_ptr<MidiInputClient>> open_client(std::string_view client_name) override {
    // Runs before the first sequencer call, so a failure here reaches the caller through the
    // returned Error.
    silence_alsa_library_errors();
    snd_seq_t* seq = nullptr;
    // Opens the "default" sequencer for input only; flag 0 means blocking mode.
    if (const int rc = snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, 0); rc < 0) {
      return Error{alsa_error("cannot open the ALSA sequencer", rc)};
    }
    const std::string name(client_name);
    if (const int rc = snd_seq_set_client_name(seq, name.c_str()); rc < 0) {
      snd_seq_close(seq);
      return Error{alsa_error("cannot name the ALSA sequencer client", rc)};
    }
    return std::unique_ptr<MidiInputClient>(std::make_unique<AlsaInputClient>(seq));
  }
};

}  // namespace

std::unique_ptr<MidiBackend> make_alsa_midi_backend() {
  return std::make_unique<AlsaMidiBackend>();
}

// On this platform the system backend is the ALSA one.
std::unique_ptr<MidiBackend> make_system_midi_backend() {
  return make_alsa_midi_backend();
}

}  // namespace kovra
