/*
 * Turns the messages between game client and server into bytes and back, and into short lines for
 * logs. Each encoding starts with a u32 tag; the encoders append the fields through Writer, and
 * the decoders switch on the tag and take the same fields in the same order through Reader.
 * Nothing on the wire names a field or its width, so a change to one side must be made to the
 * other. Decoders report short or refused input as a DecodeError beside an empty value, while
 * encoders throw when a length they check does not fit its count. Optional parts are announced by
 * feature bits, or by there being bytes left.
 */
#include "messages/messages.h"

#include <fmt/format.h>

#include "base/escape.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace zk {
namespace {

// Fixed-width little-endian fields from the front; the decoders stop once a
// message is complete, which is why trailing bytes are harmless. Once a read
// runs out, every later one fails too, so a decoder may read all of a
// message's fields and check only the last.
class Reader {
 public:
  // Only a view is kept: the caller's buffer must outlive the Reader and every span that bytes()
  // returns, which is why the decoders copy text and state into the message.
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  // Takes sizeof(T) bytes, lowest first: 34 12 read as a uint16_t gives 0x1234. The type named at
  // the call is therefore the field's width on the wire.
  template <typename T>
  std::optional<T> read() {
    static_assert(std::is_integral_v<T>);
    // The flag is needed besides the length check: a failed u32 leaves up to three bytes behind,
    // and a following u8 would succeed on them. A decoder that checks only its last field would
    // then dereference an empty optional.
    if (failed_ || bytes_.size() < sizeof(T)) {
      failed_ = true;
      return std::nullopt;
    }
    // Assembled unsigned and cast at the end, so a signed field gets its sign from the top bit:
    // the byte ff read as an int8_t is -1.
    std::make_unsigned_t<T> v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v |= std::make_unsigned_t<T>(bytes_[i]) << (8 * i);
    bytes_ = bytes_.subspan(sizeof(T));
    return static_cast<T>(v);
  }
  std::optional<uint32_t> tag() { return read<uint32_t>(); }
  // Zero after a failure even when bytes are left over, so that no optional part is looked for in
  // them.
  size_t remaining() const { return failed_ ? 0 : bytes_.size(); }
  // The bits are taken as they come: NaN and infinity pass through, and the decoders here do not
  // filter them.
  std::optional<float> f32() {
    auto bits = read<uint32_t>();
    if (!bits) return std::nullopt;
    return std::bit_cast<float>(*bits);
  }
  // A u16 count, then that many bytes.
  std::optional<std::span<const uint8_t>> bytes() {
    // A count larger than what is left fails the whole Reader, not just this field: count 5 with 3
    // bytes behind it yields nothing, and so does every read after it.
    auto n = read<uint16_t>();
    if (!n || bytes_.size() < *n) {
      failed_ = true;
      return std::nullopt;
    }
    auto out = bytes_.first(*n);
    bytes_ = bytes_.subspan(*n);
    return out;
  }

