// Only this file includes curses.
#include "term/terminal.hpp"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <term.h>
#undef lines
#undef columns
#include <langinfo.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "core/cp866.hpp"

namespace {

// What a signal handler writes to give the terminal back: built once, while
// it is still safe to call into terminfo, and written with write(2) alone.
char g_restore[256];
std::size_t g_restore_len = 0;
struct termios g_saved_tty;
bool g_have_tty = false;

void RestoreFromSignal() {
  if (g_restore_len > 0) {
    ssize_t ignored = ::write(STDOUT_FILENO, g_restore, g_restore_len);
    (void)ignored;
  }
  if (g_have_tty) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_tty);
}

extern "C" void OnFatalSignal(int sig) {
  RestoreFromSignal();
  ::signal(sig, SIG_DFL);
  ::raise(sig);  // die by the same signal, so the parent sees why
}

void AppendCap(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return;
  const std::size_t n = std::strlen(s);
  if (g_restore_len + n >= sizeof g_restore) return;
  std::memcpy(g_restore + g_restore_len, s, n);
  g_restore_len += n;
}

void InstallSignalHandlers() {
  g_restore_len = 0;
  for (const char* cap : {"rmkx", "sgr0", "rmcup", "cnorm"}) AppendCap(cap);
  struct sigaction sa {};
  sa.sa_handler = OnFatalSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND;
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
    sigaction(sig, &sa, nullptr);
}

// The VGA palette's nearest entries in the 256-colour cube and grey ramp, so
// that the screen looks the same whatever palette the user has chosen.
constexpr std::array<short, 16> kVga256 = {16, 19, 34, 37, 124, 127, 130, 248,
                                           240, 63, 83, 87, 203, 207, 227, 231};

// DOS numbers colours blue=1, red=4; ANSI the other way round.
short Ansi(int dos) { return static_cast<short>(((dos & 1) << 2) | (dos & 2) | ((dos & 4) >> 2)); }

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

// A stand-in for what a locale without the glyph can show.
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

constexpr int kMinCols = 80, kMinRows = 24;

}  // namespace

struct Terminal::Impl {
  SCREEN* screen = nullptr;
  bool colors = false;
  int depth = 0;  // colours the terminal has
  std::array<short, 128> pair_of{};  // attribute -> colour pair, 0 when not made yet
  short next_pair = 1;
  std::array<wchar_t, 256> glyph{};
  std::array<Cell, Console::kCols * Console::kRows> shown{};
  bool valid = false;      // `shown` is what the terminal has
  bool too_small = false;  // the size notice is up
  int pending = -1;        // scan code of an extended key, for the next read
  int errors = 0;          // failed reads in a row

  void Present(const Console& con);
  void Notice(int w, int h);
  void PutCell(int x, int y, const Cell& c);
  short PairFor(std::uint8_t attr);
  int Translate(int rc, wint_t ch);
};

