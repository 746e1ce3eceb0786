#include "run/signals.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace zemo {
namespace {

// The signals blocked in the calling thread, by number.
std::vector<int> blocked_signals() {
  sigset_t mask;
  sigemptyset(&mask);
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  std::vector<int> blocked;
  for (int number = 1; number < NSIG; ++number) {
    if (sigismember(&mask, number) == 1) blocked.push_back(number);
  }
  return blocked;
}

bool is_blocked(int number) {
  sigset_t mask;
  sigemptyset(&mask);
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, number) == 1;
}

// Waits until the watcher has noted a signal, for at most ten seconds.
int wait_for_signal(const SignalWatch& watch) {
  for (int waits = 0; waits < 10000 && watch.signal_number().load() == 0; ++waits) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return watch.signal_number().load();
}

// Gives the test thread its signal mask back however the test ends.
class SavedSignalMask {
 public:
  SavedSignalMask() { pthread_sigmask(SIG_BLOCK, nullptr, &mask_); }
  SavedSignalMask(const SavedSignalMask&) = delete;
  SavedSignalMask& operator=(const SavedSignalMask&) = delete;
  ~SavedSignalMask() { pthread_sigmask(SIG_SETMASK, &mask_, nullptr); }

 private:
  sigset_t mask_{};
};

// One signal to the process per watch: the watcher takes it, the test lives on, and the number
// is noted. (A second one would end the process, by design.) The signal goes to the process,
// as one from a terminal or another process does, and not to this thread alone.
TEST(SignalWatch, NotesTheFirstSignalSentToTheProcess) {
  const SavedSignalMask saved;
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    const SignalWatch watch;
    EXPECT_EQ(watch.signal_number().load(), 0) << sigabbrev_np(number);
    ASSERT_EQ(kill(getpid(), number), 0);
    EXPECT_EQ(wait_for_signal(watch), number) << sigabbrev_np(number);
  }
}

// While a watch lives the three signals are blocked in this thread and in the threads it starts
// (so that none of them dies of one); afterwards the mask is the one before, also where it
// already blocked one of the three.
TEST(SignalWatch, BlocksTheSignalsWhileItLivesAndRestoresTheMask) {
  const SavedSignalMask saved;
  sigset_t before;
  sigemptyset(&before);
  sigaddset(&before, SIGUSR1);
  sigset_t with_hangup = before;
  sigaddset(&with_hangup, SIGHUP);
  for (const sigset_t* mask : {&before, &with_hangup}) {
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, mask, nullptr), 0);
    const std::vector<int> blocked = blocked_signals();
    {
      const SignalWatch watch;
      for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) {
        EXPECT_TRUE(is_blocked(number)) << sigabbrev_np(number);
      }
      bool started_thread_blocks = false;
      std::thread([&] {
        started_thread_blocks = is_blocked(SIGINT) && is_blocked(SIGTERM) && is_blocked(SIGHUP);
      }).join();
      EXPECT_TRUE(started_thread_blocks);
      ASSERT_EQ(kill(getpid(), SIGTERM), 0);  // a signal taken leaves nothing pending behind
      EXPECT_EQ(wait_for_signal(watch), SIGTERM);
    }
    EXPECT_EQ(blocked_signals(), blocked);
  }
}

}  // namespace
}  // namespace zemo
