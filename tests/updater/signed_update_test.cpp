// Signed updates against a real HTTPS server: with a key compiled in, an
// archive is unpacked only with a valid signature of it beside it.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "support/app/stdout_capture.h"
#include "support/updater/updater_fixture.h"
#include "update_thread/detail/signature.h"
#include "update_thread/update_thread.h"

namespace zk::test {
namespace {

namespace fs = std::filesystem;

// Every call makes a fresh random key, so two calls in one case give keys that do not match. A
// null result becomes an exception, which gtest reports as a failure of the test that called this.
Pkey new_ed25519_key() {
  Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!key) throw std::runtime_error("Ed25519 key generation failed");
  return key;
}

// Gives the key in the text form that settings.public_key takes. 32 bytes are ten groups of three
// and two bytes over, so the text is 11 * 4 = 44 characters and ends in one "=".
std::string public_key_base64(EVP_PKEY* key) {
  unsigned char raw[32];
  size_t len = sizeof raw;
  // len goes in as the buffer's size and comes back as the key's length, so both the call and the
  // length are checked.
  if (EVP_PKEY_get_raw_public_key(key, raw, &len) != 1 || len != 32) throw std::runtime_error("no raw public key");
  // EVP_EncodeBlock also writes a terminating NUL: 44 characters and the NUL take 45 of the 64
  // bytes. Its return value leaves the NUL out, so n is the length of the text.
  unsigned char text[64] = {};
  const int n = EVP_EncodeBlock(text, raw, 32);
  return std::string(reinterpret_cast<char*>(text), size_t(n));
}

// The signature tools/pack-update makes: Ed25519 over the SHA-512 digest.
std::string sign(EVP_PKEY* key, const std::string& archive) {
  // Exactly the size of a SHA-512 digest; dlen comes back as 64 and is the length of the message
  // signed below.
  unsigned char digest[64];
  unsigned int dlen = 0;
  EVP_Digest(archive.data(), archive.size(), digest, &dlen, EVP_sha512(), nullptr);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::string sig(64, '\0');
  size_t slen = sig.size();
  // The digest argument is null because Ed25519 does its own hashing and OpenSSL takes no separate
  // digest for it. The 64 digest bytes are therefore signed as an ordinary message, in one call,
  // since Ed25519 has no update-and-finish form.
  if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &slen, digest, dlen) != 1)
    throw std::runtime_error("signing failed");
  return sig;
}

// Compares the whole path, so requests for the archive in the same log are not counted.
bool is_sig_request(const std::string& path) { return path == "/releases/latest/macos.tar.gz.sig"; }

// One row of the table: how the server and settings are prepared, and what must be seen
// afterwards. arrange runs after the old bundle is installed and before the update starts.
struct SignedCase {
  const char* name;
  // Serves an archive and a signature, and sets the configured key.
  std::function<void(HttpsTestServer& server, UpdaterSettings& settings)> arrange;
  const char* error_part;  // nullptr: the update succeeds
  // Whether the request is made, not whether it is answered well: a 404 still counts as fetched.
  bool signature_fetched;
};

const SignedCase signed_cases[] = {
    {"SignedAndAccepted",
     [](auto& server, auto& settings) {
       Pkey key = new_ed25519_key();
       const std::string a = new_bundle_archive();
       server.set_archive({200, a});
       server.set_signature({200, sign(key.get(), a)});
       // The key itself ends with this lambda; only its public half lives on, as text in the
       // settings.
       settings.public_key = public_key_base64(key.get());
     },
     nullptr, true},
    {"ArchiveChangedByOneByte",
     [](auto& server, auto& settings) {
       Pkey key = new_ed25519_key();
       std::string a = new_bundle_archive();
       const std::string sig = sign(key.get(), a);
       // The signature was made before this line, so it belongs to the unchanged archive. Flipping
       // one bit of the middle byte keeps the size the same and makes the content differ for
       // certain.
       a[a.size() / 2] = char(a[a.size() / 2] ^ 0x01);
       server.set_archive({200, a});
       server.set_signature({200, sig});
       settings.public_key = public_key_base64(key.get());
     },
     "signature does not match", true},
    {"SignatureFromAnotherKey",
     [](auto& server, auto& settings) {
       // The signature below is well formed and 64 bytes long, but made with the other key, so
       // only the check against the configured key can refuse it.
       Pkey key = new_ed25519_key(), other = new_ed25519_key();
       const std::string a = new_bundle_archive();
       server.set_archive({200, a});
       server.set_signature({200, sign(other.get(), a)});
       settings.public_key = public_key_base64(key.get());
     },
     "signature does not match", true},
    {"NoSignatureFile",
     [](auto& server, auto& settings) {
       server.set_archive({200, new_bundle_archive()});
       // No signature is set on the server, and the case expects its 404. The temporary key lives
       // until the end of the full expression, long enough for its public half to be read.
       settings.public_key = public_key_base64(new_ed25519_key().get());
     },
     "cannot fetch the update signature: HTTP status 404", true},
    {"SignatureTooShort",
     [](auto& server, auto& settings) {
       Pkey key = new_ed25519_key();
       const std::string a = new_bundle_archive();
       server.set_archive({200, a});
       server.set_signature({200, sign(key.get(), a).substr(0, 63)});
       settings.public_key = public_key_base64(key.get());
     },
     "the update signature is 63 bytes, not 64", true},
    {"SignatureTooLong",
     [](auto& server, auto& settings) {
       Pkey key = new_ed25519_key();
       const std::string a = new_bundle_archive();
       server.set_archive({200, a});
       // One byte too many, 65, as a stray newline would make it. The signature's first 64 bytes
       // are valid, so cutting the answer at the limit would wrongly accept it.
       server.set_signature({200, sign(key.get(), a) + "\n"});
       settings.public_key = public_key_base64(key.get());
     },
     "is longer than 64 bytes", true},
    {"MalformedKeyConfigured",
     [](auto& server, auto& settings) {
       Pkey key = new_ed25519_key();
       const std::string a = new_bundle_archive();
       server.set_archive({200, a});
       server.set_signature({200, sign(key.get(), a)});
       // The archive and its signature are a good pair, which leaves the key text as the only
       // reason to refuse.
       settings.public_key = "not-a-key";
     },
     // Refused when the settings are read: nothing is downloaded for an update that cannot be checked.
     "not a base64 Ed25519 key", false},
    {"NoKeyConfigured",
     [](auto& server, auto&) {
       server.set_archive({200, new_bundle_archive()});
     },
     nullptr, false},
};

