// A plug-in instance for host tests: it records what the host hands it (chunks, events,
// transport, preparations) and writes recognisable outputs, so that a test sees exactly what a
// real plug-in would have been given. Recording uses storage reserved up front, so a recording
// plug-in does not allocate on the audio path.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kovra-core/src/plugin_descriptor.hpp"
#include "kovra-core/src/plugin_interface.hpp"

namespace kovra::test {

// Two parameters: id 7 asks for sample-accurate chunking, id 8 does not.
inline constexpr std::uint32_t kAccurateParam = 7;
inline constexpr std::uint32_t kPlainParam = 8;

class TestParams final : public Params {
 public:
  std::vector<ParamInfo> param_infos() const override {
    return {ParamInfo{{0, 10}, "Accurate", "Acc", "", 0.0, kAccurateParam, 0x11, ParamKind::Choice},
            ParamInfo{{0, 10}, "Plain", "Pl", "", 0.0, kPlainParam, 0x01, ParamKind::Choice}};
  }
  void collect_param_infos(std::vector<ParamInfo>& out) const override {
    for (auto& info : param_infos()) out.push_back(info);
  }
  std::size_t param_count() const override { return 2; }
  std::span<const std::uint32_t> meter_ids() const override { return {}; }
  std::optional<double> get_normalized(std::uint32_t id) const override { return get_plain(id); }
  void set_normalized(std::uint32_t id, double value) override { set_plain(id, value); }
  double set_normalized_get_plain(std::uint32_t id, double value) override {
    set_plain(id, value);
    return get_plain(id).value_or(0.0);
  }
  double set_normalized_get_normalized(std::uint32_t id, double value) override {
    return set_normalized_get_plain(id, value);
  }
  std::optional<double> get_plain(std::uint32_t id) const override {
    if (id == kAccurateParam) return accurate.load();
    if (id == kPlainParam) return plain.load();
    return std::nullopt;
  }
  void set_plain(std::uint32_t id, double value) override {
    if (id == kAccurateParam) accurate.store(value);
    if (id == kPlainParam) plain.store(value);
  }
  std::optional<std::string> format_param_value(std::uint32_t, double) const override {
    return std::nullopt;
  }
  std::optional<double> parse_param_text(std::uint32_t, std::string_view) const override {
    return std::nullopt;
  }
  std::vector<ParamValue> param_ids_and_values() const override {
    return {{kAccurateParam, accurate.load()}, {kPlainParam, plain.load()}};
  }
  void set_plain_values(std::span<const ParamValue> values) override {
    for (const auto& v : values) set_plain(v.id, v.value);
  }
  std::vector<std::uint8_t> extra_state() const override { return {}; }
  void load_extra_state(std::span<const std::uint8_t>) override {}
  void validate_param_ids() const override {}

  std::atomic<double> accurate{0.0};
  std::atomic<double> plain{0.0};
};

// Layout 0 stereo in and out, layout 1 mono in and out.
inline std::vector<BusLayout> stereo_and_mono_layouts() {
  return {BusLayout{{Bus{ChannelSpec::stereo(), "Main"}}, {Bus{ChannelSpec::stereo(), "Main"}}},
          BusLayout{{Bus{ChannelSpec::mono(), "Main"}}, {Bus{ChannelSpec::mono(), "Main"}}}};
}

// One process call as the plug-in saw it.
struct ChunkRecord {
  std::size_t offset = 0;
  std::size_t frames = 0;
  std::size_t inputs = 0;
  std::size_t outputs = 0;
  double sample_rate = 0.0;
  TransportInfo transport;
  double accurate_param = 0.0;  // the parameter's value when the chunk ran
  std::size_t first_event = 0;  // index into TestPlugin::events
  std::size_t event_count = 0;
};

struct TestPluginStats {
  std::atomic<int> alive{0};
  std::atomic<int> prepares{0};
  std::atomic<std::uint64_t> last_max_block{0};
  std::atomic<double> last_rate{0.0};
  std::atomic<std::uint64_t> frames_processed{0};
};

class TestPlugin final : public PluginInstance {
 public:
  static constexpr std::size_t kMaxRecords = 4096;

  explicit TestPlugin(std::shared_ptr<TestPluginStats> stats = std::make_shared<TestPluginStats>())
      : stats_(std::move(stats)), params_(std::make_shared<TestParams>()) {
    chunks.reserve(kMaxRecords);
    events.reserve(kMaxRecords);
    ++stats_->alive;
  }
  ~TestPlugin() override { --stats_->alive; }

  Status prepare(double sample_rate, std::uint64_t max_block) override {
    ++stats_->prepares;
    stats_->last_rate = sample_rate;
    stats_->last_max_block = max_block;
    return {};
  }

  // Output j becomes input j (when there is one) plus (j + 1) / 8, so every output channel
  // carries its own mark; with emit_at set, one Data-free output event is emitted per chunk.
  void process(const AudioBuffer& buffer, const EventList& chunk_events,
               const ProcessContext& context) override {
    if (throw_next) {
      throw_next = false;
      throw std::runtime_error("plug-in failure");
    }
    stats_->frames_processed += buffer.frames;
    if (keep_input && buffer.num_inputs() > 0) {
      const std::span<const float> in = buffer.input(0);
      heard.insert(heard.end(), in.begin(), in.end());
    }
    if (record && chunks.size() < kMaxRecords) {
      ChunkRecord r{buffer.offset,
                    buffer.frames,
                    buffer.num_inputs(),
                    buffer.num_outputs(),
                    context.sample_rate,
                    context.transport,
                    params_->accurate.load(),
                    events.size(),
                    chunk_events.events.size()};
      for (const auto& e : chunk_events.events) {
        if (events.size() < kMaxRecords) events.push_back(e);
      }
      chunks.push_back(r);
    }
    for (std::size_t j = 0; j < buffer.num_outputs(); ++j) {
      const std::span<float> out = buffer.output(j);
      for (std::size_t i = 0; i < out.size(); ++i) {
        const float in = j < buffer.num_inputs() ? buffer.input(j)[i] : 0.0f;
        out[i] = in + static_cast<float>(j + 1) / 8.0f;
      }
    }
    if (emit_at) context.output_events.push(TimedEvent{NoteOn{0, 60, 100}, *emit_at, 0});
  }

  std::shared_ptr<Params> params() const override { return params_; }
  std::vector<std::uint8_t> save_state() const override { return {1, 2, 3}; }
  Status load_state(std::span<const std::uint8_t> blob) override {
    if (blob.size() != 3) return Error{"not a test state"};
    ++states_loaded;
    return {};
  }
  std::unique_ptr<Editor> create_editor() override { return nullptr; }

  TestParams& test_params() { return *params_; }
  const TestPluginStats& stats() const { return *stats_; }

  bool record = true;
  // Appends input 0 of every call to `heard` (allocates: not for allocation-trap tests).
  bool keep_input = false;
  std::vector<float> heard;
  bool throw_next = false;
  std::optional<std::uint32_t> emit_at;
  int states_loaded = 0;
  std::vector<ChunkRecord> chunks;
  std::vector<TimedEvent> events;

 private:
  std::shared_ptr<TestPluginStats> stats_;
  std::shared_ptr<TestParams> params_;
};

}  // namespace kovra::test
