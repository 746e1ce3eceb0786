#include "run/signals.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace zemo {

namespace {

sigset_t watched_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// Ends the process by the signal's default action, so that its parent sees it die of the
// signal. Only the watcher thread calls it; the signal is unblocked there alone.
[[noreturn]] void die_of(int signal_number) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(signal_number);
  _exit(interrupted_exit_code(signal_number));  // a signal whose default action is ignored
}

}  // namespace

SignalWatch::SignalWatch() {
  const sigset_t set = watched_signals();
  if (pthread_sigmask(SIG_BLOCK, &set, &old_mask_) != 0) return;
  signal_fd_ = signalfd(-1, &set, SFD_CLOEXEC);
  stop_fd_ = eventfd(0, EFD_CLOEXEC);
  if (signal_fd_ < 0 || stop_fd_ < 0) {
    // Without a watcher the signals must not stay blocked: they would be lost.
    if (signal_fd_ >= 0) ::close(signal_fd_);
    if (stop_fd_ >= 0) ::close(stop_fd_);
    signal_fd_ = stop_fd_ = -1;
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    return;
  }
  try {
    watcher_ = std::thread([this] { watch(); });
  } catch (const std::system_error&) {
    ::close(signal_fd_);
    ::close(stop_fd_);
    signal_fd_ = stop_fd_ = -1;
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }
}

SignalWatch::~SignalWatch() {
  if (!watcher_.joinable()) return;
  const std::uint64_t one = 1;
  while (::write(stop_fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
  watcher_.join();
  ::close(signal_fd_);
  ::close(stop_fd_);
  // A signal that came after the watcher stopped is delivered now, with its default action.
  pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

void SignalWatch::watch() {
  for (;;) {
    pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    signalfd_siginfo info{};
    const ssize_t got = ::read(signal_fd_, &info, sizeof info);
    if (got != static_cast<ssize_t>(sizeof info)) continue;
    const auto number = static_cast<int>(info.ssi_signo);
    int expected = 0;
    if (!signal_number_.compare_exchange_strong(expected, number)) die_of(number);
  }
}

}  // namespace zemo
