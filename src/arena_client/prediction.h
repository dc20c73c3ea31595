// The player's own tank runs ahead of the server on the client's own physics;
// the server's word on it arrives a round trip later and is reconciled here.
//
//   TankPose        where a tank is and how it moves
//   TankCorrection  the server's word less the prediction, to carry on
//   TankHistory     a tank's predicted pose by input tick (fractional), for
//                   the time the server's state describes
//   CorrectionBlend what the server corrected is applied to the body at once and
//                   shown over at most 100 ms, so the picture never jumps
//
// The server applies the input made for tick L during its tick L, so its state
// after tick L is what the client predicted once it stood at input tick L + 1.
#pragma once

#include <glm/vec2.hpp>

#include <deque>
#include <optional>

namespace zk {

struct TankPose {
  glm::vec2 position{0.0f};
  float rotation = 0.0f;
  glm::vec2 velocity{0.0f};
  float angular_velocity = 0.0f;
};

// `to` − `from`, the rotation the short way round.
TankPose pose_difference(const TankPose& to, const TankPose& from);

// What the server said differently of a tank that has moved on since: place,
// heading and spin as differences, velocity along the tank's own axes. A tank
// that has turned since keeps the correction along its tracks; the same
// difference in the world's axes would push it sideways, its tracks would
// slip, and it would turn differently from the server's until the next one.
struct TankCorrection {
  glm::vec2 position{0.0f};
  float rotation = 0.0f;
  glm::vec2 local_velocity{0.0f};
  float angular_velocity = 0.0f;
};
TankCorrection correction_between(const TankPose& server, const TankPose& predicted);
TankPose corrected(const TankPose& pose, const TankCorrection& c);

class TankHistory {
 public:
  // The pose after the frame that brought the client to `input_tick`.
  void record(double input_tick, const TankPose& pose);
  // The pose at `input_tick`, between the two records around it; nothing when
  // it is outside what is held.
  std::optional<TankPose> at(double input_tick) const;
  // A correction moves every record from `input_tick` on, so that the next
  // snapshot is compared with what the tank has become.
  void shift_from(double input_tick, const TankCorrection& c);
  // Every record from `input_tick` on, in order, for a replay to rewrite.
  template <typename F>
  void rewrite_from(double input_tick, F&& f) {
    for (Record& r : records_)
      if (r.tick >= input_tick) f(r.tick, r.pose);
  }
  // The newest record's tick, if any.
  std::optional<double> newest_tick() const {
    return records_.empty() ? std::nullopt : std::optional<double>(records_.back().tick);
  }
  void clear() { records_.clear(); }

  static constexpr size_t capacity = 256;  // about four seconds of frames

 private:
  struct Record {
    double tick;
    TankPose pose;
  };
  std::deque<Record> records_;  // ascending tick
};

class CorrectionBlend {
 public:
  static constexpr double duration = 0.1;  // seconds

  // The body moved by `delta` at once; the picture keeps its place and follows.
  void correct(glm::vec2 delta, float rotation);
  // A frame of `dt` seconds: returns how far the picture moved this frame
  // because of corrections (pixels).
  float advance(double dt);
  // What to add to the body's place to draw it.
  glm::vec2 offset() const { return offset_; }
  float rotation_offset() const { return rotation_offset_; }
  void reset() { *this = {}; }

 private:
  glm::vec2 offset_{0.0f};
  float rotation_offset_ = 0.0f;
  double remaining_ = 0.0;
};

}  // namespace zk
