// Signals that end a run early: SIGINT (Ctrl-C), SIGTERM and SIGHUP.
//
// While a SignalWatch lives, the three signals are blocked in the thread that made it (and so
// in every thread it starts later) and taken by a watcher thread of its own. The first one is
// only noted: the record loop reads the note before each record and ends the run in good
// order, with every file it writes complete. A second one ends the process at once, by the
// signal's default action, for a run that does not get to the next record (a full pipe, say).
//
// The watcher takes the signals sent to the process (by a terminal, or kill() with its process
// id). One sent to the watching thread alone (raise, pthread_kill) stays pending in that thread
// and takes its default action when the watch ends.
#pragma once

#include <signal.h>

#include <atomic>
#include <thread>

namespace zemo {

class SignalWatch {
 public:
  // Starts watching. Where the watcher cannot be set up (no file descriptors left, say), the
  // signals keep their default action, as for a program that does not watch them.
  SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;
  // Stops the watcher and gives the thread back the signal mask it had.
  ~SignalWatch();

  // 0 until the first signal, then its number.
  const std::atomic<int>& signal_number() const { return signal_number_; }

 private:
  void watch();

  std::atomic<int> signal_number_{0};
  sigset_t old_mask_{};
  int signal_fd_ = -1;
  int stop_fd_ = -1;  // an eventfd that tells the watcher to stop
  std::thread watcher_;
};

// The exit code of a run ended by signal number: 128 + the number, as shells report it.
constexpr int interrupted_exit_code(int signal_number) {
  return 128 + signal_number;
}

}  // namespace zemo
