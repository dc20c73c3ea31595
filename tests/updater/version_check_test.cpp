// The version check against a real HTTPS server: what is reported, and when nothing is.
#include <gtest/gtest.h>

#include "base/log.h"
#include "base/log_capture.h"
#include "support/app/stdout_capture.h"
#include "support/sandbox/sandbox.h"
#include "support/updater/updater_fixture.h"
#include "update_thread/detail/version_check.h"
#include "update_thread/update_thread.h"

namespace zk::test {
namespace {

// Sends one CheckForUpdates, drops the request end, and returns what came back
// before the thread ended.
std::vector<UpdaterClientMessage> check_once(const UpdaterSettings& settings) {
  auto ends = start_update_thread(settings);
  ends.requests.send(UpdaterMessage::check_for_updates);
  ends.requests = Sender<UpdaterMessage>();  // the thread ends after serving the check
  std::vector<UpdaterClientMessage> out;
  // An upper bound for a thread that hangs; the normal way out is the disconnect below.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    // The short wait lets the loop look at the deadline again. A timeout carries no value and
    // simply goes round once more.
    auto r = ends.reports.recv_timeout(std::chrono::milliseconds(200));
    if (r.status == RecvStatus::disconnected) return out;
    if (r) out.push_back(std::move(*r.value));
  }
  // ADD_FAILURE rather than a fatal assertion, because those return without a value and cannot be
  // used in a function that returns a vector.
  ADD_FAILURE() << "update thread did not end";
  return out;
}

// One server answer and the version it must lead to. An empty reported means that no message comes
// at all, not a message with an empty version.
struct VersionCase {
  const char* name;
  int status;
  std::string body;
  std::optional<std::string> reported;
};

// Each row gets a fixture of its own, so the request log starts empty.
class VersionCheck : public UpdaterFixture, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionCheck, ReportsTrimmedTextOfSuccessfulAnswers) {
  const VersionCase& c = GetParam();
  server->set_version({c.status, c.body});
  auto reports = check_once(settings);
  if (!c.reported) {
    // check_once returns after the thread has ended, so an empty list means that no report was
    // sent, not that one is late.
    EXPECT_TRUE(reports.empty()) << describe(reports);
  } else {
    // Fatal, since the next line reads the first element.
    ASSERT_EQ(reports.size(), 1u) << describe(reports);
    EXPECT_EQ(reports[0], UpdaterClientMessage(LatestVersion{*c.reported}));
  }
  // Checked for every row: one request and no other, so a failed answer is not retried and a good
  // one does not start a download.
  EXPECT_EQ(server->request_log(), std::vector<std::string>{"/releases/latest/version"});
}

