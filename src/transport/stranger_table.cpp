#include "transport/stranger_table.h"

namespace zk {
namespace {
// The index gives its bucket array back once it holds less than an eighth of
// what the array was sized for, so a flood does not leave it large for ever.
constexpr size_t shrink_below = 8;
constexpr size_t min_buckets = 64;
}  // namespace

StrangerRecord* StrangerTable::find(const SocketAddress& a) {
  auto it = index_.find(a);
  return it == index_.end() ? nullptr : &*it->second;
}

const StrangerRecord* StrangerTable::find(const SocketAddress& a) const {
  auto it = index_.find(a);
  return it == index_.end() ? nullptr : &*it->second;
}

StrangerRecord* StrangerTable::heard(const SocketAddress& a) {
  auto it = index_.find(a);
  if (it == index_.end()) return nullptr;
  order_.splice(order_.end(), order_, it->second);
  return &*it->second;
}

StrangerRecord& StrangerTable::add(const SocketAddress& a, std::optional<StrangerRecord>& evicted) {
  evicted.reset();
  if (index_.size() >= capacity_) evicted = take_oldest();
  order_.emplace_back().remote = a;
  index_.emplace(a, std::prev(order_.end()));
  return order_.back();
}

std::optional<StrangerRecord> StrangerTable::take(const SocketAddress& a) {
  auto it = index_.find(a);
  if (it == index_.end()) return std::nullopt;
  StrangerRecord r = std::move(*it->second);
  erase(it->second);
  return r;
}

StrangerRecord StrangerTable::take_oldest() {
  StrangerRecord r = std::move(order_.front());
  erase(order_.begin());
  return r;
}

void StrangerTable::erase(List::iterator it) {
  index_.erase(it->remote);
  order_.erase(it);
  if (index_.bucket_count() > min_buckets && index_.size() * shrink_below < index_.bucket_count()) index_.rehash(0);
}

}  // namespace zk
