// The "Games on this network" window: one button asks the local networks which
// games run there (discovery/game_finder.h); each game that answers is listed
// with its players and ping, and its "Use" button fills the "Connection State"
// window's address field.
//
//   GamesWindowState games;                 // kept between frames
//   draw_games_window(ui, games, connection_state, Clock::now());
//
// The search runs without a thread: each frame takes the answers waiting. The
// window sits at the bottom left, clear of the other windows.
#pragma once

#include "debug_ui/connection_window.h"
#include "debug_ui/debug_ui.h"
#include "discovery/game_finder.h"

#include <memory>
#include <string>

namespace zk {

inline constexpr const char* games_window_title = "Games on this network";
inline constexpr const char* find_games_button = "Find games on this network";
inline constexpr const char* searching_label = "Searching...";
inline constexpr const char* no_games_label = "No games answered";

struct GamesWindowState {
  FinderOptions options;  // where a search asks (the default port, every local network)
  // Made at the first click; shared, since the app copies its systems as it builds.
  std::shared_ptr<GameFinder> finder;
  std::string error;
};

// "North arena: 3/64 players, 2 ms" (the name escaped: it came from the network).
std::string found_game_text(const FoundGame& game);
// The button that puts the game's address into the address field.
std::string use_game_button(const FoundGame& game);

void draw_games_window(DebugUi& ui, GamesWindowState& state, NetworkDebugUiState& connection,
                       GameFinder::Clock::time_point now);

}  // namespace zk
