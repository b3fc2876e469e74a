// Turning what a terminal sends into the program's key codes: a plain key as
// its CP866 code, an extended key as 0 and then its scan code. Knows nothing
// of curses: it is fed characters, keys that curses has already decoded, and
// the news that nothing more came within the wait; so it runs in tests on
// plain bytes too.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

struct Input {
  enum Kind { kChar, kKey, kIdle } kind = kIdle;
  // kChar: a Unicode code point. kKey: a scan code, or -1 for a key the
  // program has none for (it is dropped).
  int value = 0;
  static Input Char(int c) { return {kChar, c}; }
  static Input Key(int scan) { return {kKey, scan}; }
  static Input Idle() { return {kIdle, 0}; }
};

class KeyDecoder {
 public:
  // How long the next read may wait before it reports Idle.
  enum class Wait {
    kForever,  // between keys
    kNone,     // after an Esc that curses handed over: whatever came with it has arrived
    kShort,    // inside an escape sequence: the rest comes within the Esc delay
  };

  void Feed(Input in);
  // Raw bytes as a terminal sends them, UTF-8 decoded; no Idle is implied.
  void FeedBytes(std::string_view bytes);

  // The next decoded code, if any.
  bool Next(int& code);
  Wait wait() const;

 private:
  enum class State { kGround, kEsc, kCsi, kSs3, kString, kStringEsc, kMouse, kLinuxFn };
  void Ground(Input in);
  void Plain(int c);
  void Extended(int scan) {
    out_.push_back(0);
    out_.push_back(scan);
  }
  void CsiFinal(int final);

  State state_ = State::kGround;
  std::string params_;  // of the CSI being read
  int skip_ = 0;        // bytes of a mouse report still to drop
  std::deque<int> out_;
  std::uint32_t utf8_ = 0;
  int utf8_left_ = 0;
};
