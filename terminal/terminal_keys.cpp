#include "terminal/terminal_keys.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/runtime_failure.h"
#include "screen/keys.h"
#include "terminal/terminal_session.h"

namespace velda {
namespace {

constexpr int kInputError = 100;

// Milliseconds from now to the deadline, rounded up so the wake-up is never early.
int MillisecondsUntil(KeyDecoder::Clock::time_point deadline) {
  const auto left = deadline - KeyDecoder::Clock::now();
  if (left <= left.zero()) return 0;
  return static_cast<int>(
      std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

}  // namespace

int TerminalKeys::ReadKey() { return Read(false); }

int TerminalKeys::ReadCommandKey() { return Read(true); }

int TerminalKeys::Read(bool command) {
  for (;;) {
    session_.Service();
    if (!session_.TooSmall() && decoder_.HasKey())
      return command ? decoder_.NextCommandKey() : decoder_.NextKey();
    Pump(-1);
  }
}

int TerminalKeys::WaitForInput(int fd) {
  for (bool ready = false;; ready = Pump(fd)) {
    session_.Service();
    // Also the keys that came with the input: none of them is left for the next key read.
    while (!session_.TooSmall() && decoder_.HasKey()) {
      const int key = decoder_.NextKey();
      if (key == 0)
        decoder_.NextKey();  // an extended key's scan code
      else if (key == kEsc)
        return ECANCELED;
    }
    if (ready) return 0;
  }
}

bool TerminalKeys::Pump(int fd) {
  const auto deadline = decoder_.Deadline();
  // poll passes over a negative descriptor.
  pollfd fds[3] = {{session_.InputFd(), POLLIN, 0}, {session_.WakeFd(), POLLIN, 0}, {fd, POLLIN, 0}};
  const int ready = ::poll(fds, 3, deadline ? MillisecondsUntil(*deadline) : -1);
  if (ready < 0 && errno != EINTR)
    throw RuntimeFailure(kInputError, std::string("cannot wait for the terminal: ") +
                                          std::strerror(errno));
  const auto now = KeyDecoder::Clock::now();
  // A new size first: what was typed after it counts at that size.
  if (ready > 0 && fds[1].revents != 0) session_.Service();
  if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
    unsigned char bytes[256];
    const ssize_t n = ::read(session_.InputFd(), bytes, sizeof bytes);
    // In raw mode no key ends the input: its end, or EIO, is the terminal closed under us.
    if (n == 0 || (n < 0 && errno == EIO)) TerminalSession::EndAsHungUp();
    if (n < 0 && errno != EINTR && errno != EAGAIN)
      throw RuntimeFailure(kInputError,
                           std::string("cannot read the terminal: ") + std::strerror(errno));
    if (!session_.TooSmall())
      for (ssize_t i = 0; i < n; ++i) decoder_.Feed(bytes[i], now);
  }
  decoder_.Tick(now);
  return ready > 0 && fds[2].revents != 0;
}

}  // namespace velda
