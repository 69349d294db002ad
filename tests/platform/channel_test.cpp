// ctest-labels: unit tsan
#include "platform/concurrency/channel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace kovra {
namespace {

using namespace std::chrono_literals;

// Values from two senders arrive in send order. Once the last sender goes, recv_for reports Closed
// without waiting its 10 s, and recv gives nullopt.
TEST(Channel, DeliversInOrderThenClosesWhenTheLastSenderGoes) {
  auto [sender, receiver] = make_channel<int>();
  ChannelSender<int> copy = sender;
  EXPECT_TRUE(sender.send(1));
  EXPECT_TRUE(copy.send(2));
  sender.reset();
  // A reset sender can no longer send.
  EXPECT_FALSE(sender.send(9));
  EXPECT_EQ(receiver.recv_for(0ms).value, 1);
  EXPECT_EQ(receiver.recv_for(0ms).status, ChannelRecvStatus::Value);
  // One sender is still alive and the queue is empty, so a short wait times out rather than
  // closing.
  EXPECT_EQ(receiver.recv_for(1ms).status, ChannelRecvStatus::Timeout);
  { const ChannelSender<int> gone = std::move(copy); }
  EXPECT_EQ(receiver.recv_for(10s).status, ChannelRecvStatus::Closed);
  EXPECT_EQ(receiver.recv(), std::nullopt);
}

// Dropping the receiver makes every later send fail.
TEST(Channel, SendingFailsOnceTheReceiverIsGone) {
  auto [sender, receiver] = make_channel<std::string>();
  { const ChannelReceiver<std::string> gone = std::move(receiver); }
  EXPECT_FALSE(sender.send("lost"));
}

TEST(Channel, ClosingWakesAWaitingReceiver) {
  auto [sender, receiver] = make_channel<int>();
  // A close from another thread after 5 ms must wake the 60 s wait.
  std::thread closer([s = std::move(sender)]() mutable {
    std::this_thread::sleep_for(5ms);
    s.reset();
  });
  EXPECT_EQ(receiver.recv_for(60s).status, ChannelRecvStatus::Closed);
  closer.join();
}

TEST(Channel, ManySendersLoseNothing) {
  auto [sender, receiver] = make_channel<int>();
  constexpr int kSenders = 4;
  constexpr int kEach = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kSenders; ++t) {
    // Each thread sends kEach distinct values t * kEach + i, so the set must end with all 20000.
    // The receive loop ends only once every thread's copy is gone.
    threads.emplace_back([s = sender, t]() mutable {
      for (int i = 0; i < kEach; ++i) s.send(t * kEach + i);
    });
  }
  // After this reset, the thread copies are the only senders.
  sender.reset();
  std::set<int> seen;
  while (std::optional<int> value = receiver.recv()) seen.insert(*value);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kSenders * kEach));
}

TEST(Channel, AWeakSenderDeliversButNeverKeepsTheChannelOpen) {
  auto [tx, rx] = make_channel<int>();
  WeakChannelSender<int> weak = tx.weak();
  EXPECT_TRUE(weak.send(1));
  tx.reset();
  EXPECT_FALSE(weak.send(2)) << "closed with the last ordinary sender";
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(rx.recv(), std::nullopt);
  // A default-constructed weak sender fails to send.
  EXPECT_FALSE(WeakChannelSender<int>().send(3));
}

}  // namespace
}  // namespace kovra
