// The keyboard as the program reads it: one code per read, blocking, no echo.
// A plain key gives its CP866 code; an extended key gives 0 and, on the next
// read, its scan code.
#pragma once

namespace key {
inline constexpr int kEnter = 13, kEsc = 27, kBackspace = 8;
// Scan codes, read after a 0.
inline constexpr int kShiftTab = 15, kF1 = 59, kF10 = 68, kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75,
                     kPad5 = 76, kRight = 77, kEnd = 79, kDown = 80, kPgDn = 81, kIns = 82, kDel = 83, kF11 = 133,
                     kF12 = 134;
}  // namespace key

// Thrown by a keyboard when the program must end at once: the terminal was
// closed or the input ended, or a signal asked for it. The program ends in
// order and then dies by `signal`.
struct EndRequest {
  int signal;
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  virtual int ReadKey() = 0;
};

// One key: a plain key's character code, or an extended key's scan code,
// read after its 0. The main loop and the menu compare the code alone, so a
// plain key whose code is some scan code acts as that extended key (capital
// D is F10; H, K, M, P are Up, Left, Right, Down), and an extended key whose
// scan code is 13 or 27 acts as Enter or Esc. Codes from 128 up, the
// Cyrillic letters among them, equal no key of theirs.
struct Key {
  int code = 0;
  bool extended = false;
};

// Reads one key whole: the 0 of an extended key and its scan code.
inline Key ReadWholeKey(Keyboard& kb) {
  const int c = kb.ReadKey() & 0xFF;
  if (c != 0) return {c, false};
  return {kb.ReadKey() & 0xFF, true};
}

// Waits for one key.
inline void PressKey(Keyboard& kb) { ReadWholeKey(kb); }
