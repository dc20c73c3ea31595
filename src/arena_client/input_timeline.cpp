#include "arena_client/input_timeline.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace zk {

void InputTimeline::steer_lead(double rtt_ticks) {
  const double target = rtt_ticks + input_margin_ticks + late_;
  if (last_input_tick_ == 0) lead_ = target;
  lead_ += (target > lead_ ? 0.1 : 0.02) * (target - lead_);
  late_ = std::max(0.0, late_ - 0.002);
}

double InputTimeline::advance(uint32_t frame_ticks, double wanted) {
  if (last_input_tick_ == 0) {
    // On a whole tick: from here on it moves only in whole ticks.
    input_tick_ = std::round(wanted);
    return double(frame_ticks);
  }
  const double off = wanted - (input_tick_ + double(frame_ticks));
  double step = double(frame_ticks);
  // A hitch or a much longer round trip: caught up at once. Otherwise a whole
  // tick more or less in one frame once the clock is a tick and a half away,
  // so that the clock's small jumps do not move the tank at all.
  if (off > jump_ticks) step += std::round(off);
  else if (off >= nudge_ticks) step += 1.0;
  else if (off <= -nudge_ticks) step -= 1.0;
  step = std::max(0.0, step);
  input_tick_ += step;
  return step;
}

std::optional<Inputs> InputTimeline::take(const InputFrame& frame, const TankControls& controls,
                                          uint32_t acked_sequence) {
  // The frame drove the tank from the last input tick to this one; the
  // server drives with the input for tick L from L to L + 1. The frame's
  // input is for the tick it drove through most (all of it, once the
  // timeline stands on whole ticks).
  const uint32_t newest = uint32_t(std::max(0.0, std::floor(input_tick_ - 0.5)));
  if (newest <= last_input_tick_) return std::nullopt;
  uint32_t from = last_input_tick_ + 1;
  if (newest - last_input_tick_ > max_input_frames) from = newest - uint32_t(max_input_frames) + 1;
  for (uint32_t t = from; t <= newest; ++t) {
    recent_.push_front(frame);
    if (recent_.size() > inputs_per_message) recent_.pop_back();
    sent_controls_.emplace_back(t, controls);
  }
  while (sent_controls_.size() > controls_kept) sent_controls_.pop_front();
  last_input_tick_ = newest;
  return Inputs{acked_sequence, newest, {recent_.begin(), recent_.end()}};
}

void InputTimeline::on_report(uint32_t last_input_tick, uint32_t server_tick, Instant now, double rtt_ms) {
  // Inputs the server had to do without: make them earlier. Those already on
  // their way were made before, so the next reports wait a round trip.
  if (last_input_tick == 0 || last_input_tick >= server_tick || now < late_heard_until_) return;
  late_ = std::min(max_late_ticks, late_ + 1.0);
  const double trip_ms = std::max(rtt_ms, 200.0);
  late_heard_until_ =
      now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(trip_ms + 50.0));
}

std::optional<TankControls> InputTimeline::controls_for(uint32_t tick) const {
  auto it = std::lower_bound(sent_controls_.begin(), sent_controls_.end(), tick,
                             [](const auto& c, uint32_t v) { return c.first < v; });
  if (it == sent_controls_.end() || it->first != tick) return std::nullopt;
  return it->second;
}

}  // namespace zk
