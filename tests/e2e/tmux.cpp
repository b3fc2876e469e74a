/*
 * Runs a program in a tmux server of its own and reads back what the screen shows. The constructor
 * starts the session, and from then on tmux is reached through Cmd, which names this object's own
 * socket and configuration. Keys, KeysTogether, Literal and Hex send input and then wait until the
 * terminal's input queue is empty. Capture turns the pane's text and colour sequences into cells,
 * and Settle repeats it until the picture holds still. The destructor ends the server and waits
 * for the program's processes.
 */
#include "tmux.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

// Only the output comes back; the exit status is dropped, so callers judge a command by its text.
std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) throw std::runtime_error("popen failed: " + cmd);
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  ::pclose(p);
  return out;
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The length comes from the lead byte: 0xD0 gives 2, 0xE2 gives 3. A stray continuation byte
// counts as 1, so Capture still moves forward.
std::size_t Utf8Len(unsigned char b) { return b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1; }

// One SGR sequence's parameters applied to the running state.
void ApplySgr(const std::string& params, TermCell& st) {
  std::vector<int> p;
  std::stringstream ss(params);
  std::string item;
  while (std::getline(ss, item, ';')) p.push_back(item.empty() ? 0 : std::atoi(item.c_str()));
  // A sequence without parameters, ESC[m, means a reset, the same as 0.
  if (p.empty()) p.push_back(0);
  for (std::size_t i = 0; i < p.size(); ++i) {
    // Plain colours become 0 to 7 and bright ones 8 to 15, so 31 gives 1 and 91 gives 9; -1 is the
    // terminal's default.
    const int v = p[i];
    if (v == 0) st = TermCell{};
    else if (v == 1) st.bold = true;
    else if (v == 22) st.bold = false;
    else if (v == 7) st.reverse = true;
    else if (v == 27) st.reverse = false;
    else if (v >= 30 && v <= 37) st.fg = v - 30;
    else if (v >= 90 && v <= 97) st.fg = v - 90 + 8;
    else if (v >= 40 && v <= 47) st.bg = v - 40;
    else if (v >= 100 && v <= 107) st.bg = v - 100 + 8;
    else if (v == 39) st.fg = -1;
    else if (v == 49) st.bg = -1;
    else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5) {
      (v == 38 ? st.fg : st.bg) = p[i + 2];
      // Steps over the 5 and the colour number, or 38;5;1 would set colour 1 and then turn on bold
      // as well.
      i += 2;
    }
  }
}

}  // namespace

// A quote inside closes the string, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

int Dos(int i) {
  switch (i) {
    case 16: return 0;
    case 19: return 1;
    case 34: return 2;
    case 248: return 7;
    case 231: return 15;
    default: return -1;
  }
}

// Rows and columns count from 1, x2 is included, and x2 of 0 means the row's end. A row outside
// the screen throws from at(); x1 must be at least 1.
std::string TermScreen::Row(int y, int x1, int x2) const {
  const auto& r = rows.at(static_cast<std::size_t>(y - 1));
  if (x2 == 0) x2 = static_cast<int>(r.size());
  std::string out;
  for (int x = x1; x <= x2 && x <= static_cast<int>(r.size()); ++x) out += r[static_cast<std::size_t>(x - 1)].ch;
  return out;
}

bool TermScreen::operator==(const TermScreen& o) const {
  if (rows.size() != o.rows.size()) return false;
  for (std::size_t y = 0; y < rows.size(); ++y) {
    if (rows[y].size() != o.rows[y].size()) return false;
    for (std::size_t x = 0; x < rows[y].size(); ++x) {
      const TermCell &a = rows[y][x], &b = o.rows[y][x];
      if (a.ch != b.ch || a.fg != b.fg || a.bg != b.bg || a.bold != b.bold || a.reverse != b.reverse) return false;
    }
  }
  return true;
}

