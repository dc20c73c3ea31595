/*
 * Checks that a channel keeps order and that each side notices when the other is gone. A side
 * counts as gone when its last Sender or Receiver object is, so the tests drop one by assigning an
 * empty object over it, by leaving its scope or by ending the thread that owns it.
 */
#include "base/channel.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace zk {
namespace {

TEST(Channel, KeepsOrderAcrossTwoThreads) {
  auto [tx, rx] = channel<int>();
  constexpr int n = 100000;
  // The sender has to be moved, not copied: one left behind in this function would keep the
  // channel connected and the recv() loop below would never end.
  std::thread producer([tx = std::move(tx)] {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(tx.send(i));
  });
  std::vector<int> got;
  while (auto v = rx.recv()) got.push_back(*v);  // ends when the producer's sender is gone
  producer.join();
  ASSERT_EQ(got.size(), size_t(n));
  for (int i = 0; i < n; ++i) ASSERT_EQ(got[i], i);
}

TEST(Channel, TryRecvTellsEmptyFromDisconnected) {
  auto [tx, rx] = channel<std::string>();
  EXPECT_EQ(rx.try_recv().status, RecvStatus::empty);
  tx.send("a");
  {
    auto copy = tx;  // a second sender keeps it connected
    // Leaves copy as the only sender, so the closing brace of this block is what disconnects the
    // channel.
    tx = Sender<std::string>();
    auto r = rx.try_recv();
    ASSERT_TRUE(r);
    EXPECT_EQ(*r.value, "a");
    EXPECT_EQ(rx.try_recv().status, RecvStatus::empty);
    copy.send("b");
  }
  // All senders gone: queued values still arrive, then disconnected.
  EXPECT_EQ(*rx.try_recv().value, "b");
  EXPECT_EQ(rx.try_recv().status, RecvStatus::disconnected);
  EXPECT_FALSE(rx.recv().has_value());
}

TEST(Channel, SendFailsOnlyWhenEveryReceiverIsGone) {
  auto [tx, rx] = channel<int>();
  auto rx2 = rx;
  // rx2 still holds the channel open, so the next send succeeds although nobody ever receives the
  // value.
  rx = Receiver<int>();
  EXPECT_TRUE(tx.send(1));
  EXPECT_FALSE(tx.is_disconnected());
  rx2 = Receiver<int>();
  EXPECT_FALSE(tx.send(2));
  EXPECT_TRUE(tx.is_disconnected());
}

TEST(Channel, BlockingRecvWakesWhenTheLastSenderLeavesFromAnotherThread) {
  auto [tx, rx] = channel<int>();
  std::thread t([tx = std::move(tx)]() mutable {
    // Gives the main thread time to block in recv() first. If it is slower than that, the result
    // is the same but no wake-up is exercised.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    tx = Sender<int>();
  });
  EXPECT_FALSE(rx.recv().has_value());
  t.join();
  EXPECT_EQ(rx.recv_timeout(std::chrono::milliseconds(1)).status, RecvStatus::disconnected);
}

}  // namespace
}  // namespace zk
