// Whole updates through the update thread against a real HTTPS server: the
// reports, the installed bundle, the relaunch, and request ordering.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/app/stdout_capture.h"
#include "support/archive/tar_gz_builder.h"
#include "support/updater/updater_fixture.h"
#include "update_thread/update_thread.h"

namespace zk::test {
namespace {

namespace fs = std::filesystem;

// get_if gives null for any other kind of report, so the state is read only when there is one.
bool is_downloading(const UpdaterClientMessage& m) {
  auto* s = std::get_if<StateChanged>(&m);
  return s && s->state.kind == UpdateState::Kind::downloading;
}

// Checks the report sequence of a successful update and returns the progress values.
std::vector<float> expect_success_sequence(const std::vector<UpdaterClientMessage>& r) {
  std::vector<float> progress;
  // The shortest good sequence has five reports: downloading at 0, installing, idle, Exit and the
  // version answer.
  EXPECT_GE(r.size(), 5u) << describe(r);
  // EXPECT does not stop the function, and ASSERT cannot be used where a value is returned, so
  // this return protects the indexing below.
  if (r.size() < 5) return progress;
  EXPECT_EQ(r[0], UpdaterClientMessage(StateChanged{UpdateState::downloading(0.0f)})) << describe(r);
  size_t i = 1;
  // The opening report at 0 is checked above and left out of the result. A caller that gets an
  // empty vector therefore saw no progress beyond that first report.
  for (; i < r.size() && is_downloading(r[i]); ++i) progress.push_back(std::get<StateChanged>(r[i]).state.progress);
  const std::vector<UpdaterClientMessage> tail(r.begin() + static_cast<long>(i), r.end());
  EXPECT_EQ(tail.size(), 4u) << describe(r);
  // Fewer or more than four means a report is missing, repeated or out of place, and tail[3] might
  // not exist.
  if (tail.size() != 4) return progress;
  EXPECT_EQ(tail[0], UpdaterClientMessage(StateChanged{UpdateState::installing()})) << describe(r);
  EXPECT_EQ(tail[1], UpdaterClientMessage(StateChanged{UpdateState::idle()})) << describe(r);
  EXPECT_EQ(tail[2], UpdaterClientMessage(Exit{})) << describe(r);
  // Checks only the kind of report, because the version that the server gives differs between
  // tests.
  EXPECT_TRUE(std::holds_alternative<LatestVersion>(tail[3])) << describe(r);
  return progress;
}

// Checks content, modes, time and links of what new_bundle_archive() packs. It returns void so
// that ASSERT_EQ can be used inside it.
void expect_new_bundle(const fs::path& bundle) {
  EXPECT_EQ(read_file(bundle / "Contents/version"), "new\n");
  EXPECT_EQ(read_file(bundle / "Contents/MacOS/zarnok"), "#!/bin/sh\necho new\n");
  // Only the rwx bits are applied: the set-user-id bit of the archive is dropped.
  EXPECT_EQ(mode_of(bundle / "Contents/MacOS/zarnok"), 0755u);
  EXPECT_EQ(mode_of(bundle / "Contents/private.dat"), 0600u);
  EXPECT_EQ(mode_of(bundle / "Contents/MacOS"), 0750u);
  struct stat st {};
  ASSERT_EQ(::stat((bundle / "Contents/version").c_str(), &st), 0);
  // A time in the past can only come from the archive; a file left with its time of writing would
  // show the present.
  EXPECT_EQ(st.st_mtime, 1'500'000'000);
  // read_symlink gives the stored text of the link, while reading the same path below follows it
  // to the script.
  EXPECT_EQ(fs::read_symlink(bundle / "Contents/current"), "MacOS/zarnok");
  EXPECT_EQ(read_file(bundle / "Contents/current"), "#!/bin/sh\necho new\n");
  // The link lies in Contents, so ".." leads to the bundle's root and the target is the bundle's
  // own MacOS directory.
  EXPECT_EQ(fs::read_symlink(bundle / "Contents/Resources"), "../Contents/MacOS");
  EXPECT_TRUE(fs::is_regular_file(bundle / "Contents/Resources/zarnok"));
}

TEST_F(UpdaterFixture, FullUpdateReplacesBundleAndRelaunches) {
  install_old_bundle();
  const std::string archive = new_bundle_archive();
  server->set_archive({200, archive});
  const TreeSnapshot outside_before = outside_snapshot();
  StdoutCapture out;

  auto reports = run_update();
  const std::string printed = out.finish();
  auto progress = expect_success_sequence(reports);

  ASSERT_FALSE(progress.empty());
  // Strictly greater: a repeated value fails as well as a falling one.
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i], progress[i - 1]);
  EXPECT_FLOAT_EQ(progress.back(), 1.0f);
  // Blocks of at most 8192 bytes: at least this many reports.
  EXPECT_GE(progress.size(), (archive.size() + 8191) / 8192);
  expect_new_bundle(bundle());
  EXPECT_EQ(read_file(bundle() / "Contents/assets.bin"), incompressible(64 * 1024));
  EXPECT_TRUE(fs::is_empty(temp_dir)) << "work directory left behind";
  // Only the bundle remains in the install directory: the old copy was deleted.
  EXPECT_EQ(std::distance(fs::directory_iterator(install_dir), fs::directory_iterator()), 1);
  // The relaunch command runs in a process of its own, so this waits up to ten seconds for its
  // record.
  EXPECT_EQ(recorded_relaunch(), bundle().string());
  EXPECT_EQ(printed, "");
  EXPECT_EQ(outside_snapshot(), outside_before);
}

TEST_F(UpdaterFixture, FirstInstallNeedsNoOldBundle) {
  server->set_archive({200, new_bundle_archive()});
  expect_success_sequence(run_update());
  expect_new_bundle(bundle());
}

TEST_F(UpdaterFixture, ArchiveWithoutLengthReportsNoProgress) {
  install_old_bundle();
  // With no total size there is no fraction to report, so only the opening 0 is sent and the
  // sequence has exactly five reports.
  server->set_archive({200, new_bundle_archive()}, ArchiveMode::without_length);
  auto progress = expect_success_sequence(run_update());
  EXPECT_TRUE(progress.empty()) << progress.size() << " progress reports";
  expect_new_bundle(bundle());
}

TEST_F(UpdaterFixture, BundlePathIsQuotedForTheShell) {
  // A path that would break out of naive '{}' quoting and run a command.
  settings.install_dir = install_dir / "it's $(touch pwned) apps";
  // The apostrophe in the path would end a single-quoted word, and the shell would then run the
  // touch command that follows it.
  server->set_archive({200, new_bundle_archive()});
  expect_success_sequence(run_update());
  EXPECT_EQ(recorded_relaunch(), (settings.install_dir / "Zarnok.app").string());
  // The file name is relative, so it is looked for in the test's working directory and in the
  // record directory.
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists(record_dir / "pwned"));
}