Tmux::Tmux(const Options& o) {
  ::unsetenv("ESCDELAY");  // the server hands the tester's environment on: only the program's own delay
  socket_ = dir_ + "/tmux.sock";
  // The stream closes at the end of this statement, so the file is complete before new-session
  // starts the server that reads it. remain-on-exit keeps the pane after its program ends, so
  // pane_dead can still be asked.
  std::ofstream(dir_ + "/tmux.conf") << "set -g default-terminal " << o.term << "\n"
                                     << "set -g escape-time 0\n"
                                     << "set -g remain-on-exit on\n"
                                     << "set -g status off\n";
  // The program's home is the test's directory too: whatever it writes
  // there (an emergency copy that found no other place) goes with the test.
  std::string env = " -e " + Quote("HOME=" + dir_) + " -e " + Quote("XDG_STATE_HOME=" + dir_ + "/.local/state");
  for (const auto& e : o.env) env += " -e " + Quote(e);
  // With exec the program replaces the shell, so pane_pid is the program's own.
  const std::string command = o.command.empty() ? std::string("exec ") + STAFFCARDS_BIN : o.command;
  Cmd("new-session -d -x " + std::to_string(o.width) + " -y " + std::to_string(o.height) + " -c " +
      Quote(o.cwd.empty() ? dir_ : o.cwd) + env + " " + Quote(command));
}

Tmux::~Tmux() {
  // The pane's processes end with the server, and may still write as they
  // go (a hangup makes an emergency copy): the directory goes after them.
  const std::string pid = Display("#{pane_pid}");
  std::vector<std::string> procs;
  // Cmd mixes error text into its answer, so only a string of digits is taken for a pid.
  if (!pid.empty() && pid.find_first_not_of("0123456789") == std::string::npos) {
    procs.push_back(pid);
    // The children are listed before the server is killed: once the parent has gone, its list
    // can't be read.
    std::stringstream kids(ReadFile("/proc/" + pid + "/task/" + pid + "/children"));
    for (std::string k; kids >> k;) procs.push_back(k);
  }
  Cmd("kill-server");
  const auto alive = [&] {
    bool any = false;
    for (const auto& p : procs) {
      const std::string stat = ReadFile("/proc/" + p + "/stat");
      // A zombie counts as ended: its state letter Z follows the bracket that closes the command
      // name.
      any |= !stat.empty() && stat.find(") Z ") == std::string::npos;
    }
    return any;
  };
  // The hangup ends them, unless one ignores it (a test's "trap '' HUP").
  for (int t = 0; t < 2000 && alive(); t += 20) Sleep(20);
  for (const auto& p : procs)
    if (alive()) ::kill(std::atoi(p.c_str()), SIGKILL);  // pids read from tmux and /proc: never 0
  for (int t = 0; t < 2000 && alive(); t += 20) Sleep(20);
}

std::string Tmux::Cmd(const std::string& args) {
  // args goes to the shell as it stands, so callers quote their own values. Clearing TMUX keeps a
  // surrounding tmux session out of it.
  return Shell("TMUX= TMUX_TMPDIR=" + Quote(dir_) + " tmux -S " + Quote(socket_) + " -f " + Quote(dir_ + "/tmux.conf") +
               " " + args + " 2>&1");
}

void Tmux::WaitRead() {
  const std::string tty = Display("#{pane_tty}");
  const int fd = tty.empty() ? -1 : ::open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;  // the pane is gone: nothing reads any more
  for (int waited = 0; waited < 5000; waited += 5) {
    int unread = 0;
    // TIOCINQ counts the bytes the program has yet to read. Zero means they were taken, not that
    // the screen is redrawn; Settle waits for that.
    if (::ioctl(fd, TIOCINQ, &unread) != 0 || unread == 0) break;
    if (waited % 100 == 95 && !Alive()) break;  // a program that has ended reads nothing more
    Sleep(5);
  }
  ::close(fd);
}

void Tmux::Keys(const std::vector<std::string>& keys) {
  for (const auto& k : keys) {
    Cmd("send-keys " + Quote(k));
    WaitRead();
    // An Esc read alone is told from a key sequence only once the Esc delay
    // (25 ms) has passed with nothing more: the next key comes after that.
    if (k == "Escape") Sleep(60);
  }
}

