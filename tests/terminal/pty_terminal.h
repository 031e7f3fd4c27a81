#pragma once
// A pseudo-terminal for a session inside the test process: the session draws on the slave,
// the test reads every byte it sent from the master and types on the master.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

namespace velda::test {

class PtyTerminal {
 public:
  PtyTerminal(int cols, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(cols);
    size.ws_row = static_cast<unsigned short>(rows);
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0)
      ADD_FAILURE() << "no pseudo-terminal";
  }
  ~PtyTerminal() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  int Slave() const { return slave_; }
  // The terminal's far end goes away, as when its window is closed: the slave hangs up.
  void CloseMaster() {
    ::close(master_);
    master_ = -1;
  }

  // Everything sent to the terminal since the last call. A mark written behind it shows when
  // all of it has come through, so nothing is left to chance or to a time-out but a stall.
  std::string Take() {
    static constexpr std::string_view kMark = "\x1b_pty-mark\x1b\\";
    if (::write(slave_, kMark.data(), kMark.size()) != static_cast<ssize_t>(kMark.size())) {
      ADD_FAILURE() << "cannot write the mark";
      return {};
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      const std::size_t mark = pending_.find(kMark);
      if (mark != std::string::npos) {
        std::string sent = pending_.substr(0, mark);
        pending_.erase(0, mark + kMark.size());
        return sent;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        ADD_FAILURE() << "the terminal's output stalled";
        return {};
      }
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) continue;
      char buffer[65536];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n > 0) pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // What the user types.
  void Type(std::string_view bytes) {
    if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      ADD_FAILURE() << "cannot type";
  }

  // The terminal window takes a new size (the kernel tells only the terminal's foreground
  // process group, which this test is not: the caller raises SIGWINCH itself).
  void Resize(int cols, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(cols);
    size.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(master_, TIOCSWINSZ, &size);
  }

  // Bytes typed that nobody has read yet.
  int Unread() const {
    int n = 0;
    ::ioctl(slave_, FIONREAD, &n);
    return n;
  }

  termios Modes() const {
    termios t{};
    ::tcgetattr(slave_, &t);
    return t;
  }

 private:
  int master_ = -1, slave_ = -1;
  std::string pending_;
};

// Whether two sets of terminal modes are the same in everything `stty -a` shows.
inline bool SameModes(const termios& a, const termios& b) {
  const auto controls = [](const termios& t) {
    return std::string_view(reinterpret_cast<const char*>(t.c_cc), NCCS);
  };
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && controls(a) == controls(b) &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

}  // namespace velda::test
