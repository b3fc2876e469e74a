#include "term/terminal.hpp"

#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>

#include "core/cp866.hpp"
#include "core/fdio.hpp"
#include "term/painter.hpp"
#include "term/keys.hpp"
#include "term/signals.hpp"
#include "terminfo.hpp"

namespace {

// TERM comes from outside: shown with its control bytes masked.
std::string TermName() {
  const char* term = std::getenv("TERM");
  if (!term) return "TERM is not set";
  if (!*term) return "TERM is empty";
  return "TERM=" + Masked(term);
}

constexpr const char* kSetTerm = "; set TERM to your terminal's name, for example xterm-256color";

std::string Str(const char* name) { return Unpadded(Cap(name)); }

// A capability with parameters, or an unset function where the terminal has none.
template <class... Args>
std::function<std::string(Args...)> Parameterised(const char* name) {
  const char* s = Cap(name);
  if (!s) return {};
  const std::string cap = s;
  return [cap](Args... n) { return Unpadded(tiparm(cap.c_str(), n...)); };
}

// The capabilities the painter may use, by their terminfo names.
constexpr struct {
  std::string TermCaps::*field;
  const char* name;
} kStrings[] = {{&TermCaps::clear, "clear"}, {&TermCaps::sgr0, "sgr0"}, {&TermCaps::bold, "bold"},
                {&TermCaps::rev, "rev"},     {&TermCaps::civis, "civis"}, {&TermCaps::cnorm, "cnorm"},
                {&TermCaps::cr, "cr"},       {&TermCaps::cuf1, "cuf1"},  {&TermCaps::cub1, "cub1"},
                {&TermCaps::cud1, "cud1"},   {&TermCaps::cuu1, "cuu1"},  {&TermCaps::ind, "ind"},
                {&TermCaps::ri, "ri"},       {&TermCaps::ich1, "ich1"},  {&TermCaps::smir, "smir"},
                {&TermCaps::rmir, "rmir"}};
constexpr struct {
  std::function<std::string(int)> TermCaps::*field;
  const char* name;
} kOneNumber[] = {{&TermCaps::hpa, "hpa"}, {&TermCaps::vpa, "vpa"}, {&TermCaps::cuf, "cuf"},
                  {&TermCaps::cub, "cub"}, {&TermCaps::cud, "cud"}, {&TermCaps::cuu, "cuu"},
                  {&TermCaps::setaf, "setaf"}, {&TermCaps::setab, "setab"}, {&TermCaps::ich, "ich"}};

TermCaps LoadCaps() {
  TermCaps c;
  for (const auto& s : kStrings) c.*s.field = Str(s.name);
  for (const auto& p : kOneNumber) c.*p.field = Parameterised<int>(p.name);
  c.cup = Parameterised<int, int>("cup");
  c.csr = Parameterised<int, int>("csr");
  // A region set the DEC way (CSI top;bottom r) means DEC's modes, origin
  // mode among them.
  if (const char* csr = Cap("csr"); csr && std::strncmp(csr, "\033[", 2) == 0) c.origin_reset = "\033[?6l";
  c.auto_margin = tigetflag(const_cast<char*>("am")) > 0;
  c.wrap_glitch = tigetflag(const_cast<char*>("xenl")) > 0;
  const int colors = tigetnum(const_cast<char*>("colors"));
  // RGB (an extended capability: a flag, or a number of bits) or 2^24 colours.
  const char* rgb_str = Cap("RGB");
  c.direct = tigetflag(const_cast<char*>("RGB")) > 0 || tigetnum(const_cast<char*>("RGB")) > 0 || rgb_str ||
             colors >= (1 << 24);
  // NO_COLOR (no-color.org): set and not empty, the screen is drawn as on a
  // terminal without colours.
  const char* no_color = std::getenv("NO_COLOR");
  const bool wanted = !(no_color && *no_color);
  c.colors = wanted && colors > 0 && c.setaf && c.setab ? colors : 0;
  c.direct = c.direct && c.colors > 0;
  return c;
}

// What a locale without the glyph shows instead.
wchar_t AsciiFallback(char32_t u) {
  if (u >= 0x2500 && u <= 0x257F) {
    if (u == 0x2500 || u == 0x2501) return L'-';
    if (u == 0x2550) return L'=';
    if (u == 0x2502 || u == 0x2503 || u == 0x2551) return L'|';
    return L'+';
  }
  if (u >= 0x2580 && u <= 0x2593) return L'#';
  if (u == 0x00A0) return L' ';
  return L'?';
}

// The bytes that show each CP866 byte in the locale's character set.
std::array<std::string, 256> Glyphs() {
  const char* codeset = nl_langinfo(CODESET);
  const bool utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  std::array<std::string, 256> glyph;
  for (int b = 0; b < 256; ++b) {
    const char32_t u = cp866::ToUnicode(static_cast<std::uint8_t>(b));
    const bool ok = utf8 || cp866::LocaleEncodes(u);
    const wchar_t wc = ok ? static_cast<wchar_t>(u) : AsciiFallback(u);
    char buf[MB_LEN_MAX];
    std::mbstate_t st{};
    const std::size_t n = std::wcrtomb(buf, wc, &st);
    glyph[static_cast<std::size_t>(b)] = n == static_cast<std::size_t>(-1) ? "?" : std::string(buf, n);
  }
  return glyph;
}

// The Esc delay in milliseconds: the user's ESCDELAY, as curses programs
// take it, or short enough that Esc does not seem to wait.
int EscDelay() {
  const char* s = std::getenv("ESCDELAY");
  if (s && *s) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (*end == '\0' && v >= 0) return static_cast<int>(std::min(v, 60000L));
  }
  return 25;
}