// Nothing waits between these keys, so an Escape and the key after it can be read as one sequence.
void Tmux::KeysTogether(const std::vector<std::string>& keys) {
  std::string args;
  for (const auto& k : keys) args += " " + Quote(k);
  Cmd("send-keys" + args);
  WaitRead();
}

int Tmux::PanePid() { return std::atoi(Display("#{pane_pid}").c_str()); }

void Tmux::Literal(const std::string& utf8) {
  Cmd("send-keys -l " + Quote(utf8));
  WaitRead();
}

void Tmux::Hex(const std::string& bytes) {
  // Left unquoted so that "1b 5b 41" splits into three arguments, one hex number each.
  Cmd("send-keys -H " + bytes);
  WaitRead();
}

TermScreen Tmux::Capture() {
  // -e keeps the colour sequences and -N the trailing spaces, which Row and the comparison count
  // as cells.
  const std::string text = Cmd("capture-pane -p -e -N");
  TermScreen s;
  TermCell st;  // tmux carries the colour state across line ends
  std::vector<TermCell> row;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\n') {
      s.rows.push_back(row);
      row.clear();
      ++i;
    } else if (c == '\033' && i + 1 < text.size() && text[i + 1] == '[') {
      // Finds the byte that ends the sequence. In ESC[1;31mA, j stops at 6, ApplySgr gets "1;31",
      // and reading goes on at the A. Sequences that don't end in m are skipped.
      std::size_t j = i + 2;
      while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7E)) ++j;
      if (j < text.size() && text[j] == 'm') ApplySgr(text.substr(i + 2, j - i - 2), st);
      i = j + 1;
    } else if (c == '\033') {
      i += 2;
    } else {
      const std::size_t n = Utf8Len(static_cast<unsigned char>(c));
      TermCell cell = st;
      cell.ch = text.substr(i, n);
      row.push_back(cell);
      i += n;
    }
  }
  if (!row.empty()) s.rows.push_back(row);
  return s;
}

TermScreen Tmux::Settle(bool (*pred)(const TermScreen&), int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  TermScreen last = Capture();
  auto stable_since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < deadline) {
    Sleep(30);
    TermScreen now = Capture();
    if (!(now == last)) {
      last = now;
      stable_since = std::chrono::steady_clock::now();
      continue;
    }
    // The picture must stay equal for 200 ms, counted anew from each change; a pred that is still
    // false keeps the polling going until the deadline.
    if (std::chrono::steady_clock::now() - stable_since >= std::chrono::milliseconds(200) && (!pred || pred(now)))
      return now;
  }
  ADD_FAILURE() << "the screen did not settle" << (pred ? " as expected" : "") << " within " << timeout_ms << " ms";
  return last;
}

// Any answer but "0", an error text included, counts as not alive, while WaitDead insists on "1".
bool Tmux::Alive() { return Display("#{pane_dead}") == "0"; }

// Alive is asked on both sides of the wait, since the pane outlasts its program.
bool Tmux::Unchanged(const TermScreen& before) { return Alive() && Settle() == before && Alive(); }

std::string Tmux::Display(const std::string& format) {
  std::string s = Cmd("display-message -p " + Quote(format));
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

bool Tmux::WaitDead(int timeout_ms) {
  // Only the sleeps are counted, so the tmux calls make the real wait longer than timeout_ms.
  for (int t = 0; t < timeout_ms; t += 30) {
    if (Display("#{pane_dead}") == "1") return true;
    Sleep(30);
  }
  return false;
}

void Tmux::Resize(int w, int h) {
  Cmd("resize-window -x " + std::to_string(w) + " -y " + std::to_string(h));
  const std::string want = std::to_string(w) + "x" + std::to_string(h);
  // Waits up to 5 seconds for tmux to report the new size, then returns either way; the program's
  // redraw may come later.
  for (int t = 0; t < 5000 && Display("#{pane_width}x#{pane_height}") != want; t += 10) Sleep(10);
}
