// The window on real Dear ImGui without a screen: a headless ImGui context (font atlas
// built, no renderer) fed with mouse and keyboard input the way the SDL backend feeds it.
#include "debug_ui_imgui/dear_imgui_debug_ui.h"
#include "debug_ui/games_window.h"
#include "debug_ui/window_fixture.h"
#include "debug_ui_imgui/client_debug_ui.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <map>
#include <string>

namespace zk {
namespace {

// Owns one ImGui context for the length of a test. CreateContext makes the new context current
// when there is none, and the GetIO call after it relies on that, so keep one of these alive at a
// time.
class HeadlessImGui {
 public:
  HeadlessImGui() : context_(ImGui::CreateContext()) {
    ImGuiIO& io = ImGui::GetIO();
    // A null name stops ImGui from reading and writing its settings file, so window positions from
    // one run cannot shift the next.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1024, 768);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Asking for the pixels builds the font atlas, which NewFrame needs when no renderer backend
    // does it. The pixels themselves are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  ~HeadlessImGui() { ImGui::DestroyContext(context_); }
  HeadlessImGui(const HeadlessImGui&) = delete;
  HeadlessImGui& operator=(const HeadlessImGui&) = delete;

 private:
  ImGuiContext* context_;
};

// Passes every widget to DearImGuiDebugUi and notes where ImGui placed it.
class RectRecorder final : public DebugUi {
 public:
  bool begin_window(std::string_view title) override { return real.begin_window(title); }
  void end_window() override { real.end_window(); }
  void label(std::string_view text) override {
    real.label(text);
    note(text);
  }
  bool button(std::string_view text) override {
    // The rectangle must be noted right after the real call, because ImGui reports the bounds of
    // the last item submitted. The result is kept aside until then.
    bool clicked = real.button(text);
    note(text);
    return clicked;
  }
  bool text_field(std::string_view id, std::string& text) override {
    bool changed = real.text_field(id, text);
    note(id);
    return changed;
  }

  DearImGuiDebugUi real;
  // Entries are overwritten but not removed, so finding a key means the widget was drawn at some
  // point, not that the latest frame drew it.
  std::map<std::string, ImRect, std::less<>> rects;

 private:
  void note(std::string_view key) {
    rects[std::string(key)] = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  }
};

class ImGuiConnectionWindow : public ::testing::Test {
 protected:
  // The fixture's draw system reads this pointer on each frame, so changing it after construction
  // is enough to redirect the window.
  ImGuiConnectionWindow() { w.drawer = &recorder; }

  void frame() {
    ImGui::NewFrame();
    w.frame();
    ImGui::Render();
  }
  // Press and release the left button over a widget drawn last frame, as a user does.
  void click(const std::string& key) {
    ASSERT_TRUE(recorder.rects.contains(key)) << key;
    ImGuiIO& io = ImGui::GetIO();
    // The mouse gets a frame of its own to hover before the press, and the button fires on the
    // release, hence three frames.
    io.MousePos = recorder.rects[key].GetCenter();
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
  }

  // Declared first so that the context is created before the members that draw with it and
  // destroyed after them.
  HeadlessImGui imgui;
  testing::WindowFixture w;
  RectRecorder recorder;
};

TEST_F(ImGuiConnectionWindow, OpensTheTitledWindow) {
  frame();
  ImGuiWindow* window = ImGui::FindWindowByName("Connection State");
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->Collapsed);
  EXPECT_TRUE(recorder.rects.contains("Connect"));
}

TEST_F(ImGuiConnectionWindow, AMouseClickOnConnectStartsTheAttempt) {
  frame();
  frame();  // a new window is laid out before it takes input
  click("Connect");
  EXPECT_EQ(w.connected().connect_address(), SocketAddress::parse("127.0.0.1:33333"));
  EXPECT_EQ(w.sent.size(), 1u);
  EXPECT_TRUE(recorder.rects.contains("Cancel"));
}

TEST_F(ImGuiConnectionWindow, TypedCharactersLandInTheAddressBeyondItsFirstCapacity) {
  w.state.address.clear();
  // Dropping the spare capacity makes the 47 characters typed below outgrow the string's buffer,
  // so the field has to enlarge it while editing.
  w.state.address.shrink_to_fit();
  frame();
  frame();
  // The click gives the field keyboard focus; without it the queued characters would go nowhere.
  click("server_address");
  const std::string typed = "[0000:0000:0000:0000:0000:0000:0000:0001]:33333";
  for (char c : typed) ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(c));
  frame();
  EXPECT_EQ(w.state.address, typed);
  EXPECT_TRUE(recorder.rects.contains("Connect"));
}

TEST_F(ImGuiConnectionWindow, OutsideTextIsShownVerbatimNotAsAFormat) {
  const std::string version = "%s%s%n%d";
  w.reports.send(LatestVersion{version});
  frame();
  const std::string shown = "Latest game version: \"" + version + "\"";
  ASSERT_TRUE(recorder.rects.contains(shown));
  // Equal width with the plain measured text shows that no placeholder was expanded when the label
  // was drawn.
  EXPECT_FLOAT_EQ(recorder.rects[shown].GetWidth(), ImGui::CalcTextSize(shown.c_str()).x);
}

TEST(ClientDebugUi, IsASystemThatDrawsTheWindowEveryFrame) {
  HeadlessImGui imgui;
  testing::WindowFixture w;  // the resources; its scripted window draws no ImGui
  w.application().add_system(Stage::update, "client_debug_ui_imgui", ClientDebugUi{});
  EXPECT_EQ(ClientDebugUi{}.state.address, "127.0.0.1:33333");
  for (int i = 0; i < 2; ++i) {
    ImGui::NewFrame();
    w.frame();
    ImGui::Render();
    const ImGuiWindow* window = ImGui::FindWindowByName("Connection State");
    ASSERT_NE(window, nullptr);
    // ImGui keeps a window it has seen once, so finding it again proves little. Active tells that
    // this frame submitted it.
    EXPECT_TRUE(window->Active) << "frame " << i;
  }
}

// The games window sits at the bottom-left corner, clear of the "Connection
// State" window that ImGui places at the top left, at any display size.
TEST(ImGuiGamesWindow, SitsAtTheBottomLeftCorner) {
  HeadlessImGui imgui;
  DearImGuiDebugUi ui;
  GamesWindowState games;
  games.options.ports = {9};  // never searched: nothing is clicked
  NetworkDebugUiState connection;
  for (const ImVec2 display : {ImVec2(1024, 768), ImVec2(1280, 720)}) {
    ImGui::GetIO().DisplaySize = display;
    for (int i = 0; i < 3; ++i) {  // auto-resizing windows settle on their size in a frame or two
      ImGui::NewFrame();
      draw_games_window(ui, games, connection, GameFinder::Clock::now());
      ImGui::Render();
    }
    const ImGuiWindow* w = ImGui::FindWindowByName(games_window_title);
    ASSERT_NE(w, nullptr);
    EXPECT_NEAR(w->Pos.x, 10.0f, 1.0f);
    EXPECT_NEAR(w->Pos.y + w->Size.y, display.y - 10.0f, 1.0f);
    EXPECT_GT(w->Pos.y, 420.0f) << "the games window reaches into the Connection State window's rows";
  }
}

}  // namespace
}  // namespace zk
