#include "term/signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/fdio.hpp"

namespace {

// Everything a handler touches, set up before any handler runs and written
// with async-signal-safe calls alone.
char g_restore[1024];  // far more than the terminal's own strings take
int g_restore_len = 0;
char g_again[64];  // what takes the terminal again after a stop
int g_again_len = 0;
struct termios g_saved_tty;
bool g_have_tty = false;
struct termios g_raw_tty;
bool g_have_raw = false;
bool g_stop_ignored = false;
int g_tty = -1;
int g_wake[2] = {-1, -1};
char g_crash_note[512];
volatile sig_atomic_t g_crash_note_len = 0;
volatile sig_atomic_t g_pending = 0;
volatile sig_atomic_t g_resized = 0;
bool g_ignored[NSIG] = {};

// Signals whose default action ends the process. Job control and SIGCHLD,
// SIGURG, SIGWINCH stop or do nothing, and SIGKILL cannot be caught.
constexpr int kEnding[] = {SIGHUP,  SIGTERM, SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,
                           SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGSTKFLT, SIGXCPU,
                           SIGVTALRM, SIGPROF, SIGIO, SIGPWR,  SIGSYS};

// SIGINT and SIGQUIT come only from outside (Ctrl+C and Ctrl+\ are keys):
// ended in order as SIGTERM is, unsaved work kept.
bool Orderly(int sig) { return sig == SIGHUP || sig == SIGTERM || sig == SIGINT || sig == SIGQUIT; }

void Put(const char* bytes, int length) {
  const int saved = errno;
  WriteAllWith([](const char* p, std::size_t n) { return WriteWaiting(STDOUT_FILENO, p, n); },
               std::string_view(bytes, static_cast<std::size_t>(length)));
  errno = saved;
}

void Wake() {
  const int saved = errno;
  const char b = 1;
  ssize_t ignored = ::write(g_wake[1], &b, 1);
  (void)ignored;
  errno = saved;
}

extern "C" void OnOrderly(int sig) {
  g_pending = sig;
  Wake();
}

extern "C" void OnResize(int) {
  g_resized = 1;
  Wake();
}

// A stop from outside (kill -TSTP; Ctrl+Z is a key): the terminal given back
// while stopped, taken again and wholly repainted after the continue.
extern "C" void OnStop(int sig) {
  const int saved = errno;
  signals::GiveBack();
  ::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);  // stops here until SIGCONT
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnStop;
  sa.sa_flags = SA_RESTART;
  ::sigaction(sig, &sa, nullptr);
  if (g_have_raw) ::tcsetattr(g_tty, TCSADRAIN, &g_raw_tty);
  Put(g_again, g_again_len);
  g_resized = 1;  // the terminal's contents are not known
  Wake();
  errno = saved;
}

// "staffcards: ended by signal N; " and the note, with nothing but write.
void SayCrash(int sig) {
  if (g_crash_note_len == 0) return;
  char line[600];
  int n = 0;
  for (const char* p = "staffcards: ended by signal "; *p;) line[n++] = *p++;
  char digits[12];
  int d = 0;
  for (int v = sig; v > 0 && d < 11; v /= 10) digits[d++] = static_cast<char>('0' + v % 10);
  while (d > 0) line[n++] = digits[--d];
  line[n++] = ';';
  line[n++] = ' ';
  for (int i = 0; i < g_crash_note_len && n < static_cast<int>(sizeof line) - 1; ++i) line[n++] = g_crash_note[i];
  line[n++] = '\n';
  ssize_t ignored = ::write(STDERR_FILENO, line, static_cast<size_t>(n));
  (void)ignored;
}

extern "C" void OnFatal(int sig) {
  signals::GiveBack();
  if (!Orderly(sig)) SayCrash(sig);
  ::signal(sig, SIG_DFL);
  ::raise(sig);  // die by the same signal, so the parent sees why
}

template <class Fn>
void ForEachEnding(Fn fn) {
  for (int sig : kEnding) fn(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) fn(sig);
}

}  // namespace

namespace signals {

void NoteInherited(int tty_fd) {
  g_tty = tty_fd;
  g_have_tty = ::tcgetattr(tty_fd, &g_saved_tty) == 0;
  ForEachEnding([](int sig) {
    struct sigaction old {};
    g_ignored[sig] = ::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
  });
  struct sigaction old {};
  g_stop_ignored = ::sigaction(SIGTSTP, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

void NoteRaw(const struct termios& raw) {
  g_raw_tty = raw;
  g_have_raw = true;
}

namespace {
int Keep(char* to, std::size_t room, std::string_view bytes) {
  if (bytes.size() > room) return 0;
  std::memcpy(to, bytes.data(), bytes.size());
  return static_cast<int>(bytes.size());
}
}  // namespace

void GiveBack(bool drain) {
  Put(g_restore, g_restore_len);
  if (g_have_tty) ::tcsetattr(g_tty, drain ? TCSADRAIN : TCSANOW, &g_saved_tty);
}

int Install(std::string_view give_back, std::string_view take_again) {
  g_restore_len = Keep(g_restore, sizeof g_restore, give_back);
  g_again_len = Keep(g_again, sizeof g_again, take_again);
  if (g_wake[0] < 0 && ::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) g_wake[0] = g_wake[1] = -1;
  g_pending = 0;
  g_resized = 0;
  if (g_wake[1] >= 0) {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = OnResize;
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &sa, nullptr);  // the key read resizes
    if (!g_stop_ignored) {
      sa.sa_handler = OnStop;
      ::sigaction(SIGTSTP, &sa, nullptr);
    }
  }
  ForEachEnding([](int sig) {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    if (g_ignored[sig]) {
      sa.sa_handler = SIG_IGN;
    } else if (Orderly(sig) && g_wake[1] >= 0) {
      sa.sa_handler = OnOrderly;  // no SA_RESTART: the key read returns
    } else {
      sa.sa_handler = OnFatal;
      sa.sa_flags = SA_RESETHAND;
    }
    ::sigaction(sig, &sa, nullptr);
  });
  return g_wake[0];
}

void SetCrashNote(std::string_view note) {
  g_crash_note_len = 0;  // not read half written
  const std::size_t n = std::min(note.size(), sizeof g_crash_note);
  std::memcpy(g_crash_note, note.data(), n);
  g_crash_note_len = static_cast<sig_atomic_t>(n);
}

int Pending() { return g_pending; }

bool TakeResize() {
  if (!g_resized) return false;
  g_resized = 0;
  return true;
}

void Drain() {
  char buf[64];
  while (g_wake[0] >= 0 && ::read(g_wake[0], buf, sizeof buf) > 0) {
  }
}

void Uninstall() {
  ForEachEnding([](int sig) { ::signal(sig, g_ignored[sig] ? SIG_IGN : SIG_DFL); });
  ::signal(SIGWINCH, SIG_DFL);
  ::signal(SIGTSTP, g_stop_ignored ? SIG_IGN : SIG_DFL);
}

void IgnoreFileSizeSignal() {
  struct sigaction old {};
  if (::sigaction(SIGXFSZ, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) ::signal(SIGXFSZ, SIG_IGN);
}

void DieBy(int sig) {
  ::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

}  // namespace signals
