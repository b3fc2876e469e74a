// Giving the terminal back whatever ends the program, and the signals that
// end it. A hangup or a termination request only sets a flag and wakes the
// key read, so that the program can end in order (and keep unsaved work);
// every other signal that would kill the process restores the terminal in
// the handler itself and then kills it the same way. A resize wakes the key
// read too, and so does the continue after a stop sent from outside.
#pragma once

#include <string_view>

struct termios;

namespace signals {

// Notes, before anything is changed, the terminal's modes and what each
// signal does, so that one inherited as ignored (under nohup) stays ignored.
void NoteInherited(int tty_fd);

// The modes the program reads keys in, taken again after a stop.
void NoteRaw(const struct termios& raw);

// Takes the bytes that give the terminal back and those that take it again
// after a stop (from terminfo, while it is safe to ask) and installs the
// handlers. Returns the descriptor that becomes readable when an ending
// signal, a resize or a continue has come, or -1.
int Install(std::string_view give_back, std::string_view take_again);

// What a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT ...) tells on
// standard error after the terminal is given back: "staffcards: ended by
// signal N; " and this; nothing when empty.
void SetCrashNote(std::string_view note);

// The ending signal that came (SIGHUP, SIGTERM, SIGINT, SIGQUIT), or 0.
int Pending();

// Whether the terminal was resized (SIGWINCH), or taken again after a stop,
// since the last call: its contents are not known.
bool TakeResize();

// Empties the wake descriptor once its news has been read.
void Drain();

// The handlers gone; the inherited dispositions back.
void Uninstall();

// Gives the terminal back: the bytes Install took, and the modes noted at
// the start. Safe in a signal handler; `drain` waits for the output to
// reach the terminal first, as a normal end does.
void GiveBack(bool drain = false);

// For every way the program runs, the terminal or not: a write past a
// file-size limit fails with EFBIG instead of killing the program (unless
// SIGXFSZ came in ignored or handled, which stays).
void IgnoreFileSizeSignal();

// Ends the process by this signal, as if it had not been caught.
[[noreturn]] void DieBy(int sig);

}  // namespace signals
