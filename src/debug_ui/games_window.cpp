/*
 * Draws one frame of the search for games: a click starts the finder, and later frames poll it and
 * list what it has found so far. Choosing a game only fills in the connection window's address;
 * connecting remains a separate click there.
 */
#include "debug_ui/games_window.h"

#include "base/escape.h"

#include <fmt/format.h>

namespace zk {

std::string found_game_text(const FoundGame& game) {
  return fmt::format("{}: {}/{} players, {} ms", escape_text(game.info.name), game.info.players, game.info.capacity,
                     game.ping.count());
}

// Our own text only: a name from the network never becomes a button's label
// (the toolkit reads "##" in labels as an id).
std::string use_game_button(const FoundGame& game) { return fmt::format("Use {}", game.address.to_string()); }

void draw_games_window(DebugUi& ui, GamesWindowState& state, NetworkDebugUiState& connection,
                       GameFinder::Clock::time_point now) {
  // Polled outside the window's block, so a search goes on while the window is collapsed.
  if (state.finder) state.finder->poll(now);
  ui.place_next_window_bottom_left();
  if (ui.begin_window(games_window_title)) {
    if (ui.button(find_games_button)) {
      // Made on the first click and then reused. If making it fails, the pointer stays null and
      // the next click tries again.
      if (!state.finder) {
        Result<GameFinder> made = GameFinder::make(state.options);
        if (made) state.finder = std::make_shared<GameFinder>(std::move(made).value());
        else state.error = made.error().message;
      }
      if (state.finder) state.finder->start(now);
    }
    if (!state.error.empty()) ui.label(state.error);
    if (state.finder) {
      if (state.finder->searching(now)) ui.label(searching_label);
      for (const FoundGame& game : state.finder->games()) {
        ui.label(found_game_text(game));
        if (ui.button(use_game_button(game))) connection.address = game.address.to_string();
      }
      // Needs `started` too, or a window that has not searched yet would claim there are no games.
      if (state.finder->started() && !state.finder->searching(now) && state.finder->games().empty())
        ui.label(no_games_label);
    }
  }
  ui.end_window();
}

}  // namespace zk