class SignedUpdate : public UpdaterFixture, public ::testing::WithParamInterface<SignedCase> {};

// Runs one row from install to result. Accepted updates are checked first and return early; the
// checks after that hold for refused ones, which must leave one line of output and an untouched
// bundle.
TEST_P(SignedUpdate, UnpacksOnlyWhatTheKeySigned) {
  const SignedCase& c = GetParam();
  install_old_bundle();
  c.arrange(*server, settings);
  // Taken after arrange and before the update, so that any difference found at the end comes from
  // the update.
  const TreeSnapshot bundle_before = snapshot(bundle());
  std::vector<InstallStep> steps;
  // The hook keeps a reference to steps, so steps must outlive the run.
  settings.on_step = [&steps](InstallStep s) { steps.push_back(s); };
  StdoutCapture out;
  auto reports = run_update_alone();
  // The capture ends before the first expectation, because gtest writes its own failure messages
  // to standard output.
  const std::string printed = out.finish();

  const auto log = server->request_log();
  // An exact count: a signature requested twice fails the test as well.
  EXPECT_EQ(std::count_if(log.begin(), log.end(), is_sig_request), c.signature_fetched ? 1 : 0);
  const bool exited = std::find(reports.begin(), reports.end(), UpdaterClientMessage(Exit{})) != reports.end();
  if (!c.error_part) {
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(exited) << describe(reports);
    EXPECT_EQ(read_file(bundle() / "Contents/version"), "new\n");
    return;
  }
  // rfind with position 0 can match only at the start, so this asks whether the output begins with
  // the prefix.
  EXPECT_EQ(printed.rfind("Autoupdate Error: ", 0), 0u) << printed;
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
  EXPECT_NE(printed.find(c.error_part), std::string::npos) << printed;
  EXPECT_FALSE(exited) << describe(reports);
  if (!c.signature_fetched) {
    // gtest evaluates the streamed message only when the expectation fails, so log.front() is
    // never called on an empty log.
    EXPECT_TRUE(log.empty()) << "a refused key still fetched " << log.front();
    EXPECT_TRUE(reports.empty()) << describe(reports);
  }
  // A refused update must not announce the idle state, whatever else it reported before it failed.
  EXPECT_EQ(std::find(reports.begin(), reports.end(), UpdaterClientMessage(StateChanged{UpdateState::idle()})),
            reports.end());
  EXPECT_EQ(snapshot(bundle()), bundle_before);
  // Nothing was unpacked (the update never got past its download), and the
  // refused download is gone with its work directory.
  EXPECT_TRUE(steps.empty()) << steps.size();
  EXPECT_TRUE(fs::is_empty(temp_dir));
}

