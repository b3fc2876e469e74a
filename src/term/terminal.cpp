// Only this folder includes curses.
#include "term/terminal.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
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
  int wake = -1;  // readable once a signal came that the key read answers

  // What one wait for the terminal brought.
  enum class Got { kBytes, kNothingInTime, kSignal, kEnd };
  Got Wait(int timeout_ms, std::string& bytes);
  void Resized();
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
  // Keys are read as the bytes the terminal sends and decoded by the
  // program's own decoder, in whichever cursor mode the terminal is.
  curs_set(0);
  impl->display.Init();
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

// Waits for the terminal or a signal, timeout_ms -1 as long as it takes. The
// input has ended only when the terminal says so: a read of nothing, or the
// error of a terminal that hung up.
Terminal::Impl::Got Terminal::Impl::Wait(int timeout_ms, std::string& bytes) {
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake, POLLIN, 0}};
  const int n = ::poll(fds, wake >= 0 ? 2 : 1, timeout_ms);
  if (n < 0) return errno == EINTR || errno == EAGAIN || errno == ENOMEM ? Got::kSignal : Got::kEnd;
  if (n == 0) return Got::kNothingInTime;
  if (wake >= 0 && (fds[1].revents & POLLIN)) {
    restore::Drain();
    return Got::kSignal;
  }
  char buf[256];
  const ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
  if (got > 0) {
    bytes.assign(buf, static_cast<std::size_t>(got));
    return Got::kBytes;
  }
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return Got::kSignal;
  return Got::kEnd;  // 0: end of file; EIO, ENXIO: the terminal hung up
}

void Terminal::Impl::Resized() {
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    resize_term(ws.ws_row, ws.ws_col);
  display.Invalidate();
}

int Terminal::ReadKey() {
  Impl& t = *impl_;
  for (;;) {
    if (const int sig = restore::Pending()) throw EndRequest{sig};
    if (restore::TakeResize()) t.Resized();
    int code;
    if (t.decoder.Next(code)) {
      if (t.display.too_small()) continue;  // keys typed at the notice would act unseen
      return code;
    }
    if (con_) t.display.Present(*con_);
    const bool brief = t.decoder.wait() == KeyDecoder::Wait::kShort;
    std::string bytes;
    switch (t.Wait(brief ? get_escdelay() : -1, bytes)) {
      case Impl::Got::kBytes: t.decoder.FeedBytes(bytes); break;
      case Impl::Got::kNothingInTime: t.decoder.Feed(Input::Idle()); break;
      case Impl::Got::kSignal: break;
      case Impl::Got::kEnd: throw EndRequest{SIGHUP};  // nobody left to type: as a hangup
    }
  }
}
