// Streaming a body from the real HTTPS server: block sizes, announced length,
// and statuses that are not taken for the file.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/updater/updater_fixture.h"
#include "update_thread/detail/https.h"

namespace zk::test {
namespace {

// What one download handed its handlers. Block sizes and joined bytes are kept apart, so the size
// limit and the content can be checked separately.
struct Received {
  int responses = 0;
  std::optional<std::uint64_t> total;
  std::vector<size_t> blocks;
  std::string body;
};

// Both lambdas hold `r` by reference, so it must outlive the download. They return success, so
// recording never ends a transfer.
DownloadHandlers recording(Received& r) {
  return {[&r](std::optional<std::uint64_t> total) {
            ++r.responses;
            r.total = total;
            return Result<void>();
          },
          [&r](std::span<const std::byte> block) {
            r.blocks.push_back(block.size());
            r.body.append(reinterpret_cast<const char*>(block.data()), block.size());
            return Result<void>();
          }};
}

TEST_F(UpdaterFixture, BodyArrivesInBlocksOfAtMost8192Bytes) {
  // 307207 bytes is no multiple of 8192: 37 full blocks leave 4103 bytes, so the last part of the
  // body cannot fill a block.
  const std::string body = incompressible(300 * 1024 + 7);
  for (ArchiveMode mode : {ArchiveMode::with_length, ArchiveMode::without_length}) {
    server->set_archive({200, body}, mode);
    Received r;
    Result<void> s = download(server->base_url() + "/releases/latest/macos.tar.gz", settings.ca_file, recording(r));
    ASSERT_TRUE(s.ok()) << s.error().message;
    EXPECT_EQ(r.responses, 1);
    EXPECT_EQ(r.body, body);
    EXPECT_LE(*std::max_element(r.blocks.begin(), r.blocks.end()), download_block_size);
    // Without an announced length the total must be absent, not zero or a guess.
    if (mode == ArchiveMode::with_length) EXPECT_EQ(r.total, body.size());
    else EXPECT_FALSE(r.total.has_value());
  }
}

TEST_F(UpdaterFixture, ErrorStatusIsNeverHandedOnAsTheFile) {
  for (int status : {404, 500, 204}) {
    server->set_archive({status, "<html>error page</html>"});
    Received r;
    Result<void> s = download(server->base_url() + "/releases/latest/macos.tar.gz", settings.ca_file, recording(r));
    if (status == 204) {
      // 2xx without a body: an empty file, which unpacking then rejects.
      EXPECT_TRUE(s.ok()) << s.error().message;
      EXPECT_EQ(r.responses, 1);
    } else {
      EXPECT_FALSE(s.ok());
      EXPECT_NE(s.error().message.find("HTTP status " + std::to_string(status)), std::string::npos)
          << s.error().message;
      // Zero means the status was refused before the response handler ran, so a caller never
      // starts on an error page.
      EXPECT_EQ(r.responses, 0);
    }
    EXPECT_TRUE(r.body.empty());
  }
}

TEST_F(UpdaterFixture, HandlerErrorEndsTheDownloadWithItsText) {
  server->set_archive({200, incompressible(100 * 1024)});
  int blocks = 0;
  DownloadHandlers h{[](std::optional<std::uint64_t>) { return Result<void>(); },
                     [&blocks](std::span<const std::byte>) {
                       // Blocks 1 and 2 succeed and the third fails. 100 KiB in blocks of at most
                       // 8192 bytes needs at least 13, so more data is still due.
                       return ++blocks == 3 ? Result<void>(Error{"disk on fire"}) : Result<void>();
                     }};
  Result<void> s = download(server->base_url() + "/releases/latest/macos.tar.gz", settings.ca_file, h);
  EXPECT_EQ(s.error().message, "disk on fire");
  // A higher count would mean blocks were still handed on after the handler's error.
  EXPECT_EQ(blocks, 3);
}

}  // namespace
}  // namespace zk::test
