// Only this folder includes curses.
#include "term/terminal.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "term/display.hpp"
#include "term/keys.hpp"
#include "term/restore.hpp"
#include "term/terminfo.hpp"

namespace {

struct KeyMap {
  int curses;
  int scan;
};
// Extended keys as their DOS scan codes; the keypad's corners as the keys
// printed on them.
constexpr KeyMap kExtended[] = {
    {KEY_F(1), key::kF1},         {KEY_F(2), key::kF1 + 1}, {KEY_F(3), key::kF1 + 2}, {KEY_F(4), key::kF1 + 3},
    {KEY_F(5), key::kF1 + 4},     {KEY_F(6), key::kF1 + 5}, {KEY_F(7), key::kF1 + 6}, {KEY_F(8), key::kF1 + 7},
    {KEY_F(9), key::kF1 + 8},     {KEY_F(10), key::kF10},   {KEY_F(11), 133},         {KEY_F(12), 134},
    {KEY_HOME, key::kHome},       {KEY_UP, key::kUp},       {KEY_PPAGE, key::kPgUp},  {KEY_LEFT, key::kLeft},
    {KEY_B2, 76},                 {KEY_RIGHT, key::kRight}, {KEY_END, key::kEnd},     {KEY_DOWN, key::kDown},
    {KEY_NPAGE, key::kPgDn},      {KEY_IC, key::kIns},      {KEY_DC, key::kDel},      {KEY_A1, key::kHome},
    {KEY_A3, key::kPgUp},         {KEY_C1, key::kEnd},      {KEY_C3, key::kPgDn},     {KEY_BTAB, 15},
};

// Both forms of the cursor keys, so they work whether or not the terminal
// honours the keypad-transmit mode (tmux, the Linux console, plain xterm).
constexpr struct {
  const char* seq;
  int key;
} kExtraSequences[] = {
    {"\033[A", KEY_UP},    {"\033[B", KEY_DOWN}, {"\033[C", KEY_RIGHT}, {"\033[D", KEY_LEFT},
    {"\033OA", KEY_UP},    {"\033OB", KEY_DOWN}, {"\033OC", KEY_RIGHT}, {"\033OD", KEY_LEFT},
    {"\033[H", KEY_HOME},  {"\033[F", KEY_END},  {"\033OH", KEY_HOME},  {"\033OF", KEY_END},
    {"\033[1~", KEY_HOME}, {"\033[4~", KEY_END}, {"\033[7~", KEY_HOME}, {"\033[8~", KEY_END},
};

// A key curses decoded, as the decoder takes it.
Input FromCurses(wint_t k) {
  if (k == KEY_ENTER) return Input::Char('\r');
  if (k == KEY_BACKSPACE) return Input::Char(key::kBackspace);
  for (const auto& e : kExtended)
    if (static_cast<wint_t>(e.curses) == k) return Input::Key(e.scan);
  return Input::Key(-1);
}

// TERM comes from outside: shown with its control bytes masked.
std::string TermName() {
  const char* term = std::getenv("TERM");
  std::string name = term && *term ? term : "(unset)";
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return name;
}

// Whether the terminal can show the screen at all; the reason when not.
// Asked of terminfo alone, before anything is sent to the terminal.
bool Usable(std::string& error) {
  int err = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &err) != OK) {
    error = "unknown terminal type TERM=" + TermName();
    return false;
  }
  const bool ok = Cap("cup") != nullptr;
  del_curterm(cur_term);
  if (!ok) error = "terminal type TERM=" + TermName() + " cannot be used: it cannot move the cursor (no cup)";
  return ok;
}

// The bytes that give the terminal back from a signal handler.
std::string RestoreBytes() {
  std::string out;
  for (const char* cap : {"rmkx", "sgr0", "rmcup", "cnorm"})
    if (const char* s = Cap(cap)) out += s;
  return out;
}

}  // namespace

void SetLocaleFromEnvironment() {
  std::setlocale(LC_ALL, "");
  const char* all = std::getenv("LC_ALL");
  if (all && *all) return;
  const char* ctype = std::setlocale(LC_CTYPE, nullptr);
  if (ctype && (std::strcmp(ctype, "C") == 0 || std::strcmp(ctype, "POSIX") == 0))
    std::setlocale(LC_CTYPE, "C.UTF-8");  // stays C where the system has no C.UTF-8
}

