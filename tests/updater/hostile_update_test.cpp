// Updates that must fail: each prints exactly one error line, sends no Idle,
// leaves the old bundle byte-identical, writes nothing outside the install
// and work directories and leaves no work directory behind.
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <functional>

#include "base/log.h"
#include "base/log_capture.h"
#include "support/app/stdout_capture.h"
#include "support/archive/tar_gz_builder.h"
#include "support/updater/updater_fixture.h"

namespace zk::test {
namespace {

namespace fs = std::filesystem;

// One row of the table below: how to set up a failing update and what its error line must contain.
struct HostileCase {
  // Becomes the last part of the test's name, so it must be unique and use only letters, digits
  // and underscores.
  const char* name;
  // Sets the archive the server sends (and may change the settings).
  std::function<void(UpdaterFixture& f, HttpsTestServer& server, UpdaterSettings& settings)> arrange;
  const char* error_part;  // expected inside the error text; "" for a library's own wording
};

// Adds a well-formed start of a bundle, so a case fails for the entry it adds and not for a
// missing Zarnok.app. It returns the same builder, so further entries can be chained on.
TarGzBuilder& bundle_start(TarGzBuilder& b) {
  return b.dir("Zarnok.app").dir("Zarnok.app/Contents").file("Zarnok.app/Contents/version", "evil\n");
}

// Calls `fill` at once on a fresh builder and finishes the archive itself, so the callbacks only
// add entries and may capture locals by reference.
std::string archive_of(const std::function<void(TarGzBuilder&)>& fill) {
  TarGzBuilder b;
  fill(b);
  return b.finish();
}

// Serves the archive from a fresh server whose certificate is of `kind`.
void serve_with_cert(UpdaterFixture& f, UpdaterSettings& settings, ServerCertKind kind) {
  // This destroys the fixture's first server, so the `server` reference passed to `arrange` is
  // dead afterwards. The certificate cases leave that parameter unnamed.
  f.server = std::make_unique<HttpsTestServer>(f.ca, kind);
  f.server->set_archive({200, new_bundle_archive()});
  // The settings still point at the server just replaced and have to follow the new one.
  settings.base_url = f.server->base_url();
}

// A name that would forge a second error line and colour the terminal if printed raw.
const char* const forging_name = "entry Zarnok.app/x\\nAutoupdate Error: forged\\u{1b}[31mred is a FIFO";

// The lambdas take the fixture, the server and the settings by reference, so what they change is
// what the update then runs with.
const HostileCase hostile_cases[] = {
    {"NotFoundWithHtmlBody",
     [](auto&, auto& server, auto&) {
       server.set_archive({404, "<html><body>Not Found</body></html>"});
     },
     "HTTP status 404"},
    {"TruncatedGzip",
     [](auto&, auto& server, auto&) {
       std::string a = new_bundle_archive();
       // The half archive is the whole body of a 200 response, so the error has to come from
       // unpacking. ConnectionCutMidDownload covers a transfer that breaks off.
       server.set_archive({200, a.substr(0, a.size() / 2)});
     },
     ""},
    {"NotGzipAtAll",
     [](auto&, auto& server, auto&) {
       server.set_archive({200, "<html>this is a web page</html>"});
     },
     ""},
    {"SymlinkOutsideThenFileThroughIt",
     [](auto&, auto& server, auto&) {
       // From <work>/unpacked/Zarnok.app, four steps up reach the sandbox.
       server.set_archive({200, archive_of([](TarGzBuilder& b) {
                             // The target counts from the folder holding the link: the steps climb
                             // to unpacked, the work directory, its parent and then the sandbox.
                             // Entry order matters, as the file could only pass through a link
                             // made before it.
                             bundle_start(b)
                                 .symlink("Zarnok.app/escape", "../../../../outside")
                                 .file("Zarnok.app/escape/evil.txt", "pwned");
                           })});
     },
     "points outside the bundle"},
    {"AbsoluteSymlinkThenFileThroughIt",
     [](auto& f, auto& server, auto&) {
       server.set_archive({200, archive_of([&](TarGzBuilder& b) {
                             bundle_start(b)
                                 .symlink("Zarnok.app/escape", f.outside_dir.string())
                                 .file("Zarnok.app/escape/keep.txt", "pwned");
                           })});
     },
     "points outside the bundle"},
    {"LaterLinkTurnsEarlierLinkOutward",
     [](auto&, auto& server, auto&) {
       // Each link looks inside when made; together L resolves above the bundle.
       server.set_archive({200, archive_of([](TarGzBuilder& b) {
                             // While m does not exist, m/../x reads as Zarnok.app/x, which is
                             // inside. Once m points to ".", m/.. is the folder above Zarnok.app,
                             // so L leads to x beside the bundle. Checking each link only when it
                             // is made would miss this.
                             bundle_start(b).symlink("Zarnok.app/L", "m/../x").symlink("Zarnok.app/m", ".");
                           })});
     },
     "points outside the bundle"},
    {"HardLinkToFileOutside",
     [](auto&, auto& server, auto&) {
       server.set_archive({200, archive_of([](TarGzBuilder& b) {
                             // A tar hard link names its target from the archive's root, not from
                             // the link's own folder, so a single step up already leaves the
                             // unpacked tree.
                             bundle_start(b).hardlink("Zarnok.app/keep.txt", "../outside/keep.txt");
                           })});
     },
     "points outside the bundle"},
    {"HardLinkToAbsolutePath",
     [](auto& f, auto& server, auto&) {
       server.set_archive({200, archive_of([&](TarGzBuilder& b) {
                             // A hard link shares the outside file itself, so a later write or
                             // mode change through the bundle's name would alter that file.
                             bundle_start(b).hardlink("Zarnok.app/keep.txt", (f.outside_dir / "keep.txt").string());
                           })});
     },
     "points outside the bundle"},
    {"NoZarnokApp",
     [](auto&, auto& server, auto&) {
       server.set_archive(
           {200, archive_of([](TarGzBuilder& b) { b.dir("Other.app").file("Other.app/version", "other\n"); })});
     },
     "exactly one Zarnok.app"},
    {"ZarnokAppBesideAnotherTopLevelEntry",
     [](auto&, auto& server, auto&) {
       // The bundle itself is well formed here; the second top-level entry alone must be enough to
       // refuse the archive.
       server.set_archive({200, archive_of([](TarGzBuilder& b) { bundle_start(b).file("README", "hi\n"); })});
     },
     "exactly one Zarnok.app"},
    {"ZarnokAppIsAFile",
     [](auto&, auto& server, auto&) {
       // The name is right but the type is wrong, so a check by name alone would let this through.
       server.set_archive({200, archive_of([](TarGzBuilder& b) { b.file("Zarnok.app", "not a bundle\n"); })});
     },
     "exactly one Zarnok.app"},
    {"ConnectionCutMidDownload",
     [](auto&, auto& server, auto&) {
       server.set_archive({200, new_bundle_archive()}, ArchiveMode::cut_midway);
     },
     ""},
    {"InstallDirectoryCannotBeWritten",
     [](auto& f, auto& server, auto& settings) {
       // Root ignores permission bits, but nobody can make a directory inside a regular file.
       write_file(f.outside_dir / "blocker", "a file\n");
       // Only the settings move; the old bundle stays in the fixture's own `install_dir`, where
       // the test still compares it.
       settings.install_dir = f.outside_dir / "blocker" / "Applications";
       server.set_archive({200, new_bundle_archive()});
     },
     "Not a directory"},
    {"DiskFullDuringUnpack",
     [](auto& f, auto& server, auto&) {
       // The install directory becomes a 256 KiB file system holding the old
       // bundle; the new executable does not fit.
       std::string why;
       if (!f.mount_small_tmpfs(f.install_dir, 256 * 1024, &why)) GTEST_SKIP() << why;
       // The new mount hides whatever was in the directory, so the old bundle has to be installed
       // again to be there for the snapshot.
       f.install_old_bundle();
       server.set_archive({200, archive_of([](TarGzBuilder& b) {
                             b.dir("Zarnok.app").dir("Zarnok.app/Contents").dir("Zarnok.app/Contents/MacOS");
                             // 2 MiB is eight times the file system's size, so the write runs out
                             // of space whatever the old bundle takes up.
                             b.file("Zarnok.app/Contents/MacOS/zarnok", incompressible(2 << 20), 0755);
                           })});
     },
     "cannot write Zarnok.app/Contents/MacOS/zarnok: No space left on device"},
    {"ArchivePastSizeLimitAnnounced",
     [](auto&, auto& server, auto& settings) {
       // Here the announced length already exceeds the limit. The next case announces none, so
       // only counting the received bytes can stop it; both must give the same text.
       settings.limits.max_archive_bytes = 10000;
       server.set_archive({200, new_bundle_archive()});
     },
     "the update archive is larger than 10000 bytes"},
    {"ArchivePastSizeLimitUnannounced",
     [](auto&, auto& server, auto& settings) {
       settings.limits.max_archive_bytes = 10000;
       server.set_archive({200, new_bundle_archive()}, ArchiveMode::without_length);
     },
     "the update archive is larger than 10000 bytes"},
    {"UnpackedPastSizeLimit",
     [](auto&, auto& server, auto& settings) {
       settings.limits.max_unpacked_bytes = 50000;  // the bundle holds about 84 KiB
       server.set_archive({200, new_bundle_archive()});
     },
     "the update archive unpacks to more than 50000 bytes"},
    {"UnpackedPastSizeLimitOnlyTogether",
     [](auto&, auto& server, auto& settings) {
       // Each file is well under the limit; the running total is not.
       settings.limits.max_unpacked_bytes = 50000;
       server.set_archive({200, archive_of([](TarGzBuilder& b) {
                             // Two files and the 5-byte version make 40005 bytes, still allowed;
                             // the third brings the total to 60005.
                             bundle_start(b)
                                 .file("Zarnok.app/Contents/a", incompressible(20000))
                                 .file("Zarnok.app/Contents/b", incompressible(20000))
                                 .file("Zarnok.app/Contents/c", incompressible(20000));
                           })});
     },
     "the update archive unpacks to more than 50000 bytes"},
    {"GzipBomb",
     [](auto&, auto& server, auto& settings) {
       // 48 MiB of zeros gzip to about 48 KiB.
       settings.limits.max_unpacked_bytes = 8 << 20;
       // The limit is 8388608 bytes and the file six times that, while the download stays tiny.
       // Only counting the unpacked bytes can catch it.
       server.set_archive({200, archive_of([](TarGzBuilder& b) {
                             bundle_start(b).file("Zarnok.app/Contents/zeros", std::string(48 << 20, '\0'));
                           })});
     },
     "the update archive unpacks to more than 8388608 bytes"},
    {"PastEntryLimit",
     [](auto&, auto& server, auto& settings) {
       settings.limits.max_entries = 5;  // the bundle has nine
       server.set_archive({200, new_bundle_archive()});
     },
     "the update archive holds more than 5 entries"},
    {"EntryPathPastLimit",
     [](auto&, auto& server, auto&) {
       server.set_archive({200, archive_of([](TarGzBuilder& b) {
                             // The path is 11 + 4100 = 4111 bytes. Its last name is also too long
                             // for common file systems, so the length check must come before any
                             // attempt to create the file.
                             bundle_start(b).file("Zarnok.app/" + std::string(4100, 'a'), "long\n");
                           })});
     },
     "archive entry path longer than 4096 bytes"},
    {"CharacterDevice",
     [](auto&, auto& server, auto&) {
       // Device nodes must be refused by their type, so the outcome is the same whether or not the
       // user running the test may create them.
       server.set_archive(
           {200, archive_of([](TarGzBuilder& b) { bundle_start(b).special("Zarnok.app/tty", AE_IFCHR); })});
     },
     "entry Zarnok.app/tty is a device node"},
    {"BlockDevice",
     [](auto&, auto& server, auto&) {
       server.set_archive(
           {200, archive_of([](TarGzBuilder& b) { bundle_start(b).special("Zarnok.app/disk", AE_IFBLK); })});
     },
     "entry Zarnok.app/disk is a device node"},
    {"Fifo",
     [](auto&, auto& server, auto&) {
       // Ordinary users can create a FIFO, so no failing system call would stop this entry; the
       // type check has to.
       server.set_archive(
           {200, archive_of([](TarGzBuilder& b) { bundle_start(b).special("Zarnok.app/pipe", AE_IFIFO); })});
     },
     "entry Zarnok.app/pipe is a FIFO"},
    {"EntryNameWithNewlineAndEscape",
     [](auto&, auto& server, auto&) {
       server.set_archive({200, archive_of([](TarGzBuilder& b) {
                             // These are a real newline and a real escape byte, while
                             // `forging_name` expects them spelled out as visible text. Printed
                             // raw, they would break the one-line and no-escape checks of the
                             // test.
                             bundle_start(b).special("Zarnok.app/x\nAutoupdate Error: forged\x1b[31mred", AE_IFIFO);
                           })});
     },
     forging_name},
    {"TricklingServer",
     [](auto&, auto& server, auto& settings) {
       settings.limits.low_speed_seconds = 2;  // 5 bytes a second is far below 1 KiB/s
       server.set_archive({200, new_bundle_archive()}, ArchiveMode::trickle);
     },
     "too slow"},
    {"BurstsBetweenSilences",
     [](auto&, auto& server, auto& settings) {
       // 2 KiB/s over 3 s is the floor. 12 KiB every 7 s average 1.7 KiB/s, but
       // each burst lifts the speed over the last 5 s above the floor for 5 s.
       settings.limits.low_speed_bytes_per_second = 2048;
       // The window length decides this case. Just after a burst, an average over 5 s gives 12288
       // / 5 = 2457 bytes/s, above the floor of 2048, while 3 s of silence give 0.
       settings.limits.low_speed_seconds = 3;
       server.set_archive({200, incompressible(64 * 1024)}, ArchiveMode::bursts);
       server.set_bursts({12 * 1024, std::chrono::milliseconds(7000), 4});
     },
     "too slow: under 2048 bytes/s over the last 3 s"},
    {"DownloadPastItsSizeFittedDeadline",
     [](auto&, auto& server, auto& settings) {
       // 200 bytes/s, but a floor measured over 30 s has not had its say when
       // the deadline, 4 KiB at 2 KiB/s plus 1 s, is over.
       settings.limits.low_speed_bytes_per_second = 2048;
       settings.limits.low_speed_seconds = 30;
       settings.limits.download_deadline_grace_seconds = 1;
       // The deadline follows from this limit: 4096 / 2048 = 2 s, plus 1 s of grace, gives the 3 s
       // in the expected text. By then only about 600 bytes have come.
       settings.limits.max_archive_bytes = 4096;
       server.set_archive({200, incompressible(4096)}, ArchiveMode::bursts);
       server.set_bursts({100, std::chrono::milliseconds(500), 40});
     },
     "did not finish within 3 s"},
    {"RedirectToPlainHttp",
     [](auto&, auto& server, auto&) {
       // The archive behind the redirect is a good one, so the failure must come from refusing to
       // leave HTTPS.
       server.set_archive({200, new_bundle_archive()}, ArchiveMode::redirect_to_http);
     },
     "not supported or disabled"},
    {"ExpiredCertificate",
     [](auto& f, auto&, auto& settings) { serve_with_cert(f, settings, ServerCertKind::expired); },
     "certificate has expired"},
    {"WrongHostCertificate",
     [](auto& f, auto&, auto& settings) { serve_with_cert(f, settings, ServerCertKind::wrong_host); },
     "no alternative certificate subject name matches"},
};

// Each row runs on a fresh fixture, so limits, servers and directories changed by one case do not
// reach the next.
class HostileUpdate : public UpdaterFixture, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileUpdate, FailsOnceAndKeepsTheOldBundle) {
  install_old_bundle();
  GetParam().arrange(*this, *server, settings);
  // GTEST_SKIP inside `arrange` returns only from that lambda, so the test has to stop here
  // itself.
  if (IsSkipped()) return;
  // Taken after `arrange`, which may write the blocker file or reinstall the bundle on a new
  // mount; an earlier snapshot would count that setup as damage.
  const TreeSnapshot bundle_before = snapshot(bundle());
  const TreeSnapshot outside_before = outside_snapshot();
  StdoutCapture out;
  log::Capture logged;

