// Events<T>: double-buffered event queues, rotated once per frame in the First stage.
// Each reader keeps its own cursor, so every reader sees each event once; an event
// stays readable for two frames (the one it was sent in and the next), then is lost.
//
//   world.resource<Events<Hit>>().send(Hit{...});
//   EventReader<Hit> reader;                          // kept by the reading system
//   for (const Hit& h : reader.read(world)) {...}
#pragma once

#include "engine/world.h"

#include <vector>

namespace zk {

template <typename T>
class Events {
 public:
  void send(T event) { newer_.push_back({count_++, std::move(event)}); }

  // Drops the older buffer and starts a new one; the storage is reused.
  void update() {
    std::swap(older_, newer_);
    newer_.clear();
  }

  // Ids of all events ever sent, for reader cursors.
  size_t event_count() const { return count_; }

  struct Instance {
    size_t id;
    T event;
  };
  const std::vector<Instance>& older() const { return older_; }
  const std::vector<Instance>& newer() const { return newer_; }

 private:
  std::vector<Instance> older_;
  std::vector<Instance> newer_;
  size_t count_ = 0;
};

// The events a reader has not seen yet, over both buffers, oldest first.
template <typename T>
class EventRange {
 public:
  using Instance = typename Events<T>::Instance;
  EventRange(const std::vector<Instance>& a, size_t a_from, const std::vector<Instance>& b, size_t b_from)
      : a_(&a), b_(&b), a_from_(a_from), b_from_(b_from) {}

  class iterator {
   public:
    iterator(const EventRange* r, size_t i) : r_(r), i_(i) {}
    const T& operator*() const {
      size_t na = r_->a_->size() - r_->a_from_;
      return i_ < na ? (*r_->a_)[r_->a_from_ + i_].event : (*r_->b_)[r_->b_from_ + i_ - na].event;
    }
    const T* operator->() const { return &**this; }
    iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const iterator& o) const { return i_ == o.i_; }

   private:
    const EventRange* r_;
    size_t i_;
  };
  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, size()); }
  size_t size() const { return (a_->size() - a_from_) + (b_->size() - b_from_); }
  bool empty() const { return size() == 0; }

 private:
  const std::vector<Instance>* a_;
  const std::vector<Instance>* b_;
  size_t a_from_, b_from_;
};

template <typename T>
class EventReader {
 public:
  // Marks everything up to now as read and returns what was new.
  EventRange<T> read(const Events<T>& events) {
    size_t a_from = first_unread(events.older());
    size_t b_from = first_unread(events.newer());
    last_ = events.event_count();
    return EventRange<T>(events.older(), a_from, events.newer(), b_from);
  }
  EventRange<T> read(World& world) { return read(world.resource<Events<T>>()); }

  size_t unread(const Events<T>& events) const {
    return (events.older().size() - first_unread(events.older())) +
           (events.newer().size() - first_unread(events.newer()));
  }
  void clear(const Events<T>& events) { last_ = events.event_count(); }

 private:
  size_t first_unread(const std::vector<typename Events<T>::Instance>& v) const {
    if (v.empty() || v.front().id >= last_) return 0;
    size_t skipped = last_ - v.front().id;
    return skipped > v.size() ? v.size() : skipped;
  }
  size_t last_ = 0;
};

// Sends an event of a registered type.
template <typename T>
void send_event(World& world, T event) {
  world.resource<Events<T>>().send(std::move(event));
}

}  // namespace zk
