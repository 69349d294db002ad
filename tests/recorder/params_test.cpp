// ctest-labels: unit asan tsan
#include "src/params.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/descriptor.hpp"
#include "src/meters.hpp"

namespace quorvane {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Selects which RecorderParams call a Row exercises.
enum class Op { SetNormalized, SetPlain, Format, Parse };

// number is the input to the set and format calls, and text is the input to parse.
struct Row {
  Op op;
  std::uint32_t id;
  double number;
  std::string text;
  // SetNormalized/SetPlain: the plain value stored afterwards; Parse: the parsed value.
  std::optional<double> plain;
  // Format: the text produced.
  std::optional<std::string> formatted = std::nullopt;
};

// kOps is indexed by the enum's value, so its order must match Op.
std::string describe(const Row& r) {
  static const char* kOps[] = {"set_normalized", "set_plain", "format", "parse"};
  return std::string(kOps[static_cast<int>(r.op)]) + " id " + std::to_string(r.id) + " " +
         std::to_string(r.number) + " '" + r.text + "'";
}

TEST(RecorderParams, ConversionFormattingAndParsingOfEveryParameter) {
  using O = Op;
  // In the rows below, 0.125 times 4 is exactly 0.5 and rounds up to 1, while 0.1249 gives 0.4996
  // and rounds down to 0. NaN lands on 0 and infinity on 4. Format maps the indices 0 to 4 to
  // texts, with 1.5 rounding to "5 min", and any value out of range or NaN gives "1 min". Parse
  // ignores case and the whitespace around the text but needs exactly one space inside it.
  const std::vector<Row> rows = {
      // "Buffer Length": normalised -> index = round(n * 4), n clamped to [0, 1].
      {O::SetNormalized, 0, 0.3, "", 1.0},
      {O::SetNormalized, 0, 0.125, "", 1.0},
      {O::SetNormalized, 0, 0.1249, "", 0.0},
      {O::SetNormalized, 0, 0.875, "", 4.0},
      {O::SetNormalized, 0, 0.5, "", 2.0},
      {O::SetNormalized, 0, 1.0, "", 4.0},
      {O::SetNormalized, 0, 7.0, "", 4.0},
      {O::SetNormalized, 0, -0.5, "", 0.0},
      {O::SetNormalized, 0, kNaN, "", 0.0},
      {O::SetNormalized, 0, kInf, "", 4.0},
      {O::SetNormalized, 0, -kInf, "", 0.0},
      // "Buffer Length": plain -> rounded half away from zero, saturated, limited to 4.
      {O::SetPlain, 0, 7.6, "", 4.0},
      {O::SetPlain, 0, -3.0, "", 0.0},
      {O::SetPlain, 0, 2.5, "", 3.0},
      {O::SetPlain, 0, 2.49, "", 2.0},
      {O::SetPlain, 0, -0.5, "", 0.0},
      {O::SetPlain, 0, 1e300, "", 4.0},
      {O::SetPlain, 0, 5e9, "", 4.0},
      {O::SetPlain, 0, kNaN, "", 0.0},
      {O::SetPlain, 0, kInf, "", 4.0},
      {O::SetPlain, 0, -kInf, "", 0.0},
      // "Buffer Length" texts.
      {O::Format, 0, 0.0, "", {}, "1 min"},
      {O::Format, 0, 1.0, "", {}, "2 min"},
      {O::Format, 0, 1.5, "", {}, "5 min"},
      {O::Format, 0, 3.0, "", {}, "10 min"},
      {O::Format, 0, 4.0, "", {}, "20 min"},
      {O::Format, 0, 4.5, "", {}, "1 min"},
      {O::Format, 0, 9.0, "", {}, "1 min"},
      {O::Format, 0, -2.0, "", {}, "1 min"},
      {O::Format, 0, kNaN, "", {}, "1 min"},
      {O::Format, 0, kInf, "", {}, "1 min"},
      {O::Format, 0, -kInf, "", {}, "1 min"},
      {O::Parse, 0, 0, " 10 MIN ", 3.0},
      {O::Parse, 0, 0, "1 min", 0.0},
      {O::Parse, 0, 0, "20 Min", 4.0},
      {O::Parse, 0, 0, "\t5 min\n", 2.0},
      {O::Parse, 0, 0,
       "\xC2\xA0"
       "2 min\xE3\x80\x80",
       1.0},  // no-break and ideographic space
      {O::Parse, 0, 0, "10min", std::nullopt},
      {O::Parse, 0, 0, "10  min", std::nullopt},
      {O::Parse, 0, 0, "3 min", std::nullopt},
      {O::Parse, 0, 0, "", std::nullopt},
      {O::Parse, 0, 0, "\xFF", std::nullopt},
  };
  std::vector<Row> all = rows;
  // The three switches share every rule.
  for (std::uint32_t id : {kRecordPauseId, kAuditionId, kAuditionLoopId}) {
    // set_normalized turns a switch on from 0.5 upward. set_plain and format need more than 0.5,
    // so a plain 0.5 stays off. Parse accepts only true/on/1 and false/off/0, without regard to
    // case.
    const std::vector<Row> flag_rows = {
        {O::SetNormalized, id, 0.5, "", 1.0},
        {O::SetNormalized, id, 0.4999, "", 0.0},
        {O::SetNormalized, id, 1.0, "", 1.0},
        {O::SetNormalized, id, 3.0, "", 1.0},
        {O::SetNormalized, id, kNaN, "", 0.0},
        {O::SetNormalized, id, kInf, "", 1.0},
        {O::SetNormalized, id, -kInf, "", 0.0},
        {O::SetPlain, id, 0.5, "", 0.0},
        {O::SetPlain, id, 0.500001, "", 1.0},
        {O::SetPlain, id, 7.0, "", 1.0},
        {O::SetPlain, id, -1.0, "", 0.0},
        {O::SetPlain, id, kNaN, "", 0.0},
        {O::SetPlain, id, kInf, "", 1.0},
        {O::SetPlain, id, -kInf, "", 0.0},
        {O::Format, id, 0.5, "", {}, "Off"},
        {O::Format, id, 0.51, "", {}, "On"},
        {O::Format, id, 1.0, "", {}, "On"},
        {O::Format, id, kNaN, "", {}, "Off"},
        {O::Format, id, kInf, "", {}, "On"},
        {O::Format, id, -kInf, "", {}, "Off"},
        {O::Parse, id, 0, "TRUE", 1.0},
        {O::Parse, id, 0, " On ", 1.0},
        {O::Parse, id, 0, "1", 1.0},
        {O::Parse, id, 0, "false", 0.0},
        {O::Parse, id, 0, "OFF\n", 0.0},
        {O::Parse, id, 0, "0", 0.0},
        {O::Parse, id, 0, "yes", std::nullopt},
        {O::Parse, id, 0, "2", std::nullopt},
        {O::Parse, id, 0, "", std::nullopt},
    };
    all.insert(all.end(), flag_rows.begin(), flag_rows.end());
  }
  // An id that names no parameter.
  all.push_back({O::Format, 9, 1.0, "", {}, std::nullopt});
  // Id 9 names no parameter, so both format and parse give nothing for it.
  all.push_back({O::Parse, 9, 0, "On", std::nullopt});

  // Each row gets a fresh RecorderParams, so no row sees the values an earlier row set.
  for (const Row& r : all) {
    SCOPED_TRACE(describe(r));
    RecorderParams params;
    switch (r.op) {
      case Op::SetNormalized:
      case Op::SetPlain: {
        if (r.op == Op::SetNormalized) {
          params.set_normalized(r.id, r.number);
        } else {
          params.set_plain(r.id, r.number);
        }
        EXPECT_EQ(params.get_plain(r.id), r.plain);
        // The normalized value is the plain value divided by the top index: 4 for Buffer Length
        // and 1 for a switch. Every set row has a plain value, so dereferencing it is fine.
        const double top = r.id == kBufferLengthId ? 4.0 : 1.0;
        EXPECT_EQ(params.get_normalized(r.id), *r.plain / top);
        break;
      }
      case Op::Format:
        EXPECT_EQ(params.format_param_value(r.id, r.number), r.formatted);
        break;
      case Op::Parse:
        EXPECT_EQ(params.parse_param_text(r.id, r.text), r.plain);
        break;
    }
  }
}

// 0.6 times 4 is 2.4, which rounds to index 2. 0.3 gives 1.2, which rounds to 1, and 1 / 4 is
// 0.25.
TEST(RecorderParams, SetNormalizedReturnsTheNewValue) {
  RecorderParams params;
  EXPECT_EQ(params.set_normalized_get_plain(kBufferLengthId, 0.6), 2.0);
  EXPECT_EQ(params.set_normalized_get_normalized(kBufferLengthId, 0.3), 0.25);
  EXPECT_EQ(params.set_normalized_get_plain(kAuditionId, 0.7), 1.0);
  EXPECT_EQ(params.set_normalized_get_normalized(kAuditionLoopId, 0.7), 1.0);
}

// The ids probed include the first meter id, 0x1000000, so meter ids do not count as parameters.
// Setters given an unknown id leave every stored value as it was.
TEST(RecorderParams, UnknownIdsAnswerNothingAndChangeNothing) {
  RecorderParams params;
  params.set_plain(kAuditionId, 1.0);
  const auto before = params.param_ids_and_values();
  for (std::uint32_t id : {4u, 9u, 0x1000000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(params.get_plain(id), std::nullopt);
    EXPECT_EQ(params.get_normalized(id), std::nullopt);
    EXPECT_EQ(params.set_normalized_get_plain(id, 1.0), 0.0);
    EXPECT_EQ(params.set_normalized_get_normalized(id, 1.0), 0.0);
    params.set_normalized(id, 0.0);
    params.set_plain(id, 0.0);
    EXPECT_EQ(read_param(params, id), 0.0);
  }
  EXPECT_EQ(params.param_ids_and_values(), before);
}

TEST(RecorderParams, DescribesFourParametersInIdOrder) {
  const auto params = params_new();
  const std::vector<kovra::ParamInfo> infos = params->param_infos();
  ASSERT_EQ(infos.size(), 4u);
  EXPECT_EQ(params->param_count(), 4u);
  const char* names[] = {"Buffer Length", "Record Pause", "Audition", "Audition Loop"};
  for (std::uint32_t id = 0; id < 4; ++id) {
    SCOPED_TRACE(names[id]);
    const kovra::ParamInfo& info = infos[id];
    EXPECT_EQ(info.id, id);
    EXPECT_EQ(info.name, names[id]);
    EXPECT_EQ(info.short_name, names[id]);
    EXPECT_EQ(info.unit, "");
    EXPECT_EQ(info.flags, 0x11u);
    EXPECT_EQ(info.kind, id == 0 ? kovra::ParamKind::Choice : kovra::ParamKind::Boolean);
    EXPECT_EQ(info.range, (kovra::ParamRange{0, id == 0 ? 4 : 1}));
    EXPECT_EQ(info.default_plain, id == 0 ? 1.0 : 0.0);
  }
  // collect_param_infos appends after the one entry already in the vector without clearing it,
  // which makes five.
  std::vector<kovra::ParamInfo> collected = {infos[3]};
  params->collect_param_infos(collected);
  EXPECT_EQ(collected.size(), 5u);
  EXPECT_EQ(collected.back(), infos[3]);

  const std::vector<kovra::ParamValue> defaults = {{0, 1.0}, {1, 0.0}, {2, 0.0}, {3, 0.0}};
  EXPECT_EQ(params->param_ids_and_values(), defaults);
  EXPECT_EQ(params->meter_ids().size(), 2u);
  EXPECT_EQ(params->meter_ids()[0], 0x1000000u);
  EXPECT_EQ(params->meter_ids()[1], 0x1000001u);
  EXPECT_TRUE(params->extra_state().empty());
}

// The values are applied in order, so id 0 takes 3 and then 2.4, and its last value of 2 stands.
// Id 9 is skipped. 0.6 turns a switch on, but 0.5 leaves it off. param_values_by_id answers in the
// order the ids are asked for.
TEST(RecorderParams, SetPlainValuesAppliesInOrderAndSkipsUnknownIds) {
  RecorderParams params;
  const std::vector<kovra::ParamValue> values = {{0, 3.0}, {9, 1.0}, {1, 1.0},
                                                 {0, 2.4}, {3, 0.6}, {2, 0.5}};
  params.set_plain_values(values);
  const std::vector<kovra::ParamValue> expected = {{0, 2.0}, {1, 1.0}, {2, 0.0}, {3, 1.0}};
  EXPECT_EQ(params.param_ids_and_values(), expected);
  const std::uint32_t ids[] = {3, 0};
  EXPECT_EQ(params.param_values_by_id(ids), (std::vector<double>{1.0, 2.0}));
}

TEST(RecorderParams, ParamReaderReadsCurrentValues) {
  RecorderParams params;
  params.set_plain(kBufferLengthId, 4.0);
  params.set_plain(kRecordPauseId, 1.0);
  const kovra::ParamReader reader = param_reader(params);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader(kBufferLengthId), 4.0);
  EXPECT_EQ(reader(kRecordPauseId), 1.0);
  EXPECT_EQ(reader(kAuditionId), 0.0);
  // An unknown id reads as 0.
  EXPECT_EQ(reader(77), 0.0);
}

// While the writer keeps setting values, each read must still be a whole index from 0 to 4 or a
// switch value of exactly 0 or 1.
TEST(RecorderParams, ConcurrentWritersAndReadersSeeOnlyValidValues) {
  RecorderParams params;
  std::thread writer([&] {
    for (int i = 0; i < 20000; ++i) {
      params.set_plain(kBufferLengthId, i % 5);
      params.set_normalized(kAuditionId, (i % 2) ? 1.0 : 0.0);
    }
  });
  for (int i = 0; i < 20000; ++i) {
    const double index = *params.get_plain(kBufferLengthId);
    ASSERT_TRUE(index >= 0.0 && index <= 4.0);
    const double on = read_param(params, kAuditionId);
    ASSERT_TRUE(on == 0.0 || on == 1.0);
  }
  writer.join();
}

// Ids from 0x1000000 up to 0x10000FF land in slots 0 to 255; any other id writes nothing. Each
// case uses fresh slots, so every slot except the one written must still read 0.
TEST(MeterSlots, WritesOnlyIdsInsideTheSlotRange) {
  struct Case {
    std::uint32_t id;
    std::optional<std::size_t> slot;
  };
  const std::vector<Case> cases = {
      {0x1000000, 0},
      {0x1000001, 1},
      {0x1000000 + 255, 255},
      {0x1000100, std::nullopt},
      {0x0FFFFFF, std::nullopt},
      {0, std::nullopt},
      {0xFFFFFFFF, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto meters = std::make_unique<MeterSlots>();
    const kovra::MeterSink sink = meter_sink(*meters);
    sink(c.id, 0.5f);
    for (std::size_t s = 0; s < kMeterSlotCount; ++s) {
      EXPECT_EQ(meters->slots[s].load(), c.slot == s ? 0.5f : 0.0f) << "slot " << s;
    }
    EXPECT_EQ(read_meter(*meters, c.id), c.slot ? 0.5f : 0.0f);
  }
}

TEST(Descriptor, NamesCodesAndBusLayouts) {
  EXPECT_EQ(kDescriptor.name, "Quorvane-Recorder");
  EXPECT_EQ(kDescriptor.vendor, "Quorvane-Music");
  EXPECT_EQ(kDescriptor.version, "0.2.2");
  EXPECT_EQ(kDescriptor.identifier, "com.quorvane-music.quorvane-recorder");
  EXPECT_EQ(kDescriptor.bundle_identifier, kDescriptor.identifier);
  EXPECT_EQ(kDescriptor.category, "Fx");
  EXPECT_EQ(kDescriptor.plugin_code, "QvRc");
  EXPECT_EQ(kDescriptor.type_code, "aufx");
  EXPECT_EQ(kDescriptor.manufacturer_code, "Quor");

  // Two layouts are expected, one with a stereo and one with a mono "Main" bus on each side.
  const std::vector<kovra::BusLayout> layouts = bus_layouts();
  ASSERT_EQ(layouts.size(), 2u);
  const std::uint64_t channels[] = {2, 1};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(layouts[i].inputs.size(), 1u);
    ASSERT_EQ(layouts[i].outputs.size(), 1u);
    EXPECT_EQ(layouts[i].inputs[0].name, "Main");
    EXPECT_EQ(layouts[i].outputs[0].name, "Main");
    EXPECT_EQ(layouts[i].total_inputs(), channels[i]);
    EXPECT_EQ(layouts[i].total_outputs(), channels[i]);
  }
}

}  // namespace
}  // namespace quorvane