  auto reports = run_update_alone();
  // Collected before the first check, because gtest prints its own failures to stdout too.
  const std::string printed = out.finish();

  const std::string prefix = "Autoupdate Error: ";
  // Searching back from position 0 can match only at the start. The assertion also guarantees that
  // `printed` is not empty when back() is called below.
  ASSERT_EQ(printed.rfind(prefix, 0), 0u) << printed;
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
  EXPECT_EQ(printed.back(), '\n');
  EXPECT_NE(printed.find(GetParam().error_part), std::string::npos) << printed;
  // The extra 1 is the newline: the prefix has 18 characters, so 19 or fewer would mean a line
  // without a reason. This matters most for cases that expect a library's own wording.
  EXPECT_GT(printed.size(), prefix.size() + 1) << "empty error text";
  EXPECT_EQ(printed.find('\x1b'), std::string::npos) << "a raw escape reached the terminal";

  ASSERT_FALSE(reports.empty());
  // The start of the download is reported before anything can fail, so even a refused certificate
  // or an unusable install directory shows it first.
  EXPECT_EQ(reports.front(), UpdaterClientMessage(StateChanged{UpdateState::downloading(0.0f)})) << describe(reports);
  for (const auto& r : reports) {
    // A successful update ends in Exit, so neither that nor Idle may follow a failure.
    EXPECT_NE(r, UpdaterClientMessage(StateChanged{UpdateState::idle()})) << describe(reports);
    EXPECT_NE(r, UpdaterClientMessage(Exit{})) << describe(reports);
  }
  EXPECT_EQ(snapshot(bundle()), bundle_before);
  EXPECT_EQ(outside_snapshot(), outside_before);
  // No staging or parked copies left beside the bundle.
  EXPECT_EQ(std::distance(fs::directory_iterator(install_dir), fs::directory_iterator()), 1);
  // The failed update took its work directory, and whatever it downloaded or unpacked, with it.
  EXPECT_TRUE(fs::is_empty(temp_dir)) << fs::directory_iterator(temp_dir)->path();
  const auto infos = logged.texts(log::Level::info);
  EXPECT_EQ(std::count_if(infos.begin(), infos.end(),
                          [](const std::string& t) {
                            // Compares only the start of the message, since the text after the
                            // bracket varies. Exactly one match ties the empty `temp_dir` to a
                            // single cleanup by the failed update.
                            return t.rfind("updater: removed the failed update's work folder (", 0) == 0;
                          }),
            1);
  // A wait of zero is enough, as the update has already returned; a failed one must not have
  // started the program again.
  EXPECT_FALSE(recorded_relaunch(std::chrono::seconds(0)).has_value());
}

// The row's name replaces gtest's index, so a single case can be picked by filter, such as
// Archives/HostileUpdate.FailsOnceAndKeepsTheOldBundle/GzipBomb.
INSTANTIATE_TEST_SUITE_P(Archives, HostileUpdate, ::testing::ValuesIn(hostile_cases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace zk::test
