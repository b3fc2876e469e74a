/*
 * Runs the program as a child on a pseudo-terminal and gathers what it draws in seen_. The waiting
 * methods all read through ReadSome, so the program is not left blocked on a full terminal while a
 * test waits. Alive collects the exit status once and sets reaped_, which tells the destructor
 * whether there is still a process to kill.
 */
#include "pty.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;
int Ms(Clock::time_point since) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}
}  // namespace

Pty::Pty(const std::vector<std::string>& extra, bool hangup_ignored) {
  std::vector<std::string> env = {"TERM=xterm-256color", "LANG=C.UTF-8", "HOME=" + dir_, "PATH=/usr/bin:/bin"};
  for (const std::string& e : extra) {
    // NAME=VALUE in place of the default of that name; -NAME: without it.
    const bool without = !e.empty() && e[0] == '-';
    // "TERM=vt100" gives "TERM=" and "-TERM" gives "TERM", to which the "=" is added below;
    // matching up to the "=" spares longer names that begin alike.
    const std::string name = without ? e.substr(1) : e.substr(0, e.find('=') + 1);
    std::erase_if(env, [&](const std::string& d) { return d.rfind(without ? name + "=" : name, 0) == 0; });
    if (!without) env.push_back(e);
  }
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) {
    // The child leaves by _exit, so the test's own exit handlers and buffered output do not run
    // twice.
    if (::chdir(dir_.c_str()) != 0) ::_exit(126);
    // An ignored signal stays ignored across execve.
    if (hangup_ignored) ::signal(SIGHUP, SIG_IGN);
    // These pointers lead into env's strings, so env must stay unchanged until execve.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(STAFFCARDS_BIN), nullptr};
    ::execve(STAFFCARDS_BIN, argv, envp.data());
    ::_exit(127);
  }
}

Pty::~Pty() {
  // A reaped pid may already belong to another process, so it is not signalled.
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
  }
  if (master_ >= 0) ::close(master_);
}

void Pty::Write(const std::string& bytes) {
  if (master_ < 0 || ::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("write to the pty failed");
}

bool Pty::ReadSome(int timeout_ms) {
  if (master_ < 0) return false;
  pollfd p{master_, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) <= 0) return false;
  char buf[4096];
  const ssize_t n = ::read(master_, buf, sizeof buf);
  // A closed terminal ends up here too: false means no bytes came, not that the program lives.
  if (n <= 0) return false;
  seen_.append(buf, static_cast<std::size_t>(n));
  return true;
}

bool Pty::Quiet(int quiet_ms, int timeout_ms) {
  const auto start = Clock::now();
  // Counting from the call lets a program that draws nothing pass after quiet_ms.
  auto last = Clock::now();
  while (Ms(start) < timeout_ms) {
    if (ReadSome(20)) last = Clock::now();
    else if (Ms(last) >= quiet_ms) return true;
  }
  return false;
}

bool Pty::WaitIdle(int timeout_ms) {
  const std::string slave = master_ >= 0 && ::ptsname(master_) ? ::ptsname(master_) : "";
  // The slave side is opened because TIOCINQ there counts the input the program has yet to read;
  // O_NOCTTY keeps it from becoming the test's controlling terminal.
  const int fd = slave.empty() ? -1 : ::open(slave.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  const auto idle = [&] {
    int unread = 0;
    if (fd < 0 || ::ioctl(fd, TIOCINQ, &unread) != 0 || unread != 0) return false;
    // wchan names the kernel function the process sleeps in, so "poll" means it is waiting for
    // input or a timeout.
    std::ifstream in("/proc/" + std::to_string(pid_) + "/wchan");
    std::string wchan;
    in >> wchan;
    return wchan.find("poll") != std::string::npos;
  };
  const auto start = Clock::now();
  bool ok = false;
  while (Ms(start) < timeout_ms) {
    ReadSome(5);
    if (idle()) {
      ReadSome(10);  // once more after a pause: not between two reads of one sequence
      if (idle()) {
        ok = true;
        break;
      }
    }
  }
  // Takes in what was drawn before the program went idle, so seen_ has the whole screen.
  while (ReadSome(5)) {
  }
  if (fd >= 0) ::close(fd);
  return ok;
}

bool Pty::WaitFor(const std::string& text, int timeout_ms) {
  const auto start = Clock::now();
  // Searches everything since the last Forget, so text drawn before the call counts, as does text
  // split between reads.
  while (seen_.find(text) == std::string::npos) {
    if (Ms(start) >= timeout_ms) return false;
    ReadSome(20);
  }
  return true;
}

bool Pty::Alive() {
  if (reaped_) return false;
  if (::waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

int Pty::WaitExit(int timeout_ms) {
  const auto start = Clock::now();
  while (Alive()) {
    if (Ms(start) >= timeout_ms) return -1;
    // ReadSome can fail at once when the terminal is closed; the sleep keeps the loop from
    // spinning.
    if (!ReadSome(20)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status_;
}

void Pty::Resize(int w, int h) {
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(w);
  ws.ws_row = static_cast<unsigned short>(h);
  ::ioctl(master_, TIOCSWINSZ, &ws);
}

void Pty::CloseMaster() {
  ::close(master_);
  // With -1, later writes throw, reads return false and the destructor does not close the
  // descriptor again.
  master_ = -1;
}