// The signature is fetched while the archive downloads, not after it: its
// round trips must not add to the update's time.
TEST_F(UpdaterFixture, SignatureIsFetchedWhileTheArchiveDownloads) {
  install_old_bundle();
  Pkey key = new_ed25519_key();
  const std::string a = new_bundle_archive();
  server->set_archive({200, a});
  server->set_signature({200, sign(key.get(), a)});
  // Set before the thread starts, so the archive cannot arrive whole before the signature is
  // looked for.
  server->hold_archive_after_first_block();
  settings.public_key = public_key_base64(key.get());

  auto ends = start_update_thread(settings);
  ends.requests.send(UpdaterMessage::update);
  // Fatal, because the polling below proves something only while the archive is known to be stuck
  // part-way.
  ASSERT_TRUE(server->wait_until_held(std::chrono::seconds(10)));
  bool fetched_while_held = false;
  // Up to 500 looks, 10 ms apart: about five seconds for the signature request to show in the log.
  for (int i = 0; i < 500 && !fetched_while_held; ++i) {
    const auto log = server->request_log();
    fetched_while_held = std::count_if(log.begin(), log.end(), is_sig_request) == 1;
    if (!fetched_while_held) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Opened whatever the loop found, so that the download can go on and the rest of the test can
  // run.
  server->open_gate();
  EXPECT_TRUE(fetched_while_held) << "the signature waited for the whole archive";

  bool exited = false;
  // Other reports may come before Exit, and each uses up one round. With none arriving, the loop
  // gives up after 300 * 100 ms = 30 seconds.
  for (int i = 0; i < 300 && !exited; ++i) {
    auto r = ends.reports.recv_timeout(std::chrono::milliseconds(100));
    exited = r && std::holds_alternative<Exit>(*r.value);
  }
  EXPECT_TRUE(exited);
  EXPECT_EQ(read_file(bundle() / "Contents/version"), "new\n");
}

INSTANTIATE_TEST_SUITE_P(Signatures, SignedUpdate, ::testing::ValuesIn(signed_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// What tools/pack-update signs, the updater accepts (the openssl tool and the
// library agree on the signed message).
TEST_F(UpdaterFixture, PackUpdateSignsWhatTheUpdaterAccepts) {
  // The shell's status is 0 only if both commands are found.
  if (std::system("command -v openssl >/dev/null 2>&1 && command -v tar >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "the openssl and tar commands are needed";
  const fs::path src = sandbox.path() / "src", out = sandbox.path() / "out", key = sandbox.path() / "key.pem";
  fs::create_directories(src / "Zarnok.app/Contents");
  write_file(src / "Zarnok.app/Contents/version", "new\n");
  const std::string tool = std::string(ZARNOK_SOURCE_DIR) + "/tools/pack-update";
  // Single quotes make the shell take each path as one word, even with spaces in it.
  const std::string q = "'";
  // The key must be made first: the packing call below is given this file to sign with.
  ASSERT_EQ(std::system((tool + " --new-key " + q + key.string() + q + " >/dev/null").c_str()), 0);
  ASSERT_EQ(std::system((tool + " " + q + (src / "Zarnok.app").string() + q + " 10 " + q + out.string() + q + " " + q +
                         key.string() + q + " >/dev/null")
                            .c_str()),
            0);
  // The public key is worked out from the tool's own private key file, so the updater is
  // configured with the match of the key that signed.
  std::FILE* f = std::fopen(key.c_str(), "r");
  ASSERT_NE(f, nullptr);
  Pkey pkey(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
  // Closed before the assertion, which would leave the test early on failure.
  std::fclose(f);
  ASSERT_TRUE(pkey);

  install_old_bundle();
  // The tool's output folder has the same layout below it as the server's paths.
  const fs::path latest = out / "releases/latest";
  server->set_archive({200, read_file(latest / "macos.tar.gz")});
  server->set_signature({200, read_file(latest / "macos.tar.gz.sig")});
  settings.public_key = public_key_base64(pkey.get());
  StdoutCapture capture;
  auto reports = run_update_alone();
  EXPECT_EQ(capture.finish(), "");
  EXPECT_NE(std::find(reports.begin(), reports.end(), UpdaterClientMessage(Exit{})), reports.end())
      << describe(reports);
  EXPECT_EQ(read_file(bundle() / "Contents/version"), "new\n");
}

// Keys as the build takes them: base64 of exactly 32 bytes.
TEST(UpdateKey, DecodesOnlyBase64Of32Bytes) {
  const std::string good = public_key_base64(new_ed25519_key().get());
  EXPECT_TRUE(decode_public_key(good).has_value());
  EXPECT_TRUE(decode_public_key(" " + good + "\n").has_value());
  // A good key is 44 characters ending in one "=". The bad ones are, after the empty text and
  // plain words: the padding cut off (43 characters), four more characters after the padding, 31
  // bytes (42 characters and "=="), and 33 bytes (the "=" replaced by a letter).
  for (const std::string& bad : {std::string(), std::string("not-a-key"), good.substr(0, 43), good + "AAAA",
                                 good.substr(0, 42) + "==", good.substr(0, 43) + "A"})
    EXPECT_FALSE(decode_public_key(bad).has_value()) << bad;
}

}  // namespace
}  // namespace zk::test
