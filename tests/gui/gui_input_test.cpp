// What the GUI takes from the input: key taps and clicks reach it however slow
// the frames, in order, clicks where they happened; mouse presses are its own
// where the windows of its last frame lie.
#include "gui/detail/key_trickle.h"
#include "gui/detail/mouse_areas.h"
#include "gui/detail/mouse_trickle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

namespace zk {
namespace {

// Drives the GUI's input code with hand-made SDL events, one simulated frame at a time, and checks
// what each frame gets. The key and the click tests are tables: each case lists the events every
// frame's pump brings, and a loop pushes them into a fresh trickle, then runs more frames than
// there are pumps so that held-back events can drain. Key events are compared as text; clicks are
// counted by a real ImGui button. The fixture supplies an ImGui context, which the mouse tests
// need because both areas and clicks depend on what earlier frames laid out.
SDL_Event key(Uint32 type, SDL_Scancode code, bool repeat = false) {
  SDL_Event e{};
  e.type = type;
  e.key.keysym.scancode = code;
  e.key.repeat = repeat ? 1 : 0;
  return e;
}
SDL_Event down(SDL_Scancode code) { return key(SDL_KEYDOWN, code); }
SDL_Event up(SDL_Scancode code) { return key(SDL_KEYUP, code); }
// Takes one single-byte character; the zeroed event leaves the NUL behind it that lets `describe`
// read the text as a C string.
SDL_Event text(char c) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.text[0] = c;
  return e;
}

// Text is told apart first because the event is a union: only key events carry a scancode to name.
std::string describe(const SDL_Event& e) {
  if (e.type == SDL_TEXTINPUT) return std::string("'") + e.text.text + "'";
  std::string name = SDL_GetScancodeName(e.key.keysym.scancode);
  if (e.type == SDL_KEYUP) return name + " up";
  return name + (e.key.repeat ? " repeat" : " down");
}

TEST(KeyTrickle, EachPressIsSeenForAFrameBeforeItsReleaseAndTheOrderHolds) {
  struct Case {
    const char* name;
    std::vector<std::vector<SDL_Event>> pumps;  // what each frame's pump brings
    // Its length is also the number of frames run, so it must be at least as long as `pumps`, or
    // the last pumps would never be pushed.
    std::vector<std::string> seen;              // what the GUI gets before each frame
  } cases[] = {
      {"a tap within one frame", {{down(SDL_SCANCODE_A), up(SDL_SCANCODE_A)}}, {"A down", "A up"}},
      {"Ctrl+A and typing, all in one frame",
       {{down(SDL_SCANCODE_LCTRL), down(SDL_SCANCODE_A), up(SDL_SCANCODE_A), up(SDL_SCANCODE_LCTRL),
         down(SDL_SCANCODE_1), text('1'), up(SDL_SCANCODE_1)}},
       {"Left Ctrl down, A down", "A up, Left Ctrl up, 1 down, '1'", "1 up"}},
      {"a double tap within one frame",
       {{down(SDL_SCANCODE_A), up(SDL_SCANCODE_A), down(SDL_SCANCODE_A), up(SDL_SCANCODE_A)}},
       {"A down", "A up", "A down", "A up"}},
      {"two taps of one key, one a frame, and what follows behind them",
       {{down(SDL_SCANCODE_BACKSPACE), up(SDL_SCANCODE_BACKSPACE), down(SDL_SCANCODE_BACKSPACE),
         up(SDL_SCANCODE_BACKSPACE), down(SDL_SCANCODE_1), text('1')}},
       {"Backspace down", "Backspace up", "Backspace down", "Backspace up, 1 down, '1'"}},
      {"a key held from an earlier frame goes up at once",
       {{down(SDL_SCANCODE_A)},
        {key(SDL_KEYDOWN, SDL_SCANCODE_A, true), up(SDL_SCANCODE_A), down(SDL_SCANCODE_B), up(SDL_SCANCODE_B)}},
       {"A down", "A repeat, A up, B down", "B up"}},
      // The modifiers are read once a frame: a key pressed this frame is seen
      // with the modifiers it was pressed with.
      {"Ctrl+A with Ctrl released first, as xdotool sends it, all in one frame",
       {{down(SDL_SCANCODE_LCTRL), down(SDL_SCANCODE_A), up(SDL_SCANCODE_LCTRL), up(SDL_SCANCODE_A)}},
       {"Left Ctrl down, A down", "Left Ctrl up, A up"}},
      {"the same with Ctrl down a frame earlier",
       {{down(SDL_SCANCODE_LCTRL)}, {down(SDL_SCANCODE_A), up(SDL_SCANCODE_LCTRL), up(SDL_SCANCODE_A)}},
       {"Left Ctrl down", "A down", "Left Ctrl up, A up"}},
      {"a modifier pressed after a key in one frame is not that key's modifier",
       {{down(SDL_SCANCODE_A), down(SDL_SCANCODE_LSHIFT), up(SDL_SCANCODE_A), up(SDL_SCANCODE_LSHIFT)}},
       {"A down", "Left Shift down, A up", "Left Shift up"}},
      {"Shift+; then more typing: the release waits, what follows behind it",
       {{down(SDL_SCANCODE_LSHIFT), down(SDL_SCANCODE_SEMICOLON), text(':'), up(SDL_SCANCODE_LSHIFT),
         down(SDL_SCANCODE_1), text('1')}},
       {"Left Shift down, ; down, ':'", "Left Shift up, 1 down, '1'"}},
      {"what a later pump brings waits behind a held-back release",
       {{down(SDL_SCANCODE_A), up(SDL_SCANCODE_A)}, {text('x')}},
       {"A down", "A up, 'x'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    std::string frame;
    // Joins all events of one frame into a single string, so the expected values pin both the
    // order and the frame in which each event arrived.
    KeyTrickle trickle([&frame](const SDL_Event& e) { frame += (frame.empty() ? "" : ", ") + describe(e); });
    for (size_t i = 0; i < c.seen.size(); ++i) {
      if (i < c.pumps.size())
        for (const SDL_Event& e : c.pumps[i]) trickle.push(e);
      // For the tap, the first round yields "A down" and holds the release; the second has no pump
      // left, and its flush yields "A up".
      trickle.flush();  // the GUI's frame begins
      trickle.frame_seen();
      // Takes the frame's text and empties it for the next one; a frame that got nothing would be
      // recorded as an empty string.
      got.push_back(std::exchange(frame, ""));
    }
    EXPECT_EQ(got, c.seen);
    // An event still held here would mean that the case needs more frames than it lists.
    EXPECT_EQ(trickle.waiting(), 0u);
  }
}

// A real ImGui context without a window: frames of a fixed size, the default font.
class GuiAreas : public ::testing::Test {
 protected:
  void SetUp() override {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Without an ini file no window layout is read from or written to disk, so runs can't
    // influence each other.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 720);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Called for its side effect: it builds the font atlas, which must exist before the first
    // NewFrame. The pixels belong to the atlas and are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  void TearDown() override { ImGui::DestroyContext(); }
  static void window(const char* name, ImVec2 at, ImVec2 size, ImGuiWindowFlags flags) {
    // Position and size apply to the next Begin, so they must be set before it, in every frame.
    ImGui::SetNextWindowPos(at);
    ImGui::SetNextWindowSize(size);
    ImGui::Begin(name, nullptr, flags | ImGuiWindowFlags_NoSavedSettings);
    ImGui::Text("%s", name);
    ImGui::End();
  }
};

TEST_F(GuiAreas, TheWindowsTheLastFrameDrewThatTakeTheMouse) {
  auto draw = [](bool with_gone) {
    window("fixed", {60, 60}, {240, 140}, ImGuiWindowFlags_NoResize);
    window("resizable", {400, 300}, {200, 100}, 0);
    window("no inputs", {700, 50}, {100, 40}, ImGuiWindowFlags_NoInputs);
    if (with_gone) window("gone", {900, 400}, {100, 100}, ImGuiWindowFlags_NoResize);
  };
  // Left, top, right, bottom. The fixed window ends at 60 + 240 = 300 and 60 + 140 = 200. The
  // resizable one reaches 4 pixels further on each side, 400 - 4 = 396 to 600 + 4 = 604, where its
  // border can still be grabbed. The window without inputs is expected in no list.
  const GuiArea fixed{60, 60, 300, 200}, resizable{396, 296, 604, 404}, gone{900, 400, 1000, 500};

  ImGui::NewFrame();
  EXPECT_THAT(gui_mouse_areas(), ::testing::IsEmpty()) << "nothing was drawn yet";
  draw(true);
  ImGui::Render();

  ImGui::NewFrame();
  // Read before this frame draws anything, so the answer describes the frame before; "gone"
  // therefore drops out only in the third frame.
  EXPECT_THAT(gui_mouse_areas(), ::testing::UnorderedElementsAre(fixed, resizable, gone));
  draw(false);
  ImGui::Render();

  ImGui::NewFrame();
  EXPECT_THAT(gui_mouse_areas(), ::testing::UnorderedElementsAre(fixed, resizable)) << "a window not drawn is gone";
  ImGui::Render();
}

// Fills both `type` and `state`, since the click test below reads the state itself to track the
// buttons.
SDL_MouseButtonEvent mouse(Uint8 button, bool down, ImVec2 at) {
  SDL_MouseButtonEvent e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button = button;
  e.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.x = int(at.x);
  e.y = int(at.y);
  return e;
}

// Frames as the client runs them: before each, the backend reads the pointer
// where it is by then (far from the button) and the buttons as they are now,
// then the trickle hands over what waits. Counts the clicks the button took.
TEST_F(GuiAreas, AClickIsTakenWhereItHappenedHoweverLateTheFrame) {
  // Within the display but clear of the window, so a click placed at the pointer's current
  // position would miss the button.
  const ImVec2 away{1200, 700};
  auto inside = [](ImVec2 corner) { return ImVec2(corner.x + 4, corner.y + 4); };
  // Written by each frame from the real layout. The case table copies them into its events, so
  // frames must have run before it is built.
  ImVec2 on{}, off{};
  auto frame = [&](MouseTrickle& clicks, const std::array<bool, 3>& now) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = away;
    const MouseTrickle::Frame f = clicks.next(now);
    for (int b = 0; b < MouseTrickle::buttons; ++b) io.MouseDown[b] = f.down[size_t(b)];
    // Overrides the backend's pointer only when the trickle gives a position; otherwise the frame
    // keeps the far one.
    if (f.at) io.MousePos = ImVec2(f.at->x, f.at->y);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({60, 60});
    ImGui::Begin("buttons", nullptr, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize);
    const bool pressed = ImGui::Button("Update now!");
    // Refers to the item submitted last, so it has to follow the button directly, before the text
    // is added.
    on = inside(ImGui::GetItemRectMin());
    ImGui::Text("below the button");
    off = inside(ImGui::GetItemRectMin());
    ImGui::End();
    ImGui::Render();
    return pressed;
  };
  {
    MouseTrickle idle;
    frame(idle, {});  // an auto-sized window is measured, then laid out
    frame(idle, {});
  }
  struct Case {
    const char* name;
    std::vector<std::vector<SDL_MouseButtonEvent>> pumps;  // what each frame's pump brings
    int clicks;
  } cases[] = {
      {"a click within one frame", {{mouse(SDL_BUTTON_LEFT, true, on), mouse(SDL_BUTTON_LEFT, false, on)}}, 1},
      {"a press in one frame, its release in the next",
       {{mouse(SDL_BUTTON_LEFT, true, on)}, {mouse(SDL_BUTTON_LEFT, false, on)}},
       1},
      {"two clicks within one frame",
       {{mouse(SDL_BUTTON_LEFT, true, on), mouse(SDL_BUTTON_LEFT, false, on), mouse(SDL_BUTTON_LEFT, true, on),
         mouse(SDL_BUTTON_LEFT, false, on)}},
       2},
      {"a press dragged off the button before its release",
       {{mouse(SDL_BUTTON_LEFT, true, on), mouse(SDL_BUTTON_LEFT, false, off)}},
       0},
      {"a right click", {{mouse(SDL_BUTTON_RIGHT, true, on), mouse(SDL_BUTTON_RIGHT, false, on)}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MouseTrickle clicks;
    std::array<bool, 3> now{};
    int taken = 0;
    // ImGui sees one button state per frame, so two clicks need at least four frames: down, up,
    // down, up. One pump plus 4 gives five.
    for (size_t i = 0; i < c.pumps.size() + 4; ++i) {
      if (i < c.pumps.size())
        for (const SDL_MouseButtonEvent& e : c.pumps[i]) {
          clicks.push(e);
          // Indexed in ImGui's order: left 0, right 1, anything else 2. After a press and release
          // in one pump the entry is false again, so the click survives only in the pushed events.
          now[e.button == SDL_BUTTON_LEFT ? 0 : e.button == SDL_BUTTON_RIGHT ? 1 : 2] = e.state == SDL_PRESSED;
        }
      taken += frame(clicks, now) ? 1 : 0;
    }
    EXPECT_EQ(taken, c.clicks);
    EXPECT_EQ(clicks.waiting(), 0u);
  }
}

}  // namespace
}  // namespace zk