// Space is trimmed at both ends, Unicode space included, but kept inside: " 1 0 " gives "1 0".
// ServerError has a usable body, so its status alone must refuse it. NotText ends in the digits 10
// but begins with 0xff, a byte that UTF-8 never contains.
INSTANTIATE_TEST_SUITE_P(
    Bodies, VersionCheck,
    ::testing::Values(VersionCase{"SpacesAndNewline", 200, "  10\n", "10"},
                      VersionCase{"UnicodeSpaces", 200, "\u00a0\u3000v2.1-beta\u2029\t", "v2.1-beta"},
                      VersionCase{"InnerSpaceKept", 200, " 1 0 ", "1 0"},
                      VersionCase{"EmptyBody", 200, "", std::nullopt},
                      // White space alone is no version either, not one the window would offer.
                      VersionCase{"OnlyWhiteSpace", 200, " \t\r\n\u3000\n", std::nullopt},
                      VersionCase{"NotFoundPage", 404, "<html>Not Found</html>", std::nullopt},
                      VersionCase{"ServerError", 500, "10", std::nullopt},
                      VersionCase{"NotText", 200, std::string("\xff\xfe\x31\x30", 4), std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

// A failed check shows nothing in the window and prints nothing on standard
// output; it leaves one warning with the reason on the log.
TEST_F(UpdaterFixture, NoServerGivesNoReportAndOneWarning) {
  // Read before the server is destroyed, as the pointer is null after the next line.
  settings.base_url = server->base_url();
  server.reset();  // the port now refuses connections
  log::Capture logged;
  StdoutCapture out;
  const auto reports = check_once(settings);
  EXPECT_EQ(out.finish(), "");
  EXPECT_TRUE(reports.empty()) << describe(reports);
  const auto warnings = logged.texts(log::Level::warn);
  // Exactly one warning, and fatal because its text is read below.
  ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
  EXPECT_EQ(warnings[0].rfind("updater: version check failed: ", 0), 0u) << warnings[0];
  EXPECT_NE(warnings[0].find("onnect"), std::string::npos) << warnings[0];  // curl's "Couldn't connect ..."
  EXPECT_EQ(logged.count(log::Level::error), 0u);
}

// A body size and whether a body that long still counts as an answer.
struct BodyLimitCase {
  const char* name;
  size_t body_bytes;
  bool answered;
};

class VersionBodyLimit : public UpdaterFixture, public ::testing::WithParamInterface<BodyLimitCase> {};

TEST_P(VersionBodyLimit, LongerThanTheLimitIsNoAnswer) {
  const BodyLimitCase& c = GetParam();
  // All digits: valid text with nothing to trim, so the length is the only thing that can refuse
  // it, and the report must equal the body.
  const std::string body(c.body_bytes, '7');
  server->set_version({200, body});
  log::Capture logged;
  const auto reports = check_once(settings);
  if (c.answered) {
    ASSERT_EQ(reports.size(), 1u) << describe(reports);
    EXPECT_EQ(reports[0], UpdaterClientMessage(LatestVersion{body}));
    // An accepted answer leaves no warning, so the warning checked below belongs to the limit.
    EXPECT_EQ(logged.count(log::Level::warn), 0u);
  } else {
    EXPECT_TRUE(reports.empty()) << describe(reports);
    const auto warnings = logged.texts(log::Level::warn);
    ASSERT_EQ(warnings.size(), 1u);
    // The reason must name the limit, so a failure of another kind does not pass for this one.
    EXPECT_NE(warnings[0].find("is longer than 256 bytes"), std::string::npos) << warnings[0];
  }
}

// The limit itself is allowed: 256 bytes pass and 257 do not. The last size, 30u << 20, is
// 31,457,280 bytes, far past the limit.
INSTANTIATE_TEST_SUITE_P(Sizes, VersionBodyLimit,
                         ::testing::Values(BodyLimitCase{"AtTheLimit", 256, true},
                                           BodyLimitCase{"OneBytePast", 257, false},
                                           BodyLimitCase{"ThirtyMegabytes", 30u << 20, false}),
                         [](const auto& p) { return std::string(p.param.name); });

// The impostor works and has a version to offer, but its certificate comes from a CA that the
// settings were not given.
TEST_F(UpdaterFixture, CertificateFromAnotherCaGivesNoReport) {
  KeyAndCert other = make_ca("Someone else's CA");
  HttpsTestServer impostor(other);
  impostor.set_version({200, "666"});
  settings.base_url = impostor.base_url();
  EXPECT_TRUE(check_once(settings).empty());
  // The TLS handshake failed before any request reached the impostor.
  EXPECT_TRUE(impostor.request_log().empty());
}

TEST_F(UpdaterFixture, PlainHttpIsRefused) {
  server->set_version({200, "10"});
  // substr(5) drops "https" and keeps "://" and the rest, so only the scheme changes and the
  // address stays that of the running server.
  settings.base_url = "http" + server->base_url().substr(5);
  // Calls the fetch directly, so the refusal is seen as an error result and not merely as a
  // missing report.
  EXPECT_FALSE(fetch_latest_version(settings).ok());
  EXPECT_TRUE(server->request_log().empty());
}

// Checked on the text alone: a test never resolves a host name, and the
// reserved .invalid domain never resolves anywhere.
TEST(UpdaterSettings, UnconfiguredBuildNamesNoRealServer) {
  UpdaterSettings s = default_updater_settings();
  const std::string suffix = ".invalid";
  // The size is compared first: for a shorter address the subtraction would wrap round and compare
  // would throw.
  if (s.base_url.size() < suffix.size() ||
      s.base_url.compare(s.base_url.size() - suffix.size(), suffix.size(), suffix) != 0)
    GTEST_SKIP() << "built with a real update server: " << s.base_url;
  EXPECT_EQ(s.base_url.rfind("https://", 0), 0u) << s.base_url;
  EXPECT_EQ(s.base_url.find('/', 8), std::string::npos) << s.base_url;
}

TEST(UpdaterSettings, LimitsAreFarBeyondAnyRealBundle) {
  const UpdateLimits l = default_updater_settings().limits;
  // 1 << 30 is 1 GiB and 4 << 30 is 4 GiB; the second does not fit in 32 bits, hence the ull.
  EXPECT_EQ(l.max_archive_bytes, 1ull << 30);
  EXPECT_EQ(l.max_unpacked_bytes, 4ull << 30);
  EXPECT_EQ(l.max_entries, 200'000u);
  EXPECT_EQ(l.max_entry_path_bytes, 4096u);
  EXPECT_EQ(l.max_version_bytes, 256u);
  EXPECT_EQ(l.low_speed_bytes_per_second, 1024);
  EXPECT_EQ(l.low_speed_seconds, 30);
  EXPECT_TRUE(default_updater_settings().atomic_swap);
  EXPECT_FALSE(default_updater_settings().on_step);
}

// The macOS flavour keeps its fixed places whatever system the updater is built on.
TEST(UpdaterSettings, MacosFlavourHasTheFixedValues) {
#ifdef ZARNOK_UPDATE_DEFAULTS_OVERRIDDEN
  // The skip returns from the test, so the fixed values below are compared only in a build that
  // keeps the defaults.
  GTEST_SKIP() << "this build compiles other updater defaults in";
#endif
  UpdaterSettings s = macos_updater_settings();
  EXPECT_EQ(s.bundle_name, "Zarnok.app");
  EXPECT_EQ(archive_folder(s), "Zarnok.app");
  EXPECT_FALSE(s.package_managed);
  EXPECT_EQ(s.install_dir, "/Applications/");
  // The folder already ends in a slash, and joining the name to it must not add another.
  EXPECT_EQ(installed_bundle_path(s), "/Applications/Zarnok.app");
  EXPECT_EQ(s.relaunch_command, "sleep 1; open {}");
  EXPECT_TRUE(s.ca_file.empty());
  EXPECT_EQ(s.base_url.rfind("https://", 0), 0u) << s.base_url;
  // Built from the settings' own base_url, so these two lines check the paths and not the server's
  // name.
  EXPECT_EQ(version_url(s), s.base_url + "/releases/latest/version");
  EXPECT_EQ(archive_url(s), s.base_url + "/releases/latest/macos.tar.gz");
}

}  // namespace
}  // namespace zk::test
