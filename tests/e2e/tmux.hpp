// The real binary in a real terminal emulator: tmux, one server per test,
// read back as characters and colours.
#pragma once

#include <string>
#include <vector>

#include "files.hpp"
#include "scratch_dir.hpp"

struct TermCell {
  std::string ch;  // UTF-8
  int fg = -1, bg = -1;  // 256-colour index, -1 for the default
  bool bold = false;
  bool reverse = false;
};

struct TermScreen {
  std::vector<std::vector<TermCell>> rows;
  // From 1; a cell outside the screen throws, which fails the test alone.
  std::string Row(int y, int x1 = 1, int x2 = 0) const;  // as UTF-8
  const TermCell& At(int x, int y) const {
    return rows.at(static_cast<std::size_t>(y - 1)).at(static_cast<std::size_t>(x - 1));
  }
  bool operator==(const TermScreen& o) const;
};

class Tmux {
 public:
  struct Options {
    int width = 80, height = 25;
    std::string term = "tmux-256color";
    std::vector<std::string> env;  // NAME=VALUE for the program
    std::string cwd;
    std::string command;  // default: the staffcards binary
  };
  explicit Tmux(const Options& o);
  Tmux() : Tmux(Options{}) {}
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // Named keys as tmux knows them (F10, Up, Enter, Escape, M-0 ...), one
  // at a time: each is sent once the program has read the one before.
  void Keys(const std::vector<std::string>& keys);
  // Several keys in one write, as a paste or an outer multiplexer sends them.
  void KeysTogether(const std::vector<std::string>& keys);
  void Literal(const std::string& utf8);  // typed text
  void Hex(const std::string& bytes);     // raw bytes, e.g. "1b 5b 41"
  TermScreen Capture();
  // Polls until the screen has stopped changing (and pred holds, if given);
  // a screen that does not settle in time fails the test.
  TermScreen Settle(bool (*pred)(const TermScreen&) = nullptr, int timeout_ms = 5000);
  // The program still runs (a dead pane keeps showing its last screen).
  bool Alive();
  // Still running and showing exactly `before`.
  bool Unchanged(const TermScreen& before);
  std::string Display(const std::string& format);  // display-message -p
  bool WaitDead(int timeout_ms = 5000);
  void Resize(int w, int h);
  std::string Tmp() const { return dir_; }
  // The process id of the pane's first process.
  int PanePid();

 private:
  std::string Cmd(const std::string& args);
  // Waits until the program has read everything sent to its terminal.
  void WaitRead();
  ScratchDir scratch_{E2E_PREFIX "tmux-"};  // removed after the destructor has ended the server
  std::string dir_ = scratch_.path(), socket_;
};

std::string Quote(const std::string& s);
// The DOS colour that a 256-colour index stands for, -1 for another.
int Dos(int index256);
