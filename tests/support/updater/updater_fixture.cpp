/*
 * Builds a sandboxed install tree and an HTTPS server, runs the update thread against them and
 * gathers what it reports. The constructor fills `settings`, and both functions that start a
 * thread pass it on, so a test must change it before running an update. Reports are polled in
 * short waits under a 60-second deadline, so a stuck thread cannot hang the test. A relaunch
 * leaves its trace as a file in the record directory, which recorded_relaunch polls for.
 */
#include "support/updater/updater_fixture.h"

#include <fmt/format.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <thread>

#include "support/archive/tar_gz_builder.h"
#include "update_thread/update_thread.h"

namespace zk::test {

namespace fs = std::filesystem;

// Tries the alternatives in turn. After the first two, std::get relies on the message being a
// StateChanged and would throw on anything else.
std::string describe(const UpdaterClientMessage& m) {
  if (auto* v = std::get_if<LatestVersion>(&m)) return "LatestVersion(" + v->version + ")";
  if (std::holds_alternative<Exit>(m)) return "Exit";
  const UpdateState& s = std::get<StateChanged>(m).state;
  switch (s.kind) {
    case UpdateState::Kind::idle: return "Idle";
    case UpdateState::Kind::installing: return "Installing";
    case UpdateState::Kind::downloading: return fmt::format("Downloading({})", s.progress);
  }
  // Reached only by a kind outside the three cases.
  return "?";
}

std::string describe(const std::vector<UpdaterClientMessage>& ms) {
  std::string out;
  for (const auto& m : ms) out += describe(m) + " ";
  return out;
}

// The directory paths derive from `sandbox`, which the class declares first and so constructs
// first; moving that declaration would break these initialisers.
UpdaterFixture::UpdaterFixture()
    : install_dir(sandbox.path() / "Applications"),
      temp_dir(sandbox.path() / "tmp"),
      outside_dir(sandbox.path() / "outside"),
      record_dir(sandbox.path() / "record"),
      ca(make_ca("Zarnok test CA")) {
  for (const auto& d : {install_dir, temp_dir, outside_dir, record_dir}) fs::create_directory(d);
  write_file(outside_dir / "keep.txt", "outside\n");
  // The server signs with this CA, and the updater gets the same certificate as a file through
  // settings.ca_file.
  write_pem(ca.cert.get(), sandbox.path() / "ca.pem");
  server = std::make_unique<HttpsTestServer>(ca);

  settings.base_url = server->base_url();
  settings.install_dir = install_dir;
  settings.bundle_name = "Zarnok.app";
  settings.ca_file = (sandbox.path() / "ca.pem").string();
  settings.temp_dir = temp_dir;
  // Written then renamed, so a reader never sees a half-written record.
  const std::string rec = (record_dir / "relaunch").string();
  // Formatting turns the doubled braces into a literal {} and both {0} into the record path. The
  // {} left in the command is the slot for the relaunched path, and printf '%s' adds no newline,
  // so the record holds exactly that path.
  settings.relaunch_command = fmt::format("printf '%s' {{}} > '{0}.tmp' && mv '{0}.tmp' '{0}'", rec);
}

UpdaterFixture::~UpdaterFixture() {
  // This body runs before the members are destroyed, so the mounts are detached while the sandbox
  // still exists. MNT_DETACH succeeds even if a file on the mount is still open.
  for (const auto& m : mounts) ::umount2(m.c_str(), MNT_DETACH);
}

bool UpdaterFixture::mount_small_tmpfs(const fs::path& dir, size_t bytes, std::string* why) {
  if (::geteuid() != 0) {
    *why = "mounting a tmpfs needs root";
    return false;
  }
  const std::string options = fmt::format("size={},mode=0755", bytes);
  if (::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    *why = std::string("mount tmpfs: ") + std::strerror(errno);
    return false;
  }
  // Only successful mounts are recorded, so the destructor never unmounts a directory that was not
  // mounted here.
  mounts.push_back(dir);
  return true;
}

std::vector<UpdaterClientMessage> UpdaterFixture::run_update_alone() {
  auto ends = start_update_thread(settings);
  ends.requests.send(UpdaterMessage::update);
  ends.requests = Sender<UpdaterMessage>();  // the thread ends once the update is served
  std::vector<UpdaterClientMessage> reports;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    auto r = ends.reports.recv_timeout(std::chrono::milliseconds(200));
    // Disconnection is the normal way out: the thread has ended and its reports are drained. A
    // mere timeout leaves r empty and the loop goes on.
    if (r.status == RecvStatus::disconnected) return reports;
    if (r) reports.push_back(std::move(*r.value));
  }
  // ADD_FAILURE does not stop the test, so the caller still receives the reports gathered so far.
  ADD_FAILURE() << "update thread did not end: " << describe(reports);
  return reports;
}

