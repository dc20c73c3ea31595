// The responder below the transport, over a scripted socket: which datagrams it
// answers, which it drops, and that everything else reaches the transport
// byte for byte.
#include "discovery/info_responder.h"

#include <gtest/gtest.h>

#include <deque>

namespace zk {
namespace {

// The tests queue datagrams in a ScriptedSocket, wrap it in the InfoResponderSocket under test,
// and read through that wrapper as the transport would. What drain() returns is what reached the
// transport, and what the scripted socket holds in sent is what the responder answered. Answers
// are produced during those reads, so drain() has to run before sent or the counts are checked.
class ScriptedSocket final : public DatagramSocket {
 public:
  struct Datagram {
    std::vector<uint8_t> bytes;
    SocketAddress peer;
  };
  std::deque<Datagram> incoming;
  std::vector<Datagram> sent;

  std::error_code send_to(std::span<const uint8_t> d, const SocketAddress& to) override {
    sent.push_back({{d.begin(), d.end()}, to});
    return {};
  }
  Received recv_from(std::span<uint8_t> buffer) override {
    Received r;
    if (incoming.empty()) return r;
    // Copied, because pop_front destroys the queued element while its bytes and peer are still
    // needed.
    const Datagram d = incoming.front();
    incoming.pop_front();
    r.status = Received::Status::datagram;
    // A datagram longer than the buffer is cut to fit, and its remainder is lost with the pop
    // above.
    r.size = std::min(buffer.size(), d.bytes.size());
    std::copy_n(d.bytes.begin(), r.size, buffer.begin());
    r.from = d.peer;
    return r;
  }
  SocketAddress local_address() const override { return SocketAddress::loopback_v4(33333); }
};

const SocketAddress asker = SocketAddress::loopback_v4(40000);

struct Responder {
  // Points into the socket that responder owns, so it is valid only as long as responder lives.
  ScriptedSocket* socket = nullptr;
  std::shared_ptr<ServerInfoBoard> board;
  std::unique_ptr<InfoResponderSocket> responder;
  explicit Responder(double rate = 200.0, std::string name = "Arena") {
    auto s = std::make_unique<ScriptedSocket>();
    socket = s.get();
    board = std::make_shared<ServerInfoBoard>(ServerInfo{42, 1, 0x7, 0, 64, std::move(name)});
    responder = std::make_unique<InfoResponderSocket>(std::move(s), board, rate);
  }
  // One transport poll's read: what the transport got.
  std::vector<std::vector<uint8_t>> drain() {
    std::vector<std::vector<uint8_t>> got;
    std::vector<uint8_t> buffer(1500);
    // The bound keeps a responder that never runs dry from hanging the test; the largest script
    // here is 1001 datagrams.
    for (int i = 0; i < 10000; ++i) {
      Received r = responder->recv_from(buffer);
      if (r.status != Received::Status::datagram) {
        // A read without a datagram may only mean that queries were swallowed, so reading goes on
        // until the script is empty too.
        if (socket->incoming.empty()) break;
        continue;
      }
      got.emplace_back(buffer.begin(), buffer.begin() + std::ptrdiff_t(r.size));
    }
    return got;
  }
};

struct QueryCase {
  const char* name;
  std::vector<uint8_t> datagram;
  bool answered;
};
// GoogleTest calls this to print the parameter, so a failure shows the case's name and not its
// bytes.
void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }

std::vector<uint8_t> query_of_size(size_t n) { return encode_query(77, n); }

class ResponderQueries : public testing::TestWithParam<QueryCase> {};

TEST_P(ResponderQueries, AnswerOnlyWhatIsPaddedEnoughAndNeverPassQueriesOn) {
  Responder r;
  // Set after the responder was built with 0 players, so the 5 expected below shows that the
  // answer takes the board's current count.
  r.board->set_players(5);
  r.socket->incoming.push_back({GetParam().datagram, asker});
  EXPECT_TRUE(r.drain().empty()) << "a query reached the transport";
  if (!GetParam().answered) {
    EXPECT_TRUE(r.socket->sent.empty());
    return;
  }
  ASSERT_EQ(r.socket->sent.size(), 1u);
  EXPECT_EQ(r.socket->sent[0].peer, asker);
  // An answer may not be larger than its query, or the server would send out more bytes than it
  // was sent.
  EXPECT_LE(r.socket->sent[0].bytes.size(), GetParam().datagram.size());
  auto answer = decode_answer(r.socket->sent[0].bytes);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, (InfoAnswer{77, ServerInfo{42, 1, 0x7, 5, 64, "Arena"}}));
}

// "Arena" makes a 32-byte answer.
INSTANTIATE_TEST_SUITE_P(Queries, ResponderQueries,
                         testing::Values(QueryCase{"Padded", query_of_size(info_query_size), true},
                                         QueryCase{"JustLongEnough", query_of_size(32), true},
                                         QueryCase{"OneByteShort", query_of_size(31), false},
                                         QueryCase{"Unpadded", query_of_size(0), false},
                                         QueryCase{"OtherFormat",
                                                   [] {
                                                     auto q = query_of_size(info_query_size);
                                                     // Byte 4 is the format, right after the four magic
                                                     // bytes; the length stays sufficient, so the format
                                                     // alone decides this case.
                                                     q[4] = 9;
                                                     return q;
                                                   }(),
                                                   false},
                                         QueryCase{"OnlyMagic", {'Z', 'K', 'I', '?'}, false}),
                         [](const testing::TestParamInfo<QueryCase>& i) { return std::string(i.param.name); });

TEST(InfoResponder, EveryOtherDatagramPassesUnchangedInOrder) {
  Responder r;
  // The near misses matter here: b differs from a query in its fourth byte, d stops after the
  // first, and c is an empty datagram, which must still arrive as one and not be taken for an
  // empty socket.
  const std::vector<uint8_t> a{0x54, 0x09, 1, 2, 3}, b{'Z', 'K', 'I', '!', 1}, c{}, d{'Z'};
  for (const auto& x : {a, query_of_size(info_query_size), b, c, query_of_size(3), d})
    r.socket->incoming.push_back({x, asker});
  EXPECT_EQ(r.drain(), (std::vector<std::vector<uint8_t>>{a, b, c, d}));
  EXPECT_EQ(r.socket->sent.size(), 1u);
  EXPECT_EQ(r.responder->counts().answered, 1u);
  EXPECT_EQ(r.responder->counts().too_short, 1u);
}

// A flood of queries gets at most the second's budget of answers, and the
// transport's datagrams behind it still come through.
TEST(InfoResponder, AnswersAtMostItsBudgetAndLetsTheTransportThrough) {
  // The low rate makes the budget of 50 run out early in the flood of 1000.
  Responder r(50.0);
  for (int i = 0; i < 1000; ++i) r.socket->incoming.push_back({query_of_size(info_query_size), asker});
  const std::vector<uint8_t> game{0x54, 0x09, 7};
  r.socket->incoming.push_back({game, asker});
  EXPECT_EQ(r.drain(), std::vector<std::vector<uint8_t>>{game});
  // The bucket holds a second's worth; the drain takes far less than a second more.
  EXPECT_GE(r.socket->sent.size(), 50u);
  // The margin leaves room for refill on a slow machine: 50 at the start plus 50 a second reaches
  // 200 only after three seconds.
  EXPECT_LT(r.socket->sent.size(), 200u);
  // Each query must be counted exactly once, as answered or as over budget; the game datagram
  // belongs to neither.
  EXPECT_EQ(r.responder->counts().answered + r.responder->counts().over_budget, 1000u);
}

}  // namespace
}  // namespace zk
