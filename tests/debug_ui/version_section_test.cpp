// The version half of the "Connection State" window, fed through the updater's real
// channels and listening system: the update-state table, the quoted version texts and
// the two updater buttons.
#include "debug_ui/window_fixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zk {
namespace {

using testing::WindowFixture;
using Rows = std::vector<ScriptedUi::Row>;

struct VersionCase {
  const char* name;
  // Empty means no version report is sent, in which case the window shows "?".
  std::optional<const char*> latest;
  UpdateState state;
  std::optional<ScriptedUi::Row> last_row;  // below "Fetch Latest Version", if any
};

class VersionSection : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionSection, LastRowFollowsUpdateState) {
  const VersionCase& c = GetParam();
  WindowFixture w;
  // Reports sent before the frame show up in that same frame, because the listening system runs
  // ahead of the drawing one.
  if (c.latest) w.reports.send(LatestVersion{*c.latest});
  w.reports.send(StateChanged{c.state});
  w.frame();

  Rows expected = {label_row("Current game version: \"9\""),
                   label_row(std::string("Latest game version: \"") + c.latest.value_or("?") + "\""),
                   button_row("Fetch Latest Version")};
  // The three rows above are the same in each state. What varies is whether one more row stands
  // between them and the window's end.
  if (c.last_row) expected.push_back(*c.last_row);
  expected.push_back(window_end_row());
  EXPECT_EQ(w.version_rows(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    States, VersionSection,
    ::testing::Values(
        VersionCase{"idle_unknown", {}, UpdateState::idle(), {}},
        VersionCase{"idle_same", "9", UpdateState::idle(), {}},
        VersionCase{"idle_older", "8", UpdateState::idle(), button_row("Update now!")},
        // Text comparison only: "10" is not "9", and neither is "09".
        VersionCase{"idle_newer", "10", UpdateState::idle(), button_row("Update now!")},
        VersionCase{"idle_leading_zero", "09", UpdateState::idle(), button_row("Update now!")},
        VersionCase{"downloading_half", "10", UpdateState::downloading(0.5f), label_row("Downloading: 50.0%")},
        VersionCase{"downloading_start", "10", UpdateState::downloading(0.0f), label_row("Downloading: 0.0%")},
        VersionCase{"downloading_done", "10", UpdateState::downloading(1.0f), label_row("Downloading: 100.0%")},
        VersionCase{"downloading_rounds", "10", UpdateState::downloading(0.12345f), label_row("Downloading: 12.3%")},
        VersionCase{"downloading_unknown_latest", {}, UpdateState::downloading(0.25f), label_row("Downloading: 25.0%")},
        VersionCase{"installing", "10", UpdateState::installing(), label_row("Installing")},
        VersionCase{"installing_same", "9", UpdateState::installing(), label_row("Installing")}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST(VersionSection, LatestVersionIsShownInQuotedForm) {
  WindowFixture w;
  // The literal holds five characters: 1, a quote, 0, a backslash and a newline. Quoting turns
  // each of the last two and the quote into a two-character escape.
  w.reports.send(LatestVersion{"1\"0\\\n"});
  w.frame();
  EXPECT_EQ(w.version_rows().at(1), label_row("Latest game version: \"1\\\"0\\\\\\n\""));
}

TEST(VersionSection, TheLatestReportWins) {
  WindowFixture w;
  w.reports.send(LatestVersion{"8"});
  w.frame();
  // Index 3 is the place after the two version labels and the fetch button. It holds the update
  // button when there is one, else the end row.
  EXPECT_EQ(w.version_rows().at(3), button_row("Update now!"));
  w.reports.send(LatestVersion{"9"});
  w.frame();
  EXPECT_EQ(w.version_rows().at(3), window_end_row());
}

// Clicking each updater button queues exactly its request, and nothing else.
struct ButtonCase {
  const char* name;
  const char* latest;
  UpdateState state;
  const char* button;
  // An empty list means the button must not be on screen at all in this state.
  std::vector<UpdaterMessage> expected;
};

class UpdaterButtons : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(UpdaterButtons, ClickQueuesTheRequest) {
  const ButtonCase& c = GetParam();
  WindowFixture w;
  // The reports go in and are drawn once before the click, so the button is judged on a state the
  // window has already shown.
  w.reports.send(LatestVersion{c.latest});
  w.reports.send(StateChanged{c.state});
  w.frame();
  EXPECT_TRUE(w.take_requests().empty());  // drawing alone asks for nothing

  w.ui.click(c.button);
  w.frame();
  // The earlier call drained the queue, so what is left here was caused by the click alone.
  EXPECT_EQ(w.take_requests(), c.expected);
  if (c.expected.empty()) {
    // An empty queue could also come from a button that is drawn but does nothing. The missed
    // click shows that it was not there.
    EXPECT_EQ(w.ui.missed_clicks(), std::vector<std::string>{c.button});
  }
  // The updater is reached through its channel, so these buttons must write no network packet.
  EXPECT_TRUE(w.sent.empty());
}

// The last two cases differ in their reason for hiding the button: equal versions in one, an
// install already running in the other.
INSTANTIATE_TEST_SUITE_P(
    Buttons, UpdaterButtons,
    ::testing::Values(
        ButtonCase{"fetch", "9", UpdateState::idle(), "Fetch Latest Version", {UpdaterMessage::check_for_updates}},
        // A download does not lock the window: a check can be queued meanwhile.
        ButtonCase{"fetch_while_downloading",
                   "10",
                   UpdateState::downloading(0.3f),
                   "Fetch Latest Version",
                   {UpdaterMessage::check_for_updates}},
        ButtonCase{"update_older", "8", UpdateState::idle(), "Update now!", {UpdaterMessage::update}},
        ButtonCase{"update_newer", "10", UpdateState::idle(), "Update now!", {UpdaterMessage::update}},
        ButtonCase{"no_update_when_current", "9", UpdateState::idle(), "Update now!", {}},
        ButtonCase{"no_update_while_installing", "10", UpdateState::installing(), "Update now!", {}}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST(UpdaterButtons, AnEndedUpdateThreadIsIgnored) {
  WindowFixture w;
  w.take_requests();
  w.reports.send(LatestVersion{"10"});
  // Replacing the sender drops the old one, but the report queued before that is still delivered,
  // which is why version 10 is shown at the end.
  w.reports = Sender<UpdaterClientMessage>{};  // the thread's report end goes away
  w.frame();
  w.ui.click("Update now!");
  w.ui.click("Fetch Latest Version");
  w.frame();
  // Losing the report channel does not remove the buttons: both clicks still find their target.
  EXPECT_TRUE(w.ui.missed_clicks().empty());
  EXPECT_EQ(w.version_rows().at(1), label_row("Latest game version: \"10\""));
}

// A copy the package manager installed: wherever "Update now!" would be offered,
// one line says where updates come from instead, and no click can start one.
struct ManagedCase {
  const char* name;
  std::optional<const char*> latest;
  UpdateState state;
  std::optional<ScriptedUi::Row> last_row;
};

class PackageManaged : public ::testing::TestWithParam<ManagedCase> {};

TEST_P(PackageManaged, NeverOffersUpdateNow) {
  const ManagedCase& c = GetParam();
  WindowFixture w;
  // Set before the first frame, so no frame is drawn in which the update button could be offered.
  w.application().world().resource<UpdateResource>().set_updates_from_package_manager(true);
  if (c.latest) w.reports.send(LatestVersion{*c.latest});
  w.reports.send(StateChanged{c.state});
  w.frame();
  // The click comes after a frame that has already taken in the reports, so it is tried against
  // the settled window.
  w.ui.click("Update now!");
  w.frame();

  Rows expected = {label_row("Current game version: \"9\""),
                   label_row(std::string("Latest game version: \"") + c.latest.value_or("?") + "\""),
                   button_row("Fetch Latest Version")};
  if (c.last_row) expected.push_back(*c.last_row);
  expected.push_back(window_end_row());
  EXPECT_EQ(w.version_rows(), expected);
  // This is the actual proof that no button was drawn, as the rows are compared for the last frame
  // and the click was aimed at that same frame.
  EXPECT_EQ(w.ui.missed_clicks(), std::vector<std::string>{"Update now!"});
  EXPECT_TRUE(w.take_requests().empty());
}

// The line appears under the same condition as the button it replaces, a known version that
// differs, so "8" brings it just as "10" does.
INSTANTIATE_TEST_SUITE_P(
    States, PackageManaged,
    ::testing::Values(ManagedCase{"newer", "10", UpdateState::idle(), label_row(package_manager_updates)},
                      ManagedCase{"older", "8", UpdateState::idle(), label_row(package_manager_updates)},
                      // Nothing to say while the running version is the latest, or none is known.
                      ManagedCase{"same", "9", UpdateState::idle(), {}},
                      ManagedCase{"unknown", {}, UpdateState::idle(), {}}),
    [](const auto& tp) { return std::string(tp.param.name); });

// The window compares the latest version with the one it is told it runs.
TEST(VersionSection, ComparesWithTheRunningVersion) {
  WindowFixture w;
  // Overrides the default of "9", so a latest version of "10" now counts as current and brings no
  // button.
  w.state.running_version = "10";
  w.reports.send(LatestVersion{"10"});
  w.frame();
  EXPECT_EQ(w.version_rows(), (Rows{label_row("Current game version: \"10\""), label_row("Latest game version: \"10\""),
                                    button_row("Fetch Latest Version"), window_end_row()}));
  // The test is for difference, not for being newer: 9 is offered although 10 is running.
  w.reports.send(LatestVersion{"9"});
  w.frame();
  EXPECT_EQ(w.version_rows().at(3), button_row("Update now!"));
}

}  // namespace
}  // namespace zk