// Keys as bytes, as they are typed: Ctrl+C, Ctrl+S and Ctrl+Z are keys (as
// on the DOS console), CR stays 13 and LF 10; and output as it is written.
termios RawModes(termios t) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

// Everything written, a signal or a full terminal buffer notwithstanding;
// a terminal that hung up takes nothing more.
void WriteAll(const std::string& bytes) {
  WriteAllWith([](const char* p, std::size_t n) { return WriteWaiting(STDOUT_FILENO, p, n); }, bytes);
}

}  // namespace

std::optional<TermCaps> CapsOf(const std::string& term) {
  int err = 0;
  if (setupterm(term.c_str(), STDOUT_FILENO, &err) != 0) return std::nullopt;
  TermCaps caps = LoadCaps();
  del_curterm(cur_term);
  return caps;
}

void SetLocaleFromEnvironment() {
  std::setlocale(LC_ALL, "");
  const char* all = std::getenv("LC_ALL");
  if (all && *all) return;
  const char* ctype = std::setlocale(LC_CTYPE, nullptr);
  if (ctype && (std::strcmp(ctype, "C") == 0 || std::strcmp(ctype, "POSIX") == 0))
    std::setlocale(LC_CTYPE, "C.UTF-8");  // stays C where the system has no C.UTF-8
}

int OutputColumns(int fd) {
  winsize ws{};
  return ::isatty(fd) && ::ioctl(fd, TIOCGWINSZ, &ws) == 0 ? ws.ws_col : 0;
}

struct Terminal::Impl {
  Impl(TermCaps caps) : painter(std::move(caps), Glyphs()) {}
  Painter painter;
  KeyDecoder decoder;
  int wake = -1;  // readable once a signal came that the key read answers
  int escdelay = EscDelay();
  termios saved{};
  // Into the program's own screen, and back out of it at the end: where
  // the terminal has no screen of its own to leave, the program's is
  // cleared away, as the program's last screen asks.
  const std::string enter = Str("smcup"), leave = Str("sgr0") + Str("cnorm") + (Cap("rmcup") ? Str("rmcup") : Str("clear"));
  std::string out;

  // What one wait for the terminal brought.
  enum class Got { kBytes, kNothingInTime, kSignal, kEnd };
  Got Wait(int timeout_ms, std::string& bytes);
  void Resized();
  void Present(const Console& con) {
    out.clear();
    painter.Frame(con, out);
    WriteAll(out);
  }
};

Terminal::Terminal(OpenToken, std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<Terminal> Terminal::Open(std::string& error) {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    error = "standard input and output must be a terminal";
    return nullptr;
  }
  int err = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &err) != 0) {
    error = "unknown terminal type (" + TermName() + ")" + kSetTerm;
    return nullptr;
  }
  if (!Cap("cup") || !Cap("clear")) {
    error = "the terminal type (" + TermName() + ") cannot be used: it cannot move the cursor (no cup)" + kSetTerm;
    del_curterm(cur_term);
    return nullptr;
  }
  signals::NoteInherited(STDIN_FILENO);
  auto impl = std::make_unique<Impl>(LoadCaps());
  if (::tcgetattr(STDIN_FILENO, &impl->saved) == 0) {
    const termios raw = RawModes(impl->saved);
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &raw);
    signals::NoteRaw(raw);
  }
  impl->wake = signals::Install(impl->leave, impl->enter);
  WriteAll(impl->enter);
  impl->Resized();
  return std::make_unique<Terminal>(OpenToken{}, std::move(impl));
}

Terminal::~Terminal() {
  signals::GiveBack(true);
  signals::Uninstall();
  del_curterm(cur_term);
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
    signals::Drain();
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

// Every size change, and the continue after a stop, repaints the whole
// screen: the emulator has scrolled or blanked cells of its own.
void Terminal::Impl::Resized() {
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    painter.Resize(ws.ws_col, ws.ws_row);
  painter.Invalidate();
}

int Terminal::ReadKey() {
  Impl& t = *impl_;
  for (;;) {
    if (const int sig = signals::Pending()) throw EndRequest{sig};
    if (signals::TakeResize()) t.Resized();
    int code;
    if (t.decoder.Next(code)) {
      if (t.painter.too_small()) continue;  // keys typed at the notice would act unseen
      return code;
    }
    if (con_) t.Present(*con_);
    const bool brief = t.decoder.wait() == KeyDecoder::Wait::kShort;
    std::string bytes;
    switch (t.Wait(brief ? t.escdelay : -1, bytes)) {
      case Impl::Got::kBytes: t.decoder.FeedBytes(bytes); break;
      case Impl::Got::kNothingInTime: t.decoder.Feed(Input::Idle()); break;
      case Impl::Got::kSignal: break;
      case Impl::Got::kEnd: throw EndRequest{SIGHUP};  // nobody left to type: as a hangup
    }
  }
}