Terminal::Terminal(Key, std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<Terminal> Terminal::Open(std::string& error) {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    error = "standard input and output must be a terminal";
    return nullptr;
  }
  const char* term = std::getenv("TERM");
  g_have_tty = ::tcgetattr(STDIN_FILENO, &g_saved_tty) == 0;
  auto impl = std::make_unique<Impl>();
  impl->screen = newterm(nullptr, stdout, stdin);
  if (!impl->screen) {
    // TERM comes from outside: shown with its control bytes masked.
    std::string name = term && *term ? term : "(unset)";
    for (char& c : name)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    error = "unknown terminal type TERM=" + name;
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
  if (has_colors() && start_color() == OK) {
    impl->colors = true;
    impl->depth = COLORS;
  }
  const char* codeset = nl_langinfo(CODESET);
  const bool utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  for (int b = 0; b < 256; ++b) {
    const char32_t u = cp866::ToUnicode(static_cast<std::uint8_t>(b));
    char buf[MB_LEN_MAX];
    std::mbstate_t st{};
    const bool ok = utf8 || std::wcrtomb(buf, static_cast<wchar_t>(u), &st) != static_cast<std::size_t>(-1);
    impl->glyph[b] = ok ? static_cast<wchar_t>(u) : AsciiFallback(u);
  }
  InstallSignalHandlers();  // after newterm, which installs handlers of its own
  return std::make_unique<Terminal>(Key{}, std::move(impl));
}

Terminal::~Terminal() {
  if (con_) impl_->Present(*con_);
  endwin();
  delscreen(impl_->screen);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
    ::signal(sig, SIG_DFL);
}

short Terminal::Impl::PairFor(std::uint8_t attr) {
  if (!colors) return 0;
  attr &= 0x7F;
  if (pair_of[attr] != 0) return pair_of[attr];
  if (next_pair >= COLOR_PAIRS) return 0;
  const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  short f, b;
  if (depth >= 256) {
    f = kVga256[fg];
    b = kVga256[bg];
  } else if (depth >= 16) {
    f = static_cast<short>(Ansi(fg & 7) + (fg & 8));
    b = Ansi(bg);
  } else {
    f = Ansi(fg & 7);  // bright shows as bold below
    b = Ansi(bg);
  }
  init_pair(next_pair, f, b);
  pair_of[attr] = next_pair;
  return next_pair++;
}

void Terminal::Impl::PutCell(int x, int y, const Cell& c) {
  attr_t a = A_NORMAL;
  if (colors && depth < 16 && (c.fg() & 8)) a |= A_BOLD;
  if (!colors && c.bg() != BLACK && c.bg() != BLUE) a |= A_REVERSE;
  const wchar_t wch[2] = {glyph[c.ch], L'\0'};
  cchar_t cc;
  setcchar(&cc, wch, a, PairFor(c.attr), nullptr);
  // add_wchnstr, unlike add_wch, also draws the bottom-right cell.
  mvadd_wchnstr(y - 1, x - 1, &cc, 1);
}

void Terminal::Impl::Notice(int w, int h) {
  erase();
  attrset(A_NORMAL);
  char line[96];
  std::snprintf(line, sizeof line, "staffcards needs a terminal of at least %dx%d; this one is %dx%d.", kMinCols,
                kMinRows, w, h);
  mvaddnstr(0, 0, line, w);
  mvaddnstr(1, 0, "Enlarge the window to go on.", w);
  curs_set(0);
  refresh();
}

void Terminal::Impl::Present(const Console& con) {
  int h, w;
  getmaxyx(stdscr, h, w);
  if (w < kMinCols || h < kMinRows) {
    too_small = true;
    valid = false;
    Notice(w, h);
    return;
  }
  too_small = false;
  if (!valid) erase();  // a resize or the first frame: nothing stray beside the screen
  const int rows = std::min(h, Console::kRows);
  for (int y = 1; y <= rows; ++y)
    for (int x = 1; x <= Console::kCols; ++x) {
      const std::size_t i = static_cast<std::size_t>((y - 1) * Console::kCols + (x - 1));
      const Cell& c = con.cells()[i];
      if (valid && shown[i] == c) continue;
      PutCell(x, y, c);
      shown[i] = c;
    }
  valid = true;
  const bool visible = con.CursorVisible() && con.wherey() <= rows;
  move(std::min(con.wherey(), rows) - 1, con.wherex() - 1);
  curs_set(visible ? 1 : 0);
  refresh();
}

// The program's code for what the terminal sent, or -1 to drop it.
int Terminal::Impl::Translate(int rc, wint_t ch) {
  if (rc == KEY_CODE_YES) {
    if (ch == KEY_ENTER) return key::kEnter;
    if (ch == KEY_BACKSPACE) return key::kBackspace;
    for (const auto& k : kExtended)
      if (static_cast<wint_t>(k.curses) == ch) {
        pending = k.scan;
        return 0;
      }
    return -1;
  }
  if (ch == 27) {
    // A lone Esc, or a key that arrived with it: Alt+0 is F10 (for terminals
    // that keep F10 for their own menu); an escape sequence ncurses did not
    // know, or Alt with another key, is dropped whole rather than misread.
    timeout(0);
    wint_t next;
    const int rc2 = wget_wch(stdscr, &next);
    if (rc2 == OK && next == 27) {  // Esc twice, or Alt with a sequence (ESC ESC [ A)
      wint_t third;
      const int rc3 = wget_wch(stdscr, &third);
      if (rc3 == OK && (third == L'[' || third == L'O')) {
        next = third;  // swallowed below like any unknown sequence
      } else if (rc3 != ERR) {
        unget_wch(third);
      }
    }
    if (rc2 == OK && next == L'[') {
      wint_t c;
      while (wget_wch(stdscr, &c) == OK && !(c >= 0x40 && c <= 0x7E)) {
      }
    } else if (rc2 == OK && next == L'O') {
      wint_t c;
      wget_wch(stdscr, &c);
    }
    timeout(-1);
    if (rc2 == ERR) return key::kEsc;
    if (rc2 == OK && next == L'0') {
      pending = key::kF10;
      return 0;
    }
    if (rc2 == OK && next == 27) {
      unget_wch(27);
      return key::kEsc;
    }
    return -1;
  }
  if (ch == 127) return key::kBackspace;
  if (ch == 10) return key::kEnter;
  const int b = cp866::FromUnicode(static_cast<char32_t>(ch));
  return b > 0 ? b : -1;  // 0 would read as an extended key
}

int Terminal::ReadKey() {
  Impl& t = *impl_;
  if (t.pending >= 0) {
    const int scan = t.pending;
    t.pending = -1;
    return scan;
  }
  for (;;) {
    if (con_) t.Present(*con_);
    wint_t ch;
    const int rc = wget_wch(stdscr, &ch);
    if (rc == ERR) {
      // Interrupted, or the terminal is gone: after many failures in a row
      // there is nobody left to type.
      if (errno != EINTR && ++t.errors > 100) ::raise(SIGHUP);
      continue;
    }
    t.errors = 0;
    if (rc == KEY_CODE_YES && ch == KEY_RESIZE) {
      t.valid = false;
      continue;
    }
    const int code = t.Translate(rc, ch);
    if (code < 0 || t.too_small) {
      t.pending = -1;
      continue;
    }
    return code;
  }
}
