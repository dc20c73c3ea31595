// Streaming a body from the real HTTPS server: block sizes, announced length,
// and statuses that are not taken for the file.
#include <gtest/gtest.h>

#include <algorithm>

#include "update_thread/detail/https.h"
#include "updater/updater_fixture.h"

namespace zk::test {
namespace {

struct Received {
  int responses = 0;
  std::optional<std::uint64_t> total;
  std::vector<size_t> blocks;
  std::string body;
};

DownloadHandlers recording(Received& r) {
  return {[&r](std::optional<std::uint64_t> total) {
            ++r.responses;
            r.total = total;
            return Status::ok();
          },
          [&r](std::span<const std::byte> block) {
            r.blocks.push_back(block.size());
            r.body.append(reinterpret_cast<const char*>(block.data()), block.size());
            return Status::ok();
          }};
}

TEST_F(UpdaterFixture, BodyArrivesInBlocksOfAtMost8192Bytes) {
  const std::string body = incompressible(300 * 1024 + 7);
  for (ArchiveMode mode : {ArchiveMode::with_length, ArchiveMode::without_length}) {
    server->set_archive({200, body}, mode);
    Received r;
    Status s = download(server->base_url() + "/releases/latest/macos.tar.gz", settings.ca_file, recording(r));
    ASSERT_TRUE(s.is_ok()) << s.text();
    EXPECT_EQ(r.responses, 1);
    EXPECT_EQ(r.body, body);
    EXPECT_LE(*std::max_element(r.blocks.begin(), r.blocks.end()), download_block_size);
    if (mode == ArchiveMode::with_length) EXPECT_EQ(r.total, body.size());
    else EXPECT_FALSE(r.total.has_value());
  }
}

TEST_F(UpdaterFixture, ErrorStatusIsNeverHandedOnAsTheFile) {
  for (int status : {404, 500, 204}) {
    server->set_archive({status, "<html>error page</html>"});
    Received r;
    Status s = download(server->base_url() + "/releases/latest/macos.tar.gz", settings.ca_file, recording(r));
    if (status == 204) {
      // 2xx without a body: an empty file, which unpacking then rejects.
      EXPECT_TRUE(s.is_ok()) << s.text();
      EXPECT_EQ(r.responses, 1);
    } else {
      EXPECT_FALSE(s.is_ok());
      EXPECT_NE(s.text().find("HTTP status " + std::to_string(status)), std::string::npos) << s.text();
      EXPECT_EQ(r.responses, 0);
    }
    EXPECT_TRUE(r.body.empty());
  }
}

TEST_F(UpdaterFixture, HandlerErrorEndsTheDownloadWithItsText) {
  server->set_archive({200, incompressible(100 * 1024)});
  int blocks = 0;
  DownloadHandlers h{[](std::optional<std::uint64_t>) { return Status::ok(); },
                     [&blocks](std::span<const std::byte>) {
                       return ++blocks == 3 ? Status::error("disk on fire") : Status::ok();
                     }};
  Status s = download(server->base_url() + "/releases/latest/macos.tar.gz", settings.ca_file, h);
  EXPECT_EQ(s.text(), "disk on fire");
  EXPECT_EQ(blocks, 3);
}

}  // namespace
}  // namespace zk::test
