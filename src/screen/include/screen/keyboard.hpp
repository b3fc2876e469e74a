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

// Waits for one key; an extended key's scan code is read and dropped too.
inline void PressKey(Keyboard& kb) {
  if (kb.ReadKey() == 0) kb.ReadKey();
}
