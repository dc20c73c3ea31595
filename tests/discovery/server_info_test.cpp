// The server-information query and answer, byte for byte, and what a decoder
// refuses.
#include "discovery/server_info.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

// These tests pin the wire format by comparing encoded bytes with literal ones, then feed the
// decoders damaged input that they must refuse. The sample's id has eight different bytes, so a
// wrong byte order shows up in the comparison.
ServerInfo sample(std::string name) { return ServerInfo{0x0102030405060708ull, 1, 0x7, 3, 64, std::move(name)}; }

TEST(ServerInfoWire, QueryIsMagicFormatNonceThenZeros) {
  const auto q = encode_query(0xA1B2C3D4);
  ASSERT_EQ(q.size(), info_query_size);
  const std::vector<uint8_t> head{'Z', 'K', 'I', '?', 1, 0xD4, 0xC3, 0xB2, 0xA1};
  // The head is 4 magic bytes, 1 for the format and 4 for the nonce, lowest byte first; padding
  // therefore starts at offset 9.
  EXPECT_EQ(std::vector<uint8_t>(q.begin(), q.begin() + 9), head);
  for (size_t i = 9; i < q.size(); ++i) EXPECT_EQ(q[i], 0) << i;
  EXPECT_EQ(decode_query(q), 0xA1B2C3D4u);
}

TEST(ServerInfoWire, AnswerLayout) {
  const auto a = encode_answer(InfoAnswer{0x11223344, sample("ab")});
  // After the 9-byte head come the id in 8 bytes, version in 2, features in 4, players and
  // capacity in 1 each, then the name's length and the name at offset 27.
  const std::vector<uint8_t> want{'Z', 'K', 'I', '!', 1, 0x44, 0x33, 0x22, 0x11, 8,  7, 6, 5,   4,  3,
                                  2,   1,   1,   0,   7, 0,    0,    0,    3,    64, 2, 0, 'a', 'b'};
  EXPECT_EQ(a, want);
  EXPECT_EQ(decode_answer(a), (InfoAnswer{0x11223344, sample("ab")}));
}

// The longest name fits a padded query: a server can always answer one.
TEST(ServerInfoWire, EveryAnswerFitsAPaddedQuery) {
  // The size grows with the name, 27 + n bytes, so the longest name is the tightest case.
  for (size_t n = 0; n <= max_server_name; ++n)
    EXPECT_LE(encode_answer(InfoAnswer{1, sample(std::string(n, 'x'))}).size(), info_query_size) << n;
}

TEST(ServerInfoWire, NeverStartsLikeATransportDatagram) {
  EXPECT_NE(info_query_magic[0], 0x54);
  EXPECT_NE(info_answer_magic[0], 0x54);
}

struct BadAnswer {
  const char* name;
  std::vector<uint8_t> bytes;
};
void PrintTo(const BadAnswer& c, std::ostream* os) { *os << c.name; }

class RefusedAnswer : public testing::TestWithParam<BadAnswer> {};

TEST_P(RefusedAnswer, DecodesToNothing) { EXPECT_FALSE(decode_answer(GetParam().bytes)); }

// Starts from a valid answer, so the single change is the reason for the refusal.
std::vector<uint8_t> answer_with(std::function<void(std::vector<uint8_t>&)> change) {
  auto a = encode_answer(InfoAnswer{5, sample("name")});
  change(a);
  return a;
}

// CutName leaves 3 bytes where the length says 4. NameLongerThanAllowed raises the length at
// offset 25 past the limit.
INSTANTIATE_TEST_SUITE_P(Answers, RefusedAnswer,
                         testing::Values(BadAnswer{"Empty", {}}, BadAnswer{"OnlyMagic", {'Z', 'K', 'I', '!'}},
                                         BadAnswer{"AQuery", encode_query(5)},
                                         BadAnswer{"OtherFormat", answer_with([](auto& a) { a[4] = 2; })},
                                         BadAnswer{"CutName", answer_with([](auto& a) { a.pop_back(); })},
                                         BadAnswer{"NameLongerThanAllowed",
                                                   answer_with([](auto& a) { a[25] = uint8_t(max_server_name + 1); })},
                                         BadAnswer{"TransportDatagram", {0x54, 0x09, 0, 0, 0, 0, 0, 0}}),
                         [](const testing::TestParamInfo<BadAnswer>& i) { return std::string(i.param.name); });

TEST(ServerInfoWire, QueriesOfAnotherFormatOrTooShortAreNone) {
  auto q = encode_query(9);
  q[4] = 2;
  EXPECT_FALSE(decode_query(q));
  // Seven bytes have the right magic and format but end inside the nonce; the next case has all
  // nine but the wrong magic.
  EXPECT_FALSE(decode_query(std::vector<uint8_t>{'Z', 'K', 'I', '?', 1, 0, 0}));
  EXPECT_FALSE(decode_query(std::vector<uint8_t>{0x54, 0x09, 1, 2, 3, 4, 5, 6, 7}));
}

}  // namespace
}  // namespace zk