void UpdaterFixture::install_old_bundle() {
  fs::create_directories(bundle() / "Contents/MacOS");
  write_file(bundle() / "Contents/version", "old\n");
  write_file(bundle() / "Contents/MacOS/zarnok", "#!/bin/sh\necho old\n");
  fs::permissions(bundle() / "Contents/MacOS/zarnok", fs::perms(0755));
  // The target is relative to the link's own directory, so it resolves to Contents/MacOS/zarnok
  // wherever the bundle is moved.
  fs::create_symlink("MacOS/zarnok", bundle() / "Contents/current");
}

std::vector<UpdaterClientMessage> UpdaterFixture::update_then_check() {
  auto ends = start_update_thread(settings);
  ends.requests.send(UpdaterMessage::update);
  // Queued behind the update, so its LatestVersion answer tells the loop below that the update has
  // been dealt with.
  ends.requests.send(UpdaterMessage::check_for_updates);
  std::vector<UpdaterClientMessage> reports;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    auto r = ends.reports.recv_timeout(std::chrono::milliseconds(200));
    if (!r) continue;
    reports.push_back(std::move(*r.value));
    if (std::holds_alternative<LatestVersion>(reports.back())) break;
  }
  return reports;
}

std::vector<UpdaterClientMessage> UpdaterFixture::run_update() {
  std::vector<UpdaterClientMessage> reports = update_then_check();
  // Let a started relaunch finish while its record directory still exists.
  for (const auto& r : reports)
    if (std::holds_alternative<Exit>(r)) recorded_relaunch();
  return reports;
}

// Gives nullopt once the timeout passes; a zero timeout returns without looking at the file.
std::optional<std::string> UpdaterFixture::recorded_relaunch(std::chrono::seconds timeout) const {
  const fs::path rec = record_dir / "relaunch";
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(rec)) return read_file(rec);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

// The paths left out are the ones an update or its relaunch may write to; outside/ and ca.pem stay
// in the comparison.
TreeSnapshot UpdaterFixture::outside_snapshot() const {
  return snapshot(sandbox.path(), {install_dir, temp_dir, record_dir});
}

std::string incompressible(size_t size) {
  std::string out(size, '\0');
  // The state must start non-zero, as xorshift maps zero to itself. The first round turns this
  // seed into 0x2B1F4D63, so the first byte is 0x63.
  std::uint32_t x = 2463534242u;  // xorshift: fixed, so every run sends the same bytes
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xFF);
  }
  return out;
}

std::string new_bundle_archive() {
  TarGzBuilder b;
  // Parents come before their contents. The modes differ on purpose to show which bits survive
  // extraction, setuid included, and Resources climbs with ".." yet still resolves inside the
  // bundle.
  b.dir("Zarnok.app", 0755)
      .dir("Zarnok.app/Contents", 0755)
      .dir("Zarnok.app/Contents/MacOS", 0750)
      .file("Zarnok.app/Contents/version", "new\n", 0644, 1'500'000'000)
      .file("Zarnok.app/Contents/MacOS/zarnok", "#!/bin/sh\necho new\n", 04755)
      .file("Zarnok.app/Contents/private.dat", std::string(20000, 'z'), 0600)
      .file("Zarnok.app/Contents/assets.bin", incompressible(64 * 1024), 0644)
      .symlink("Zarnok.app/Contents/current", "MacOS/zarnok")
      .symlink("Zarnok.app/Contents/Resources", "../Contents/MacOS");
  return b.finish();
}

}  // namespace zk::test