 private:
  std::span<const uint8_t> bytes_;
  bool failed_ = false;
};

// The counterpart of Reader. Calls chain in wire order, and the finished buffer is moved out of
// `out` by the encoder.
class Writer {
 public:
  // Writes as many bytes as the argument's type has, lowest first: uint32_t 0x01020304 becomes 04
  // 03 02 01. Changing a message field's type thus changes the format, and sizes and enums are
  // cast to their wire width at the call.
  template <typename T>
  Writer& put(T value) {
    static_assert(std::is_integral_v<T>);
    auto v = static_cast<std::make_unsigned_t<T>>(value);
    for (size_t i = 0; i < sizeof(T); ++i) out.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
  Writer& f32(float value) { return put(std::bit_cast<uint32_t>(value)); }
  // Longer than a u16 count can say is a programming error: every sender here
  // stays far below one datagram.
  Writer& bytes(std::span<const uint8_t> b) {
    // Checked before the cast below, which would turn a size of 65536 into a count of 0.
    if (b.size() > 0xffff) throw std::length_error("message field over 65535 bytes");
    put(uint16_t(b.size()));
    out.insert(out.end(), b.begin(), b.end());
    return *this;
  }
  Writer& text(const std::string& t) { return bytes({reinterpret_cast<const uint8_t*>(t.data()), t.size()}); }
  std::vector<uint8_t> out;
};

DecodeError end_of_input() { return {DecodeError::Kind::unexpected_end, 0, {}}; }

// `variants` is the number of valid values, not the highest one: tag 5 with 2 variants prints as
// "invalid value: integer `5`, expected variant index 0 <= i < 2".
DecodeError invalid_variant(uint32_t tag, uint32_t variants) {
  return {DecodeError::Kind::invalid_value, tag, fmt::format("variant index 0 <= i < {}", variants)};
}

// Each decode_* body returns the message or nothing for running out of input.
std::optional<Announce> read_announce(Reader& r) {
  auto version = r.read<uint16_t>();
  auto features = r.read<uint32_t>();
  auto token = r.read<uint64_t>();
  if (!token) return std::nullopt;
  Announce a{*version, *features, *token, 0};
  // The layout is on the wire only when its feature bit is set, the same test the encoder makes;
  // without the bit it stays 0.
  if (a.features & arena_feature_layout) {
    auto layout = r.read<uint64_t>();
    if (!layout) return std::nullopt;
    a.layout = *layout;
  }
  return a;
}

std::optional<Snapshot> read_snapshot(Reader& r) {
  auto tick = r.read<uint32_t>();
  auto input = r.read<uint32_t>();
  auto player = r.read<uint8_t>();
  auto tank = r.read<uint32_t>();
  auto digest = r.read<uint32_t>();
  if (!digest) return std::nullopt;
  // The state carries its own length, so that what follows it can be told apart as controls.
  auto state = r.bytes();
  if (!state) return std::nullopt;
  Snapshot s{*tick, *input, *player, *tank, *digest, {state->begin(), state->end()}, {}};
  // The controls, when any follow.
  if (r.remaining() == 0) return s;
  // Any byte left after the state is taken as the start of this count, so a single stray byte
  // makes the snapshot short input instead of being ignored.
  auto count = r.read<uint16_t>();
  if (!count) return std::nullopt;
  // A count the input cannot hold is short input, and nothing is allocated for it.
  s.controls.reserve(std::min<size_t>(*count, r.remaining() / tank_control_size));
  for (uint16_t i = 0; i < *count; ++i) {
    auto net = r.read<uint32_t>();
    auto throttle = r.read<int8_t>();
    auto steer = r.read<int8_t>();
    // Checking the last field covers the whole entry of 4 + 1 + 1 bytes; one cut-off entry
    // discards the snapshot rather than returning part of it.
    if (!steer) return std::nullopt;
    s.controls.push_back({*net, *throttle, *steer});
  }
  return s;
}

std::optional<Inputs> read_inputs(Reader& r) {
  Inputs in;
  auto acked = r.read<uint32_t>();
  auto newest = r.read<uint32_t>();
  auto count = r.read<uint16_t>();
  if (!count) return std::nullopt;
  in.acked_snapshot = *acked;
  in.newest_tick = *newest;
  // Each frame is 11 bytes: a count the input cannot hold is short input, and
  // nothing is allocated for it.
  in.frames.reserve(std::min<size_t>(*count, max_input_frames));
  for (uint16_t i = 0; i < *count; ++i) {
    InputFrame f;
    auto throttle = r.read<int8_t>();
    auto steer = r.read<int8_t>();
    auto x = r.f32();
    auto y = r.f32();
    auto buttons = r.read<uint8_t>();
    if (!buttons) return std::nullopt;
    // The buttons come last here, after two full floats; the compact form puts them before the
    // aim, so the two frame readers cannot share code as they stand.
    f = {*throttle, *steer, *x, *y, *buttons};
    in.frames.push_back(f);
  }
  return in;
}

// A compact aim: quarter pixels in an i16; the lowest value is "no number".
constexpr int16_t no_aim = INT16_MIN;
// Rounds to the nearest quarter: 1.3 becomes 5 steps, which aim_of turns back into 1.25. The lower
// clamp stops one above INT16_MIN, so that an aim of -8192 becomes -32767 steps and is not
// mistaken for no_aim. At the top, 10000 is held to 32767 steps, or 8191.75.
int16_t aim_steps(float v) {
  if (!std::isfinite(v)) return no_aim;
  return int16_t(std::clamp(std::lround(double(v) * 4.0), long(INT16_MIN + 1), long(INT16_MAX)));
}
float aim_of(int16_t steps) { return steps == no_aim ? std::nanf("") : float(steps) / 4.0f; }

// Same aim as carried: what a compact frame repeats.
bool same_compact(const InputFrame& a, const InputFrame& b) {
  // Aims are compared in steps, not as floats: 1.2 and 1.3 both round to 5 and count as the same.
  // Two NaN aims also match this way, which a float comparison would deny.
  return a.throttle == b.throttle && a.steer == b.steer && a.buttons == b.buttons &&
         aim_steps(a.aim_x) == aim_steps(b.aim_x) && aim_steps(a.aim_y) == aim_steps(b.aim_y);
}

// u32 acked, u32 newest tick, u8 count, u8 repeats (bit i: frame i is frame
// i - 1 again), then each frame that is not a repeat: i8 throttle, i8 steer,
// u8 buttons, i16 aim x, i16 aim y.
void write_compact(Writer& w, const Inputs& in) {
  // Frames past the limit are left out, from the back of the list. The limit also keeps every
  // frame's bit within the u8 of repeats.
  const size_t n = std::min(in.frames.size(), max_compact_frames);
  uint8_t repeats = 0;
  // Starts at 1 because the first frame has none before it. For frames A, A, B, B the bits are
  // 0b1010: only A and B are written, 7 bytes each, after 14 bytes of tag and header.
  for (size_t i = 1; i < n; ++i)
    if (same_compact(in.frames[i], in.frames[i - 1])) repeats |= uint8_t(1u << i);
  w.put(tag_of<CompactInputs>()).put(in.acked_snapshot).put(in.newest_tick).put(uint8_t(n)).put(repeats);
  for (size_t i = 0; i < n; ++i) {
    if (repeats & (1u << i)) continue;
    const InputFrame& f = in.frames[i];
    w.put(f.throttle).put(f.steer).put(f.buttons).put(aim_steps(f.aim_x)).put(aim_steps(f.aim_y));
  }
}

// One way only to write each list of frames, as the encoder writes it: at
// most eight, no repeat bit for the first or past the count, and a repeat
// always marked as one.
Decoded<ClientPacket> read_compact(Reader& r) {
  const auto not_canonical = [](uint32_t value) {
    return Decoded<ClientPacket>{
        std::nullopt, {DecodeError::Kind::invalid_value, value, "compact inputs as the encoder writes them"}};
  };
  CompactInputs c;
  auto acked = r.read<uint32_t>();
  auto newest = r.read<uint32_t>();
  auto count = r.read<uint8_t>();
  auto repeats = r.read<uint8_t>();
  if (!repeats) return {std::nullopt, end_of_input()};
  // Must come before the shift below, which is undefined for a count of 32 or more.
  if (*count > max_compact_frames) return not_canonical(*count);
  // Bits 1 to count - 1 may be set: a count of 3 allows 0b110, and counts of 0 and 1 allow none.
  const uint32_t allowed = ((1u << *count) - 1u) & ~1u;
  if (*repeats & ~allowed) return not_canonical(*repeats);
  c.inputs.acked_snapshot = *acked;
  c.inputs.newest_tick = *newest;
  c.inputs.frames.reserve(*count);
  for (size_t i = 0; i < *count; ++i) {
    if (*repeats & (1u << i)) {
      // There is a frame to copy, since bit 0 was refused above and so frame 0 was read in full.
      c.inputs.frames.push_back(c.inputs.frames.back());
      continue;
    }
    auto throttle = r.read<int8_t>();
    auto steer = r.read<int8_t>();
    auto buttons = r.read<uint8_t>();
    auto x = r.read<int16_t>();
    auto y = r.read<int16_t>();
    if (!y) return {std::nullopt, end_of_input()};
    const InputFrame f{*throttle, *steer, aim_of(*x), aim_of(*y), *buttons};
    // A repeat written out in full is refused, with the repeat bits as the reported value. The
    // comparison is exact because quarter steps survive the trip through float and back.
    if (i > 0 && same_compact(f, c.inputs.frames.back())) return not_canonical(*repeats);
    c.inputs.frames.push_back(f);
  }
  return {ClientPacket(std::move(c)), {}};
}

// A fixed 32 bytes: four u16, four floats and a u64. The braces fill GameRules by position, so its
// members must stay in this order.
std::optional<GameRules> read_game_rules(Reader& r) {
  GameRules g;
  auto health = r.read<uint16_t>();
  auto damage = r.read<uint16_t>();
  auto respawn = r.read<uint16_t>();
  auto protection = r.read<uint16_t>();
  auto min_x = r.f32();
  auto min_y = r.f32();
  auto max_x = r.f32();
  auto max_y = r.f32();
  auto resume = r.read<uint64_t>();
  if (!resume) return std::nullopt;
  g = {*health, *damage, *respawn, *protection, *min_x, *min_y, *max_x, *max_y, *resume};
  return g;
}

std::optional<Scores> read_scores(Reader& r) {
  Scores s;
  auto applied = r.read<uint32_t>();
  auto missing = r.read<uint32_t>();
  auto count = r.read<uint16_t>();
  if (!count) return std::nullopt;
  s.inputs_applied = *applied;
  s.inputs_missing = *missing;
  // A count the input cannot hold is short input, and nothing is allocated for it.
  s.scores.reserve(std::min<size_t>(*count, r.remaining() / score_size));
  for (uint16_t i = 0; i < *count; ++i) {
    auto player = r.read<uint8_t>();
    auto kills = r.read<uint16_t>();
    auto deaths = r.read<uint16_t>();
    auto ping = r.read<uint16_t>();
    if (!ping) return std::nullopt;
    s.scores.push_back({*player, *kills, *deaths, *ping});
  }
  return s;
}

}  // namespace

// What the other end will read for `v` after a compact trip: 1.3 gives 1.25, and NaN or an
// infinity gives NaN.
float compact_aim(float v) { return aim_of(aim_steps(v)); }

std::string DecodeError::to_string() const {
  // Running out of input has no offending value, so `value` and `expected` are left out of the
  // text.
  if (kind == Kind::unexpected_end) return "unexpected end of input";
  return fmt::format("invalid value: integer `{}`, expected {}", value, expected);
}

std::vector<uint8_t> encode(ClientMessage message) {
  Writer w;
  w.out.reserve(4);
  w.put(uint32_t(message));
  return std::move(w.out);
}

std::vector<uint8_t> encode(const ServerMessage& message) {
  Writer w;
  // The tag is the alternative's position in the variant, so reordering the alternatives of
  // ServerMessage changes the wire format.
  w.put(uint32_t(message.index()));  // tag_of<M>() of the alternative held
  std::visit(
      [&](const auto& m) {
        using M = std::decay_t<decltype(m)>;
        // ConnectAck has no branch because its tag is the whole message. A new alternative without
        // a branch would compile just the same and send nothing but its tag.
        if constexpr (std::is_same_v<M, SpawnEntity>) {
          w.put(uint32_t(m.kind));
        } else if constexpr (std::is_same_v<M, Announce>) {
          w.put(m.version).put(m.features).put(m.token);
          if (m.features & arena_feature_layout) w.put(m.layout);
        } else if constexpr (std::is_same_v<M, Snapshot>) {
          w.put(m.server_tick).put(m.last_input_tick).put(m.player).put(m.your_tank).put(m.digest).bytes(m.state);
          // With no controls not even the count is written; the decoder takes the end of input
          // after the state as an empty list.
          if (!m.controls.empty()) {
            // Checked before the cast, as 65536 controls would otherwise be announced as 0.
            if (m.controls.size() > 0xffff) throw std::length_error("more than 65535 tank controls");
            w.put(uint16_t(m.controls.size()));
            for (const TankControl& c : m.controls) w.put(c.tank).put(c.throttle).put(c.steer);
          }
        } else if constexpr (std::is_same_v<M, Farewell>) {
          w.put(uint8_t(m.reason)).text(m.text);
        } else if constexpr (std::is_same_v<M, GameRules>) {
          w.put(m.max_health).put(m.bullet_damage).put(m.respawn_ms).put(m.protection_ms);
          w.f32(m.min_x).f32(m.min_y).f32(m.max_x).f32(m.max_y).put(m.resume);
        } else if constexpr (std::is_same_v<M, PlayerInfo>) {
          w.put(m.player).put(uint8_t(m.event)).text(m.name);
        } else if constexpr (std::is_same_v<M, Kill>) {
          w.put(m.killer).put(m.victim);
        } else if constexpr (std::is_same_v<M, Scores>) {
          if (m.scores.size() > 0xffff) throw std::length_error("more than 65535 scores");
          w.put(m.inputs_applied).put(m.inputs_missing).put(uint16_t(m.scores.size()));
          for (const Score& e : m.scores) w.put(e.player).put(e.kills).put(e.deaths).put(e.ping_ms);
        }
      },
      message);
  return std::move(w.out);
}

std::vector<uint8_t> encode(const ClientPacket& message) {
  if (const auto* m = std::get_if<ClientMessage>(&message)) return encode(*m);
  Writer w;
  if (const auto* join = std::get_if<Join>(&message)) {
    w.put(tag_of<Join>()).put(join->token).put(join->version);
    // Without features the join ends after the version, at 14 bytes with its tag. The optional
    // parts below follow in a fixed order, layout before resume key and name, and each depends on
    // a bit the receiver has already read.
    if (join->features != 0) w.put(join->features);
    if (join->features & arena_feature_layout) w.put(join->layout);
    if (join->features & arena_feature_game) w.put(join->resume).text(join->name);
  } else if (const auto* compact = std::get_if<CompactInputs>(&message)) {
    write_compact(w, compact->inputs);
  } else {
    // Relies on Inputs being the one alternative left; with another one added, std::get throws
    // here until it gets a branch of its own.
    const auto& in = std::get<Inputs>(message);
    w.put(tag_of<Inputs>()).put(in.acked_snapshot).put(in.newest_tick).put(uint16_t(in.frames.size()));
    for (const InputFrame& f : in.frames) w.put(f.throttle).put(f.steer).f32(f.aim_x).f32(f.aim_y).put(f.buttons);
  }
  return std::move(w.out);
}

// Takes the bare messages only; joins and inputs go through decode_client_packet. The range check
// comes before the cast, so the enum gets no value but 0 or 1.
Decoded<ClientMessage> decode_client_message(std::span<const uint8_t> bytes) {
  Reader r(bytes);
  auto tag = r.tag();
  if (!tag) return {std::nullopt, end_of_input()};
  if (*tag >= 2) return {std::nullopt, invalid_variant(*tag, 2)};
  return {ClientMessage(*tag), {}};
}

Decoded<ClientPacket> decode_client_packet(std::span<const uint8_t> bytes) {
  Reader r(bytes);
  auto tag = r.tag();
  if (!tag) return {std::nullopt, end_of_input()};
  switch (*tag) {
    case uint32_t(ClientMessage::Connect):
    case uint32_t(ClientMessage::Heartbeat): return {ClientPacket(ClientMessage(*tag)), {}};
    case tag_of<Join>(): {
      auto token = r.read<uint64_t>();
      auto version = r.read<uint16_t>();
      if (!version) return {std::nullopt, end_of_input()};
      // A join from before features were taken up ends here.
      Join join{*token, *version, 0, 0, 0, {}};
      // The dereference needs no check, as four bytes are known to be there. One to three leftover
      // bytes are ignored, and the join counts as one without features.
      if (r.remaining() >= 4) join.features = *r.read<uint32_t>();
      if (join.features & arena_feature_layout) {
        auto layout = r.read<uint64_t>();
        if (!layout) return {std::nullopt, end_of_input()};
        join.layout = *layout;
      }
      if (join.features & arena_feature_game) {
        auto resume = r.read<uint64_t>();
        auto name = r.bytes();
        // Covers the resume key too: had that read failed, bytes() would have failed after it.
        if (!name) return {std::nullopt, end_of_input()};
        join.resume = *resume;
        join.name.assign(name->begin(), name->end());
      }
      return {ClientPacket(join), {}};
    }
    case tag_of<Inputs>(): {
      auto in = read_inputs(r);
      if (!in) return {std::nullopt, end_of_input()};
      return {ClientPacket(std::move(*in)), {}};
    }
    case tag_of<CompactInputs>(): return read_compact(r);
    // The number of variants is derived from CompactInputs being the last tag; a packet type added
    // after it must take its place here.
    default: return {std::nullopt, invalid_variant(*tag, tag_of<CompactInputs>() + 1)};
  }
}

Decoded<ServerMessage> decode_server_message(std::span<const uint8_t> bytes) {
  Reader r(bytes);
  auto tag = r.tag();
  if (!tag) return {std::nullopt, end_of_input()};
  constexpr uint32_t variants = std::variant_size_v<ServerMessage>;
  switch (*tag) {
    case tag_of<ConnectAck>(): return {ServerMessage(ConnectAck{}), {}};
    case tag_of<SpawnEntity>(): {
      auto kind = r.tag();
      if (!kind) return {std::nullopt, end_of_input()};
      // Tank, value 0, is the only kind; a second one needs both numbers raised here and a name in
      // to_string.
      if (*kind >= 1) return {std::nullopt, invalid_variant(*kind, 1)};
      return {ServerMessage(SpawnEntity{EntityKind(*kind)}), {}};
    }
    case tag_of<Announce>(): {
      auto m = read_announce(r);
      if (!m) return {std::nullopt, end_of_input()};
      return {ServerMessage(*m), {}};
    }
    case tag_of<Snapshot>(): {
      auto m = read_snapshot(r);
      if (!m) return {std::nullopt, end_of_input()};
      return {ServerMessage(std::move(*m)), {}};
    }
    case tag_of<Farewell>(): {
      auto reason = r.read<uint8_t>();
      if (!reason) return {std::nullopt, end_of_input()};
      // Tested before the text is read, so an unknown reason is reported as such even when the
      // text is cut off. The highest reason, 2, and the number of reasons, 3, go up together.
      if (*reason > 2) return {std::nullopt, invalid_variant(*reason, 3)};
      auto text = r.bytes();
      if (!text) return {std::nullopt, end_of_input()};
      return {ServerMessage(Farewell{Farewell::Reason(*reason), {text->begin(), text->end()}}), {}};
    }
    case tag_of<GameRules>(): {
      auto m = read_game_rules(r);
      if (!m) return {std::nullopt, end_of_input()};
      return {ServerMessage(*m), {}};
    }
    case tag_of<PlayerInfo>(): {
      auto player = r.read<uint8_t>();
      auto event = r.read<uint8_t>();
      if (!event) return {std::nullopt, end_of_input()};
      // `back` stands for the last event; one declared after it would be refused until this bound
      // moves.
      if (*event > uint8_t(PlayerInfo::Event::back))
        return {std::nullopt, invalid_variant(*event, uint32_t(PlayerInfo::Event::back) + 1)};
      auto name = r.bytes();
      if (!name) return {std::nullopt, end_of_input()};
      return {ServerMessage(PlayerInfo{*player, PlayerInfo::Event(*event), {name->begin(), name->end()}}), {}};
    }
    case tag_of<Kill>(): {
      auto killer = r.read<uint8_t>();
      auto victim = r.read<uint8_t>();
      if (!victim) return {std::nullopt, end_of_input()};
      return {ServerMessage(Kill{*killer, *victim}), {}};
    }
    case tag_of<Scores>(): {
      auto m = read_scores(r);
      if (!m) return {std::nullopt, end_of_input()};
      return {ServerMessage(std::move(*m)), {}};
    }
    default: return {std::nullopt, invalid_variant(*tag, variants)};
  }
}

// Every value other than Connect prints as Heartbeat.
std::string to_string(ClientMessage message) { return message == ClientMessage::Connect ? "Connect" : "Heartbeat"; }

std::string to_string(EntityKind) { return "Tank"; }

std::string to_string(const ServerMessage& message) {
  return std::visit(
      [](const auto& m) -> std::string {
        using M = std::decay_t<decltype(m)>;
        // Each alternative needs a line here: a type that matches none would reach the end of the
        // lambda without returning a string.
        if constexpr (std::is_same_v<M, ConnectAck>) return "ConnectAck";
        if constexpr (std::is_same_v<M, SpawnEntity>) return fmt::format("SpawnEntity({})", to_string(m.kind));
        // The token is the join's proof of address: it stays out of every print.
        if constexpr (std::is_same_v<M, Announce>)
          return fmt::format("Announce(v{}, features {:#x})", m.version, m.features);
        if constexpr (std::is_same_v<M, Snapshot>)
          return m.controls.empty() ? fmt::format("Snapshot(tick {}, {} bytes)", m.server_tick, m.state.size())
                                    : fmt::format("Snapshot(tick {}, {} bytes, {} controls)", m.server_tick,
                                                  m.state.size(), m.controls.size());
        if constexpr (std::is_same_v<M, Farewell>)
          return fmt::format("Farewell({})", quoted_text(m.text));  // the server's words
        // The resume key is a secret like the token.
        if constexpr (std::is_same_v<M, GameRules>)
          return fmt::format("GameRules(health {}, damage {})", m.max_health, m.bullet_damage);
        if constexpr (std::is_same_v<M, PlayerInfo>)
          return fmt::format("PlayerInfo({}, {}, {})", m.player, uint8_t(m.event), quoted_text(m.name));
        if constexpr (std::is_same_v<M, Kill>) return fmt::format("Kill({} -> {})", m.killer, m.victim);
        if constexpr (std::is_same_v<M, Scores>) return fmt::format("Scores({} players)", m.scores.size());
      },
      message);
}

// Prints neither token, resume key nor name of a join, for the same reason as above. Version 3
// gives "Join(v3)" without features and "Join(v3, features 0x3)" with the two lowest bits set.
std::string to_string(const ClientPacket& message) {
  if (const auto* m = std::get_if<ClientMessage>(&message)) return to_string(*m);
  if (const auto* join = std::get_if<Join>(&message))
    return join->features == 0 ? fmt::format("Join(v{})", join->version)
                               : fmt::format("Join(v{}, features {:#x})", join->version, join->features);
  if (const auto* compact = std::get_if<CompactInputs>(&message))
    return fmt::format("CompactInputs(tick {}, {} frames)", compact->inputs.newest_tick, compact->inputs.frames.size());
  const auto& in = std::get<Inputs>(message);
  return fmt::format("Inputs(tick {}, {} frames)", in.newest_tick, in.frames.size());
}

}  // namespace zk

fmt::format_context::iterator fmt::formatter<zk::ServerMessage>::format(const zk::ServerMessage& m,
                                                                        fmt::format_context& ctx) const {
  // Formatting goes through the string_view formatter, so width and alignment in a format string
  // apply to the whole text. The temporary string lives until the call returns.
  return fmt::formatter<fmt::string_view>::format(zk::to_string(m), ctx);
}

fmt::format_context::iterator fmt::formatter<zk::ClientMessage>::format(zk::ClientMessage m,
                                                                        fmt::format_context& ctx) const {
  return fmt::formatter<fmt::string_view>::format(zk::to_string(m), ctx);
}
