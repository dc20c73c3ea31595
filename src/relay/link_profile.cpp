/*
 * Converts a link profile to and from its text form and derives how long a reordered datagram is
 * held. parse() takes the text apart at commas, reads a part without "=" as the delay and the
 * others as percentages, and stops at the first part it cannot accept. The number helpers return
 * an empty optional on bad input, which leaves the wording of the error to parse().
 */
#include "relay/link_profile.h"

#include <fmt/core.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace zk {
namespace {

// Strips spaces only; a tab stays and makes the number parsing fail.
std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// A non-negative decimal number that fills `text` exactly.
std::optional<double> number(std::string_view text) {
  // std::from_chars accepts a leading minus, so the sign is refused here, which also rules out
  // "-0".
  if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check rejects trailing characters as in "5x", and isfinite() rejects "inf" and "nan",
  // which from_chars would read.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// "12ms" or "12.5ms", at most a minute.
std::optional<std::chrono::microseconds> duration(std::string_view text) {
  // The unit must touch the digits: "50 ms" leaves "50 " for number(), which refuses the space.
  if (!text.ends_with("ms")) return std::nullopt;
  const auto ms = number(text.substr(0, text.size() - 2));
  if (!ms || *ms > 60'000) return std::nullopt;
  // 12.5 becomes 12500 µs; finer fractions are rounded to the nearest microsecond.
  return std::chrono::microseconds(std::llround(*ms * 1000));
}

// "5%" -> 0.05; 0 to 100 %.
std::optional<double> chance(std::string_view text) {
  if (!text.ends_with('%')) return std::nullopt;
  const auto percent = number(text.substr(0, text.size() - 1));
  if (!percent || *percent > 100) return std::nullopt;
  return *percent / 100;
}

// The shortest text that reads back as the same microseconds.
std::string ms_text(std::chrono::microseconds us) { return fmt::format("{}ms", double(us.count()) / 1000); }
// Ten digits: enough for any chance typed, and 7% does not print as 7.000000000000001%.
std::string percent_text(double p) { return fmt::format("{:.10g}%", p * 100); }

}  // namespace

Result<LinkProfile> LinkProfile::parse(std::string_view text) {
  LinkProfile profile;
  text = trim(text);
  if (text.empty() || text == "none") return profile;
  bool seen_delay = false, seen_loss = false, seen_dup = false, seen_reorder = false;
  auto fail = [&](std::string_view part, std::string_view why) {
    return Error{fmt::format("link profile \"{}\": {} \"{}\" (expected e.g. 50ms+-10ms,loss=5%,dup=1%,reorder=1%)",
                             text, why, part)};
  };
  while (!text.empty()) {
    const auto comma = text.find(',');
    const std::string_view part = trim(text.substr(0, comma));
    // A trailing comma leaves nothing to read and ends the loop, but an empty part between two
    // commas is taken as a delay and fails.
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    const auto eq = part.find('=');
    if (eq == std::string_view::npos) {
      if (seen_delay) return fail(part, "a second delay");
      seen_delay = true;
      const auto pm = part.find("+-");
      const auto delay = duration(trim(part.substr(0, pm)));
      if (!delay) return fail(part, "not a delay");
      profile.delay = *delay;
      if (pm != std::string_view::npos) {
        const auto jitter = duration(trim(part.substr(pm + 2)));
        if (!jitter) return fail(part, "not a jitter");
        // Equality is allowed: 10ms+-10ms spreads the delay from 0 to 20 ms.
        if (*jitter > *delay) return fail(part, "jitter wider than the delay in");
        profile.jitter = *jitter;
      }
      continue;
    }
    const std::string_view key = trim(part.substr(0, eq));
    // The value is parsed here but checked last, so "foo=bar" is reported as an unknown setting
    // and not as a bad percentage.
    const auto value = chance(trim(part.substr(eq + 1)));
    bool* seen = key == "loss" ? &seen_loss : key == "dup" ? &seen_dup : key == "reorder" ? &seen_reorder : nullptr;
    if (!seen) return fail(part, "unknown setting");
    if (*seen) return fail(part, "a second");
    if (!value) return fail(part, "not a percentage from 0% to 100% in");
    *seen = true;
    (key == "loss" ? profile.loss : key == "dup" ? profile.duplicate : profile.reorder) = *value;
  }
  return profile;
}

LinkProfile LinkProfile::target() {
  using namespace std::chrono_literals;
  return LinkProfile{.delay = 50ms, .jitter = 10ms, .loss = 0.05, .duplicate = 0.01, .reorder = 0.01};
}

std::chrono::microseconds LinkProfile::reorder_hold() const {
  // A jitter of 5 ms gives the 20 ms floor, 15 ms gives 30 ms. The template argument is spelled
  // out because the two operands are different duration types.
  return std::max<std::chrono::microseconds>(2 * jitter, std::chrono::milliseconds(20));
}

std::string LinkProfile::to_string() const {
  // The delay is written even when zero, so a perfect link gives "0ms", which parse() reads back
  // as an equal profile.
  std::string text = ms_text(delay);
  if (jitter.count() > 0) text += "+-" + ms_text(jitter);
  if (loss > 0) text += ",loss=" + percent_text(loss);
  if (duplicate > 0) text += ",dup=" + percent_text(duplicate);
  if (reorder > 0) text += ",reorder=" + percent_text(reorder);
  return text;
}

}  // namespace zk