TEST_F(UpdaterFixture, StagesBesideInstallDirWhenWorkDirIsOnAnotherVolume) {
  Sandbox shm("/dev/shm");
  if (!fs::exists("/dev/shm") || !fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  struct stat a {
  }, b{};
  ::stat(shm.path().c_str(), &a);
  ::stat(install_dir.c_str(), &b);
  // A rename cannot cross file systems. On a single volume the staging beside the install
  // directory would not be exercised, so the test is skipped.
  if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm is on the same volume here";
  settings.temp_dir = shm.path();
  install_old_bundle();
  server->set_archive({200, new_bundle_archive()});
  expect_success_sequence(run_update());
  expect_new_bundle(bundle());
  EXPECT_TRUE(fs::is_empty(shm.path()));
  // The single entry is the bundle itself, so neither the staged copy nor the old bundle is left
  // beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(install_dir), fs::directory_iterator()), 1);
}

TEST_F(UpdaterFixture, CheckDuringDownloadIsAnsweredAfterTheUpdate) {
  install_old_bundle();
  server->set_archive({200, new_bundle_archive()});
  server->set_version({200, "10\n"});
  server->hold_archive_after_first_block();
  auto ends = start_update_thread(settings);
  ends.requests.send(UpdaterMessage::update);
  ASSERT_TRUE(server->wait_until_held(std::chrono::seconds(30)));
  // Sent while the server holds the archive, so the request is certain to arrive during the
  // update. Opening the gate first would make that a race.
  ends.requests.send(UpdaterMessage::check_for_updates);
  server->open_gate();

  std::vector<UpdaterClientMessage> reports;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The version answer is the last report expected, so it ends the loop. The 200 ms limit on each
  // receive lets the deadline be looked at again when nothing arrives.
  while (std::chrono::steady_clock::now() < deadline &&
         (reports.empty() || !std::holds_alternative<LatestVersion>(reports.back()))) {
    if (auto r = ends.reports.recv_timeout(std::chrono::milliseconds(200))) reports.push_back(std::move(*r.value));
  }
  expect_success_sequence(reports);
  EXPECT_EQ(reports.back(), UpdaterClientMessage(LatestVersion{"10"}));
  EXPECT_EQ(recorded_relaunch(), bundle().string());
  // The order shows that the version was fetched after the archive, and only once.
  EXPECT_EQ(server->request_log(),
            (std::vector<std::string>{"/releases/latest/macos.tar.gz", "/releases/latest/version"}));
}

TEST_F(UpdaterFixture, ThreadEndsWhenEveryRequestSenderIsGone) {
  auto ends = start_update_thread(settings);
  Sender<UpdaterMessage> copy = ends.requests;
  // Assigning an empty sender drops this end, which leaves the copy as the only one on the game's
  // side.
  ends.requests = Sender<UpdaterMessage>();
  // One game-side sender is still alive: the thread keeps waiting.
  EXPECT_EQ(ends.reports.recv_timeout(std::chrono::milliseconds(300)).status, RecvStatus::empty);
  copy = Sender<UpdaterMessage>();
  // Disconnected, unlike empty, means that the thread has let go of its report sender.
  EXPECT_EQ(ends.reports.recv_timeout(std::chrono::seconds(10)).status, RecvStatus::disconnected);
}

TEST_F(UpdaterFixture, ThreadEndsWhenExitCannotBeDelivered) {
  install_old_bundle();
  server->set_archive({200, new_bundle_archive()});
  server->hold_archive_after_first_block();
  // The channels and the thread are made by hand because the test has to drop the report receiver
  // and join the thread itself.
  auto [request_tx, request_rx] = channel<UpdaterMessage>();
  auto [report_tx, report_rx] = channel<UpdaterClientMessage>();
  request_tx.send(UpdaterMessage::update);
  // The lambda owns both channel ends, and it is mutable so that they can be moved on into
  // run_updater. settings is captured by reference, which holds because the thread is joined
  // before the test ends.
  std::thread thread([&, tx = std::move(report_tx), rx = std::move(request_rx)]() mutable {
    run_updater(std::move(tx), std::move(rx), settings);
  });
  // Only stored here and asserted after the join. A failed ASSERT would return at once, and
  // destroying a thread that is still joinable ends the process.
  const bool held = server->wait_until_held(std::chrono::seconds(30));
  report_rx = Receiver<UpdaterClientMessage>();  // the game has gone
  server->open_gate();
  thread.join();  // returns although request_tx is still alive
  ASSERT_TRUE(held);
  expect_new_bundle(bundle());
  EXPECT_EQ(recorded_relaunch(), bundle().string());
  // The game still holds its request end; sending now fails quietly and does nothing.
  EXPECT_TRUE(request_tx.is_disconnected());
  EXPECT_FALSE(request_tx.send(UpdaterMessage::check_for_updates));
  EXPECT_FALSE(request_tx.send(UpdaterMessage::update));
  // No version request appears, so the check sent after the thread ended had no effect.
  EXPECT_EQ(server->request_log(), std::vector<std::string>{"/releases/latest/macos.tar.gz"});
}

}  // namespace
}  // namespace zk::test