struct Terminal::Impl {
  SCREEN* screen = nullptr;
  Display display;
  KeyDecoder decoder;
  int wake = -1;       // readable once an ending signal came
  std::string kmous;   // what the terminal's mouse reports begin with

  enum class Got { kInput, kNothing, kInterrupted, kEnd };
  Got Read(int timeout_ms, Input& in);
};

Terminal::Terminal(Key, std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<Terminal> Terminal::Open(std::string& error) {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    error = "standard input and output must be a terminal";
    return nullptr;
  }
  if (!Usable(error)) return nullptr;
  restore::NoteInherited(STDIN_FILENO);
  auto impl = std::make_unique<Impl>();
  impl->screen = newterm(nullptr, stdout, stdin);
  if (!impl->screen) {
    error = "unknown terminal type TERM=" + TermName();
    return nullptr;
  }
  set_term(impl->screen);
  // Esc must not wait a second to be told from a key sequence; the user's
  // own ESCDELAY wins.
  if (!std::getenv("ESCDELAY")) set_escdelay(25);
  raw();  // Ctrl+C is a key (code 3), as on the DOS console
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  for (const auto& s : kExtraSequences) define_key(s.seq, s.key);
  curs_set(0);
  impl->display.Init();
  if (const char* m = Cap("kmous")) impl->kmous = m;
  const std::string bytes = RestoreBytes();
  // After newterm, which installs handlers of its own.
  impl->wake = restore::Install(bytes.data(), static_cast<int>(bytes.size()));
  return std::make_unique<Terminal>(Key{}, std::move(impl));
}

Terminal::~Terminal() {
  if (con_) impl_->display.Present(*con_);
  endwin();
  delscreen(impl_->screen);
  restore::Uninstall();
}

// One read from curses: timeout_ms 0 takes only what has come already, -1
// waits as long as it takes.
Terminal::Impl::Got Terminal::Impl::Read(int timeout_ms, Input& in) {
  wtimeout(stdscr, timeout_ms);
  wint_t ch = 0;
  errno = 0;  // an ERR with errno still 0 is the end of the input
  const int rc = wget_wch(stdscr, &ch);
  if (rc == ERR) {
    if (errno == EINTR) return Got::kInterrupted;
    return timeout_ms >= 0 && errno == 0 ? Got::kNothing : Got::kEnd;
  }
  if (rc == KEY_CODE_YES && ch == KEY_RESIZE) {
    display.Invalidate();
    return Got::kInterrupted;  // nothing typed; presented again before the next read
  }
  if (rc == KEY_CODE_YES && ch == KEY_MOUSE) {
    // Curses took the start of a mouse report for a key and leaves the
    // rest to be read as text (no mouse was asked for): the decoder gets
    // the start back and drops the report whole.
    decoder.FeedBytes(kmous);
    return Got::kInterrupted;
  }
  in = rc == KEY_CODE_YES ? FromCurses(ch) : Input::Char(static_cast<int>(ch));
  return Got::kInput;
}

int Terminal::ReadKey() {
  Impl& t = *impl_;
  for (;;) {
    if (const int sig = restore::Pending()) throw EndRequest{sig};
    int code;
    if (t.decoder.Next(code)) {
      if (t.display.too_small()) continue;  // keys typed at the notice would act unseen
      return code;
    }
    if (con_) t.display.Present(*con_);
    Input in;
    Impl::Got got = Impl::Got::kInterrupted;
    switch (t.decoder.wait()) {
      case KeyDecoder::Wait::kNone: got = t.Read(0, in); break;
      case KeyDecoder::Wait::kShort: got = t.Read(get_escdelay(), in); break;
      case KeyDecoder::Wait::kForever:
        // Keys curses holds already come first; then sleep until the
        // terminal or an ending signal speaks.
        got = t.Read(0, in);
        if (got == Impl::Got::kNothing) {
          pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {t.wake, POLLIN, 0}};
          if (::poll(fds, t.wake >= 0 ? 2 : 1, -1) < 0 || (fds[1].revents & POLLIN)) continue;
          got = t.Read(-1, in);
        }
        break;
    }
    if (got == Impl::Got::kEnd) throw EndRequest{SIGHUP};  // nobody left to type: as a hangup
    if (got == Impl::Got::kInterrupted) continue;
    t.decoder.Feed(got == Impl::Got::kNothing ? Input::Idle() : in);
  }
}
