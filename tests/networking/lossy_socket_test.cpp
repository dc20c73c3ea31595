// The fault injector itself: a clean pass-through at zero rates, and each
// fault visible on a real socket at the receiving end.
#include "support/net/lossy_socket.h"

#include <gtest/gtest.h>

#include <map>

#include "support/net/transport_harness.h"

namespace zk {
namespace {
using namespace test;

// Sends numbered datagrams through a faulty socket to a plain one and tallies what the receiver
// sees. run() drains the receiver during and after sending, and the tally is compared with the
// faults switched on. Each case expects its own fault to show and the other two to stay absent.
struct Observed {
  size_t received = 0, duplicates = 0, out_of_order = 0, missing = 0;
};

Observed run(Faults faults, int n) {
  auto rx = bind_loopback();
  LossySocket tx(bind_loopback(), faults, 7);
  std::map<int, int> seen;
  Observed o;
  int last = -1;
  std::vector<uint8_t> buf(16);
  auto drain = [&] {
    for (;;) {
      Received r = rx->recv_from(buf);
      if (r.status != Received::Status::datagram) break;
      int v = buf[0] << 8 | buf[1];
      ++o.received;
      if (seen[v]++) ++o.duplicates;
      // Arrivals 0, 2, 1 count once: 1 is below the highest number so far, 2. An immediate repeat
      // equals it and does not count.
      if (v < last) ++o.out_of_order;
      last = std::max(last, v);
    }
  };
  for (int i = 0; i < n; ++i) {
    std::vector<uint8_t> d{uint8_t(i >> 8), uint8_t(i)};
    EXPECT_FALSE(tx.send_to(d, rx->local_address()));
    if (i % 64 == 0) drain();  // keep the receive queue short
  }
  Received none = tx.recv_from(buf);  // releases anything held back
  EXPECT_NE(none.status, Received::Status::datagram);
  // drain() stops at the first empty read, so give the last datagrams up to 100 ms to show up.
  wait_readable(rx->fd(), 100ms);
  drain();
  for (int i = 0; i < n; ++i) o.missing += seen.count(i) ? 0 : 1;
  return o;
}

TEST(LossySocketTest, EachFaultShowsAtTheReceiver) {
  struct Case {
    const char* name;
    Faults faults;
    bool missing, duplicates, out_of_order;
  } cases[] = {
      {"clean", {}, false, false, false},
      {"drop", {0.2, 0, 0}, true, false, false},
      {"duplicate", {0, 0.2, 0}, false, true, false},
      {"reorder", {0, 0, 0.2}, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Observed o = run(c.faults, 1000);
    EXPECT_EQ(o.missing > 0, c.missing);
    EXPECT_EQ(o.duplicates > 0, c.duplicates);
    EXPECT_EQ(o.out_of_order > 0, c.out_of_order);
    // Duplicates can push the total above 1000, hence a lower bound.
    if (!c.missing) {
      EXPECT_GE(o.received, 1000u);
    }
  }
}

}  // namespace
}  // namespace zk
