// What the source overview remembers between frames besides its view: how the view is held while
// the user works in it, and how it glides back afterwards.
#pragma once

#include <cstdint>

namespace quorvane {

struct OverviewHold {
  enum class Tag : std::uint8_t { Held = 0, ZoomingIn = 1, Zoomed = 2, Returning = 3, Live = 4 };
  Tag tag = Tag::Live;
  // Every tag but Live: the view to go back to when the hold ends, or the live view.
  bool resume_live = false;
  double restore_start = 0.0;
  double restore_frames_per_point = 0.0;
  // ZoomingIn: scale from and to, the frame kept under the same screen position.
  double from_frames_per_point = 0.0;
  double to_frames_per_point = 0.0;
  std::uint64_t anchor_frame = 0;
  double anchor_fraction = 0.0;
  // Returning: where the glide starts (with from_frames_per_point).
  double from_start = 0.0;
  // ZoomingIn and Returning: when the animation began (GUI time, seconds).
  double started_at = 0.0;

  bool holds_view() const {
    return tag == Tag::Held || tag == Tag::ZoomingIn || tag == Tag::Zoomed;
  }
};

}  // namespace quorvane
