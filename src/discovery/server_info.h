// The server-information query: a datagram of our own, outside the transport,
// that asks a game server for its name, players, capacity, version and
// features (docs/protocol.md, "Server information").
//
//   encode_query(nonce)            the asker's query, padded to info_query_size
//   decode_query(bytes)            the nonce, or nothing for anything else
//   encode_answer(nonce, info)     the server's answer
//   decode_answer(bytes)           the answer, or nothing for anything malformed
//
// A server answers only a query at least as long as its answer, so that
// nobody can use it to send a third party more than they sent themselves.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zk {

// Both start with "ZK", never the transport's protocol id (54 09): the
// transport would drop them, and a transport datagram is never taken for one.
inline constexpr std::array<uint8_t, 4> info_query_magic{'Z', 'K', 'I', '?'};
inline constexpr std::array<uint8_t, 4> info_answer_magic{'Z', 'K', 'I', '!'};
inline constexpr uint8_t info_format = 1;
// What askers pad their queries to: room for the longest answer.
inline constexpr size_t info_query_size = 128;
// A longer --name is refused, so every answer fits a padded query.
inline constexpr size_t max_server_name = 64;
// The port servers listen on unless told otherwise, and where a search asks.
inline constexpr uint16_t default_game_port = 33333;

struct ServerInfo {
  uint64_t instance = 0;  // random per server process: one server seen at two addresses is one game
  uint16_t version = 0;   // the arena protocol version its announcement carries
  uint32_t features = 0;  // the announcement's feature bits
  uint8_t players = 0;
  uint8_t capacity = 0;
  std::string name;
  bool operator==(const ServerInfo&) const = default;
};

struct InfoAnswer {
  uint32_t nonce = 0;  // the query's, so the asker matches answers to its search
  ServerInfo info;
  bool operator==(const InfoAnswer&) const = default;
};

// The magic, format and nonce, then zeros up to `padded_to` bytes.
std::vector<uint8_t> encode_query(uint32_t nonce, size_t padded_to = info_query_size);
// The nonce of a query of our format; padding is not read.
std::optional<uint32_t> decode_query(std::span<const uint8_t> datagram);
bool starts_with_query_magic(std::span<const uint8_t> datagram);

std::vector<uint8_t> encode_answer(const InfoAnswer& answer);
std::optional<InfoAnswer> decode_answer(std::span<const uint8_t> datagram);

}  // namespace zk
