// The real zarnok-server on loopback answers a search with what it was started
// with, and answers nothing to a query shorter than its answer.
#include "discovery/game_finder.h"
#include "support/process/child_process.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace zk {
namespace {

using namespace std::chrono_literals;

// Each test starts a real server process on a loopback port the system picks, and reads that port
// from the line the server prints. The parameterized test then runs a GameFinder search against it
// and compares the one game found with the start flags. The last test sends queries through a
// plain UDP socket instead, because it needs control over their exact size.
struct Server {
  test::ChildProcess process;
  uint16_t port = 0;
  explicit Server(std::vector<std::string> flags)
      : process([&] {
          std::vector<std::string> argv{ZARNOK_SERVER_PATH};
          argv.insert(argv.end(), flags.begin(), flags.end());
          argv.push_back("127.0.0.1:0");
          return argv;
        }()) {
    // Waiting for this line also keeps a query from being sent before the server listens. Without
    // it port stays 0, which the tests check first.
    auto text = process.wait_for_rest("Listening on ", 10s);
    EXPECT_TRUE(text) << "the server printed no address";
    if (text) port = SocketAddress::parse(*text).value_or(SocketAddress{}).port();
  }
};

std::vector<FoundGame> search(uint16_t port) {
  FinderOptions o;
  o.ports = {port};
  o.ipv4_broadcast = o.ipv6_multicast = false;
  o.duration = 1000ms;
  auto finder = GameFinder::make(o);
  // ASSERT_TRUE returns without a value and so cannot be used in this function; the check is
  // followed by an explicit return.
  EXPECT_TRUE(finder) << finder.error().message;
  if (!finder) return {};
  finder->start(GameFinder::Clock::now());
  // Answers are collected only by poll, so it is called repeatedly until the search time is over.
  while (finder->searching(GameFinder::Clock::now())) {
    finder->poll(GameFinder::Clock::now());
    std::this_thread::sleep_for(2ms);
  }
  return finder->games();
}

struct StartCase {
  const char* name;
  std::vector<std::string> flags;
  std::string shown;
  uint32_t features;
};
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class LoopbackSearch : public testing::TestWithParam<StartCase> {};

TEST_P(LoopbackSearch, FindsTheServerAsStarted) {
  Server server(GetParam().flags);
  ASSERT_NE(server.port, 0);
  const auto games = search(server.port);
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games[0].address, SocketAddress::loopback_v4(server.port));
  EXPECT_EQ(games[0].info.name, GetParam().shown);
  EXPECT_EQ(games[0].info.features, GetParam().features);
  EXPECT_EQ(games[0].info.version, 1);
  EXPECT_EQ(games[0].info.players, 0);
  EXPECT_EQ(games[0].info.capacity, 64);
  EXPECT_GE(games[0].ping.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, LoopbackSearch,
                         testing::Values(StartCase{"Default", {}, "Zarnok arena", 0x1f},
                                         StartCase{"Named", {"--name", "Friday night"}, "Friday night", 0x1f},
                                         StartCase{"OlderFeatures", {"--features", "0x3"}, "Zarnok arena", 0x3}),
                         [](const testing::TestParamInfo<StartCase>& i) { return std::string(i.param.name); });

// Over a real socket: the padded query is answered, one byte short of the
// answer's size is not.
TEST(LoopbackSearch, AnswersNoQueryShorterThanTheAnswer) {
  Server server({"--name", "Arena"});
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(server.port);
  // Sends one query of the given size and returns the answer's length, or -1 if none comes within
  // 1.5 seconds.
  auto answer_to = [&](size_t size) -> long {
    const auto q = encode_query(1, size);
    ::sendto(fd, q.data(), q.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 1500) != 1) return -1;
    uint8_t buffer[512];
    return long(::recv(fd, buffer, sizeof buffer, 0));
  };
  const long full = answer_to(info_query_size);
  ASSERT_GT(full, 0) << "no answer to a padded query";
  // For "Arena" the answer is 27 bytes plus the 5 of the name, so 31 bytes must get silence and 32
  // an answer. The second check also shows that the server still answers after ignoring a query.
  EXPECT_EQ(answer_to(size_t(full) - 1), -1) << "answered a query shorter than the answer";
  EXPECT_EQ(answer_to(size_t(full)), full);
  ::close(fd);
}

}  // namespace
}  // namespace zk
