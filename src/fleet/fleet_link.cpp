/*
 * Keeps a remote SDK informed from a thread of its own. The public methods only queue commands;
 * run() folds them into a Wanted record, compares what is wanted with what has been said, and
 * makes at most one HTTP call per pass for the most urgent difference. An item is marked as said
 * once its call is accepted or given up, so an unanswered one is simply chosen again. Wanted and
 * the retry state belong to that thread alone; the one value it hands back is the atomic
 * allocated_.
 */
#include "fleet/fleet_link.h"

#include "fleet/sdk_calls.h"
#include "fleet/sdk_http.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace zk {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds first_backoff{100};
constexpr milliseconds longest_backoff{2000};
constexpr milliseconds allocation_period{1000};
constexpr int refusals_before_giving_up = 3;

// What the server wants the SDK to know, and what it has been told so far.
struct Wanted {
  bool ready = false, ready_said = false;
  bool shutdown = false, shutdown_said = false;
  bool health = false;
  bool capacity_said = false;
  size_t labels_said = 0;
  std::vector<std::string> players;   // in the arena now
  std::vector<std::string> reported;  // in the SDK's list, as far as it said
};

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}
void erase(std::vector<std::string>& v, const std::string& s) { v.erase(std::remove(v.begin(), v.end(), s), v.end()); }

}  // namespace

FleetLink::FleetLink(FleetOptions options) : options_(std::move(options)) {
  auto [tx, rx] = channel<Command>();
  commands_ = std::move(tx);
  // Started last, once options_ and commands_ are set, because run() reads the options from its
  // first line on.
  thread_ = std::thread([this, rx = std::move(rx)] { run(rx); });
}

// With a limit of zero, a shutdown not yet told is logged and dropped; after an earlier finish()
// this does nothing.
FleetLink::~FleetLink() { finish(milliseconds(0)); }

void FleetLink::ready() { commands_.send({Command::Kind::ready, {}, {}}); }
void FleetLink::health() { commands_.send({Command::Kind::health, {}, {}}); }
void FleetLink::player_joined(std::string id) { commands_.send({Command::Kind::joined, std::move(id), {}}); }
void FleetLink::player_left(std::string id) { commands_.send({Command::Kind::left, std::move(id), {}}); }
void FleetLink::shutdown() { commands_.send({Command::Kind::shutdown, {}, {}}); }

void FleetLink::finish(milliseconds limit) {
  if (!thread_.joinable()) return;
  commands_.send({Command::Kind::finish, {}, Clock::now() + limit});
  thread_.join();
}

