// The update's download and install against the plainest possible download:
// libcurl into /dev/null, same server, same TLS checks. Also reports how much
// the process's peak memory grew during one update (goal: under 32 MB, since
// the archive is streamed to disk and never held whole). The update runs
// without a key (/0) and with one (/1: the signature is fetched and checked);
// goal: /1 within 1.2x of /0. What /1 adds is the SHA-512 of the archive
// (about 11 ms for 8 MB on one core). It took about 2.1x when the signature
// was fetched after the archive, on a new connection, from a server that held
// small answers back for the client's delayed ACK (Nagle's algorithm).
//
// Size: ZARNOK_BENCH_UPDATER_MB if set; else 200 MB with ZARNOK_BENCH_FULL=1;
// else 8 MB, so the CI smoke run stays short.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <openssl/evp.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "support/archive/tar_gz_builder.h"
#include "support/https/https_test_server.h"
#include "support/https/test_pki.h"
#include "support/sandbox/sandbox.h"
#include "update_thread/detail/upgrade.h"

namespace zk {
namespace {

namespace fs = std::filesystem;

size_t archive_megabytes() {
  if (const char* mb = std::getenv("ZARNOK_BENCH_UPDATER_MB")) return std::strtoul(mb, nullptr, 10);
  const char* full = std::getenv("ZARNOK_BENCH_FULL");
  return full && std::string(full) == "1" ? 200 : 8;
}

// Incompressible content, so the archive is as large as its payload.
std::string payload(size_t size) {
  std::string out(size, '\0');
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (size_t i = 0; i + 8 <= size; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(out.data() + i, &x, 8);
  }
  return out;
}

struct World {
  test::Sandbox sandbox;
  test::KeyAndCert ca = test::make_ca("Zarnok bench CA");
  std::unique_ptr<test::HttpsTestServer> server;
  std::string ca_file;
  std::string public_key;  // base64, of the key that signed the archive
  size_t archive_size = 0;

  World() {
    ca_file = (sandbox.path() / "ca.pem").string();
    test::write_pem(ca.cert.get(), ca_file);
    std::string archive;
    {
      test::TarGzBuilder b;
      b.dir("Zarnok.app").dir("Zarnok.app/Contents").file("Zarnok.app/Contents/version", "bench\n");
      b.file("Zarnok.app/Contents/payload.bin", payload(archive_megabytes() << 20));
      archive = b.finish();
    }
    archive_size = archive.size();
    server = std::make_unique<test::HttpsTestServer>(ca);
    sign(archive);
    server->set_archive({200, std::move(archive)});
  }

  // As tools/pack-update does: Ed25519 over the archive's SHA-512 digest.
  void sign(const std::string& archive) {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    unsigned char digest[64], raw[32], text[64] = {};
    unsigned int dlen = 0;
    size_t rlen = sizeof raw, slen = 64;
    std::string sig(64, '\0');
    EVP_Digest(archive.data(), archive.size(), digest, &dlen, EVP_sha512(), nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &slen, digest, dlen);
    EVP_PKEY_get_raw_public_key(key, raw, &rlen);
    public_key.assign(reinterpret_cast<char*>(text), size_t(EVP_EncodeBlock(text, raw, 32)));
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    server->set_signature({200, sig});
  }
};

World& world() {
  static World w;
  return w;
}

// Resident set and its peak, in kB, from /proc/self/status.
long status_kb(const std::string& key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(key + ":", 0) == 0) return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
  return -1;
}

// Lets VmHWM measure from now on (Linux: writing 5 to clear_refs resets the peak).
bool reset_peak_rss() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
  f.flush();
  return static_cast<bool>(f);
}

void BM_UpdateDownloadAndInstall(benchmark::State& state) {
  World& w = world();
  double peak_growth_mb = -1;
  for (auto _ : state) {
    state.PauseTiming();
    test::Sandbox box;
    UpdaterSettings settings;
    settings.base_url = w.server->base_url();
    settings.install_dir = box.path() / "Applications";
    settings.bundle_name = "Zarnok.app";
    settings.ca_file = w.ca_file;
    settings.temp_dir = box.path();
    settings.relaunch_command = "true {}";
    if (state.range(0) == 1) settings.public_key = w.public_key;
    auto [tx, rx] = channel<UpdaterClientMessage>();
    // The game drains the reports once a frame.
    std::atomic<bool> done{false};
    std::thread drain([&rx, &done] {
      while (!done) {
        while (rx.try_recv()) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
      }
    });
    const long rss_before = status_kb("VmRSS");
    const bool peak_ok = reset_peak_rss();
    state.ResumeTiming();

    Result<void> s = upgrade(tx, settings);

    state.PauseTiming();
    if (peak_ok) peak_growth_mb = static_cast<double>(status_kb("VmHWM") - rss_before) / 1024.0;
    done = true;
    drain.join();
    if (!s) state.SkipWithError(s.error().message.c_str());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(w.archive_size));
  state.counters["archive_MB"] = static_cast<double>(w.archive_size) / (1 << 20);
  state.counters["peak_rss_growth_MB"] = peak_growth_mb;
}
BENCHMARK(BM_UpdateDownloadAndInstall)->ArgName("signed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// Baseline: the same bytes over the same verified TLS, thrown away.
void BM_PlainCurlDownloadToDevNull(benchmark::State& state) {
  World& w = world();
  const std::string url = w.server->base_url() + "/releases/latest/macos.tar.gz";
  for (auto _ : state) {
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_CAINFO, w.ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
    CURLcode code = curl_easy_perform(c);
    curl_easy_cleanup(c);
    if (code != CURLE_OK) state.SkipWithError(curl_easy_strerror(code));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(w.archive_size));
  state.counters["archive_MB"] = static_cast<double>(w.archive_size) / (1 << 20);
}
BENCHMARK(BM_PlainCurlDownloadToDevNull)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zk

BENCHMARK_MAIN();
