// ctest-labels: unit asan
#include "kovra-core/src/events.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kovra {
namespace {

// Each number is checked on its own, so renumbering any EventKind fails here; ParamChange and the
// kinds after it start at 19, not 6.
TEST(TimedEvent, KindsKeepTheirNumbers) {
  struct Case {
    EventBody body;
    EventKind kind;
    int number;
  };
  const std::vector<Case> cases = {
      {NoteOn{}, EventKind::NoteOn, 0},
      {NoteOff{}, EventKind::NoteOff, 1},
      {PolyPressure{}, EventKind::PolyPressure, 2},
      {ChannelPressure{}, EventKind::ChannelPressure, 3},
      {ControlChange{}, EventKind::ControlChange, 4},
      {PitchBend{}, EventKind::PitchBend, 5},
      {ParamChange{}, EventKind::ParamChange, 19},
      {TargetedParamChange{}, EventKind::TargetedParamChange, 20},
      {Transport{}, EventKind::Transport, 21},
      {Data{}, EventKind::Data, 22},
  };
  for (const Case& c : cases) {
    // The body is followed by the offset (7) and the port (1); kind() must follow from the body
    // alone.
    const TimedEvent event{c.body, 7, 1};
    EXPECT_EQ(event.kind(), c.kind);
    EXPECT_EQ(static_cast<int>(event.kind()), c.number);
  }
}

TEST(EventList, ClearKeepsCapacity) {
  // The constructor reserves room for 16 events and 64 payload bytes, and clear() must empty both
  // without giving that room back.
  EventList list(16, 64);
  const std::vector<std::uint8_t> bytes(10, 0xab);
  ASSERT_TRUE(list.push_data(bytes, 0));
  list.push(TimedEvent{NoteOn{0, 60, 100}, 3, 0});
  list.clear();
  EXPECT_TRUE(list.events.empty());
  EXPECT_TRUE(list.payload.empty());
  EXPECT_GE(list.events.capacity(), 16u);
  EXPECT_GE(list.payload.capacity(), 64u);
}

// Describes one event of a slicing case: a note (kind N) or a data event (kind D) with its bytes.
struct Ev {
  // build() treats every kind other than 'D' as a note.
  char kind;
  std::uint32_t offset;
  std::string bytes = {};
};

struct SliceCase {
  std::string name;
  std::vector<Ev> source;
  std::uint32_t from;
  std::uint32_t to;
  // The target's payload is reserved to exactly this size, and slicing must leave that capacity
  // unchanged, so data beyond it is dropped rather than grown into.
  std::size_t target_payload_capacity;
  // Expected target: offsets, and for data events "payload offset:bytes".
  std::vector<std::uint32_t> offsets;
  std::vector<std::string> data;
};

// Notes go to port 1 with note numbers 0, 1, 2 and so on in order, and data events go to port 2,
// which the port checks below rely on; the 256-byte payload holds every case's data.
EventList build(const std::vector<Ev>& evs) {
  EventList list(8, 256);
  std::uint8_t note = 0;
  for (const Ev& e : evs) {
    if (e.kind == 'D') {
      const std::vector<std::uint8_t> bytes(e.bytes.begin(), e.bytes.end());
      EXPECT_TRUE(list.push_data(bytes, e.offset, 2));
    } else {
      list.push(TimedEvent{NoteOn{0, note++, 100}, e.offset, 1});
    }
  }
  return list;
}

TEST(SliceEvents, SelectsRebasesAndCopiesPayload) {
  // With capacity 8, "abcde" fills bytes 0..5, "fghi" would need 9 bytes and is dropped, and "jkl"
  // still fits at 5..8. With from = 5, offsets 6 and 7 become 1 and 2, while 1 lies below from and
  // is skipped.
  const std::vector<SliceCase> cases = {
      {"empty range yields nothing", {{'N', 5}, {'N', 5}}, 5, 5, 16, {}, {}},
      {"from is copied, to is not",
       {{'N', 4}, {'N', 5}, {'N', 9}, {'N', 10}},
       5,
       10,
       16,
       {0, 4},
       {}},
      {"walk stops at the first offset at or after to",
       {{'N', 2}, {'N', 12}, {'N', 3}},
       0,
       10,
       16,
       {2},
       {}},
      {"offsets below from after later ones are skipped",
       {{'N', 6}, {'N', 1}, {'N', 7}},
       5,
       10,
       16,
       {1, 2},
       {}},
      {"data that does not fit is dropped, later events still copied",
       {{'D', 0, "abcde"}, {'D', 1, "fghi"}, {'N', 2}, {'D', 3, "jkl"}},
       0,
       10,
       8,
       {0, 2, 3},
       {"0:abcde", "5:jkl"}},
      {"data gets offsets packed from zero",
       {{'N', 0}, {'D', 4, "xyz"}, {'D', 6, "uv"}},
       4,
       8,
       16,
       {0, 2},
       {"0:xyz", "3:uv"}},
      {"no payload capacity drops every data event", {{'D', 0, "a"}, {'N', 0}}, 0, 1, 0, {0}, {}},
      {"empty data fits even with no capacity", {{'D', 0, ""}}, 0, 1, 0, {0}, {"0:"}},
  };
  for (const SliceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const EventList source = build(c.source);
    EventList target(4, c.target_payload_capacity);
    // Stale content must be replaced, not appended to.
    target.push(TimedEvent{NoteOff{}, 0, 0});
    // Events whose offset lies in [from, to) are copied with from subtracted from their offset,
    // and the data bytes are packed into the target's own payload.
    slice_events(source, target, c.from, c.to);

    std::vector<std::uint32_t> offsets;
    std::vector<std::string> data;
    for (const TimedEvent& e : target.events) {
      offsets.push_back(e.offset);
      // A data event refers to the target's payload through payload_offset, so its bytes are read
      // back through target, not source.
      if (const Data* d = std::get_if<Data>(&e.event)) {
        const auto bytes = target.data_bytes(*d);
        data.push_back(std::to_string(d->payload_offset) + ":" +
                       std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(e.port, 2);
      } else {
        EXPECT_EQ(e.port, 1);
      }
    }
    EXPECT_EQ(offsets, c.offsets);
    EXPECT_EQ(data, c.data);
    // The check is for equality, not at least: the reserved payload must neither be reallocated
    // nor grown.
    EXPECT_EQ(target.payload.capacity(), c.target_payload_capacity) << "payload must not grow";
  }
}

TEST(SliceEvents, KeepsEventBodiesExceptDataOffsets) {
  TransportInfo info;
  info.tempo = 93.5;
  info.playing = true;
  EventList source;
  source.push(TimedEvent{ParamChange{3, 0.75}, 10, 0});
  source.push(TimedEvent{Transport{info}, 12, 0});
  source.push(TimedEvent{PitchBend{4, 16383}, 12, 5});
  EventList target;
  slice_events(source, target, 10, 20);
  ASSERT_EQ(target.events.size(), 3u);
  // Only the offsets change, 10 and 12 becoming 0 and 2; the bodies, the transport info and ports
  // such as 5 come through as they were.
  EXPECT_EQ(target.events[0], (TimedEvent{ParamChange{3, 0.75}, 0, 0}));
  EXPECT_EQ(target.events[1], (TimedEvent{Transport{info}, 2, 0}));
  EXPECT_EQ(target.events[2], (TimedEvent{PitchBend{4, 16383}, 2, 5}));
}

using SliceEventsDeathTest = ::testing::Test;

TEST(SliceEventsDeathTest, DataOutsideSourcePayloadIsFatal) {
  EventList source;
  source.payload = {1, 2, 3};
  source.push(TimedEvent{Data{2, 2}, 0, 0});
  EventList target(1, 16);
  // Data{2, 2} ends at 2 + 2 = 4, one past the three-byte payload, and the message reports that
  // end.
  EXPECT_DEATH(slice_events(source, target, 0, 1), "index 4 out of bounds for length 3");
}

TEST(SliceEventsDeathTest, DataRangeNearU32LimitIsFatalNotWrapped) {
  EventList source;
  source.payload = {1};
  source.push(TimedEvent{Data{0xFFFFFFFFu, 2}, 0, 0});
  EventList target(1, 16);
  // 0xFFFFFFFF + 2 is reported as 4294967297, so the end is summed wider than 32 bits; a 32-bit
  // sum would wrap to 1 and pass the check against length 1.
  EXPECT_DEATH(slice_events(source, target, 0, 1), "index 4294967297 out of bounds for length 1");
}

}  // namespace
}  // namespace kovra