void FleetLink::run(Receiver<Command> commands) {
  SdkHttp http(options_.port, options_.call_timeout);
  const auto log = [&](const std::string& line) {
    if (options_.log) options_.log(line);
  };
  Wanted w;
  std::optional<Clock::time_point> finish_by;
  Clock::time_point next_try = Clock::now();
  Clock::time_point next_state_check = Clock::now();
  milliseconds backoff = first_backoff;
  bool reached = false, unreachable_said = false;
  int refusals = 0;
  SdkCall refused_call;
  std::vector<std::string> refusals_said;  // "METHOD path" told once until it is taken again

  const auto take = [&](const Command& c) {
    switch (c.kind) {
      case Command::Kind::ready: w.ready = true; break;
      case Command::Kind::health: w.health = true; break;
      case Command::Kind::joined:
        // A repeated join is ignored, and a join and leave taken in together cancel out with
        // nothing sent.
        if (!contains(w.players, c.id)) w.players.push_back(c.id);
        break;
      case Command::Kind::left: erase(w.players, c.id); break;
      case Command::Kind::shutdown: w.shutdown = true; break;
      case Command::Kind::finish: finish_by = c.deadline; break;
    }
  };

  for (;;) {
    // The next call the SDK should get, most urgent first; shutdown last, so
    // that the players list is right when the GameServer goes.
    std::optional<SdkCall> call;
    enum class What { none, ready, capacity, label, add, remove, health, state, shutdown } what = What::none;
    std::string player;
    if (w.ready && !w.ready_said) call = ready_call(), what = What::ready;
    else if (w.ready_said && !w.capacity_said) call = list_capacity_call(options_.capacity), what = What::capacity;
    else if (w.ready_said && w.labels_said < options_.labels.size()) {
      const auto& [k, v] = options_.labels[w.labels_said];
      call = label_call(k, v), what = What::label;
    }
    // Brings the SDK's list to the wanted set one player per pass, removals first so that a
    // leaver's slot is free before a newcomer takes one. With players {A, C} and reported {A, B},
    // B is removed, then C is added.
    if (!call && w.ready_said) {
      for (const auto& p : w.reported)
        if (!contains(w.players, p)) {
          call = remove_player_call(p), what = What::remove, player = p;
          break;
        }
    }
    if (!call && w.ready_said) {
      for (const auto& p : w.players)
        if (!contains(w.reported, p)) {
          call = add_player_call(p), what = What::add, player = p;
          break;
        }
    }
    const auto now = Clock::now();
    if (!call && w.health) call = health_call(), what = What::health;
    if (!call && w.shutdown && !w.shutdown_said) call = shutdown_call(), what = What::shutdown;
    // The state is asked for only when nothing else is to be said. An idle loop wakes every 250
    // ms, which is how a check that has come due gets noticed.
    if (!call && options_.watch_allocation && w.ready_said && !w.shutdown && now >= next_state_check)
      call = gameserver_call(), what = What::state;

    if (finish_by) {
      // At the end only a Shutdown still to be said is worth waiting for: the
      // rest describes an arena that is going anyway.
      if (!w.shutdown || w.shutdown_said) return;
      // Replaces whatever was chosen above; next_try still holds it back, but the wait is cut at
      // finish_by.
      call = shutdown_call(), what = What::shutdown;
      if (now >= *finish_by) {
        log("fleet: gave up telling the SDK POST /shutdown at exit");
        return;
      }
    }

    // Wait for news, for the next try, or a while when there is nothing to do.
    Clock::time_point wake = call ? std::max(now, next_try) : now + milliseconds(250);
    if (call && what == What::state) wake = std::max(wake, next_state_check);
    if (finish_by) wake = std::min(wake, *finish_by);
    if (wake > now) {
      // The cast drops fractions of a millisecond, so one is added: 0.4 ms left would otherwise
      // become a wait of 0 and the loop would spin.
      auto got = commands.recv_timeout(std::chrono::duration_cast<milliseconds>(wake - now) + milliseconds(1));
      if (got.status == RecvStatus::value) {
        take(*got.value);
        while (auto more = commands.try_recv()) take(*more.value);
        continue;
      }
      // The sender went away without a finish command: a deadline of now ends the loop on the next
      // pass.
      if (got.status == RecvStatus::disconnected && !finish_by) finish_by = Clock::now();
      continue;
    }

    Result<HttpReply> reply = http.call(call->method, call->path, call->body);
    if (what == What::health) w.health = false;  // a lost ping is not sent late
    if (what == What::state) next_state_check = Clock::now() + allocation_period;
    // No answer at all: tries are not counted and nothing is marked as said. Successive waits are
    // 100, 200, 400, 800, 1600 and then 2000 ms, until any answer, even a refusal, starts them
    // over.
    if (!reply) {
      if (!unreachable_said && !reached)
        log(fmt::format("fleet: SDK not reachable yet ({}), trying again", reply.error().message));
      unreachable_said = true;
      next_try = Clock::now() + backoff;
      backoff = std::min(backoff * 2, longest_backoff);
      continue;
    }
    backoff = first_backoff;
    if (!reached) {
      reached = true;
      log(fmt::format("fleet: SDK reachable on localhost:{}", options_.port));
    }
    bool done = reply->ok();
    const std::string which = call->method + " " + call->path;
    if (done) erase(refusals_said, which);
    if (!done) {
      // Counts refusals of the same method, path and body; a different refused call starts again
      // at 1. The third refusal reaches the limit and the call is given up.
      refusals = *call == refused_call ? refusals + 1 : 1;
      refused_call = *call;
      // Once per kind of call: a gateway that refuses every ping must not fill the log.
      if (!contains(refusals_said, which)) {
        refusals_said.push_back(which);
        log(fmt::format("fleet: {} answered {}", which, reply->status));
      }
      if (refusals >= refusals_before_giving_up || what == What::health || what == What::state) {
        if (what != What::health && what != What::state)
          log(fmt::format("fleet: giving up {} {} after {} refusals", call->method, call->path, refusals));
        done = true;
      } else {
        next_try = Clock::now() + backoff;
        backoff = std::min(backoff * 2, longest_backoff);
        continue;
      }
    }
    // A call given up counts as said too, or it would hold back everything after it. A refused add
    // still enters reported, so the player's leaving is sent as a removal later.
    switch (what) {
      case What::ready: w.ready_said = true; break;
      case What::capacity: w.capacity_said = true; break;
      case What::label: ++w.labels_said; break;
      case What::add: w.reported.push_back(player); break;
      case What::remove: erase(w.reported, player); break;
      case What::shutdown: w.shutdown_said = true; break;
      case What::state:
        // A refused check keeps the last value, while an accepted answer with no readable state
        // compares unequal and stores false.
        if (reply->ok()) allocated_.store(gameserver_state(reply->body) == "Allocated", std::memory_order_relaxed);
        break;
      case What::health:
      case What::none: break;
    }
  }
}

}  // namespace zk
