// The real binary on a bare pseudo-terminal, for bytes that tmux cannot send
// as they are (broken UTF-8, a character split across writes) and for a
// terminal that goes away. The program runs in a directory of its own that
// is also its HOME, and is ended and waited for before that goes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "scratch_dir.hpp"

class Pty {
 public:
  // Starts the program with these NAME=VALUE added to a small environment
  // (TERM=xterm-256color, LANG=C.UTF-8, HOME and the directory), each in
  // place of a default of its name, and without those named -NAME; with
  // SIGHUP ignored, as under nohup, if asked.
  explicit Pty(const std::vector<std::string>& env = {}, bool hangup_ignored = false);
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  void Write(const std::string& bytes);
  // Reads what the program draws until it has been quiet for quiet_ms;
  // false when it was still drawing at timeout_ms.
  bool Quiet(int quiet_ms = 100, int timeout_ms = 5000);
  // Reads until the program has read everything written to it and waits
  // for the next key, its screen drawn; false at the timeout.
  bool WaitIdle(int timeout_ms = 5000);
  // Reads until text has been drawn; false at the timeout.
  bool WaitFor(const std::string& text, int timeout_ms = 5000);
  bool Alive();
  // The wait status once the program has ended; -1 if it has not by then.
  int WaitExit(int timeout_ms = 5000);
  void CloseMaster();
  // A new window size, as a terminal emulator sets it: the program gets SIGWINCH.
  void Resize(int w, int h);
  // What the program draws from now on only.
  void Forget() { seen_.clear(); }
  pid_t pid() const { return pid_; }
  const std::string& dir() const { return dir_; }
  const std::string& seen() const { return seen_; }

 private:
  bool ReadSome(int timeout_ms);
  ScratchDir scratch_{E2E_PREFIX "pty-"};  // removed after the destructor has ended the program
  std::string dir_ = scratch_.path(), seen_;
  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};
