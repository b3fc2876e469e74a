// Turning what a terminal sends into the program's key codes: a plain key as
// its CP866 code, an extended key as 0 and then its scan code. This is the
// one decoder of the program's keys: it is fed the bytes the terminal sent,
// as they came, and the news that nothing more came within the wait. It
// knows nothing of curses, so it runs in tests on plain bytes.
#pragma once

#include <cwchar>
#include <deque>
#include <string>
#include <string_view>

struct Input {
  enum Kind { kChar, kKey, kIdle } kind = kIdle;
  // kChar: a character of the locale, as a wide character. kKey: a scan
  // code, or -1 for something typed that the program has no key for (bytes
  // that are no character of the locale): it is dropped.
  int value = 0;
  static Input Char(int c) { return {kChar, c}; }
  static Input Scan(int scan) { return {kKey, scan}; }
  static Input Idle() { return {kIdle, 0}; }
};

class KeyDecoder {
 public:
  // How long the next read may wait before it reports Idle.
  enum class Wait {
    kForever,  // between keys
    kShort,    // after an Esc, inside an escape sequence or a character: the rest comes within the Esc delay
  };

  void Feed(Input in);
  // Bytes as the terminal sent them, in the character set of the locale
  // (LC_CTYPE); a character split across calls is joined. No Idle is implied.
  void FeedBytes(std::string_view bytes);

  // The next decoded code, if any.
  bool Next(int& code);
  Wait wait() const;

 private:
  enum class State { kGround, kEsc, kCsi, kSs3, kString, kStringEsc, kMouse, kLinuxFn };
  void Ground(Input in);
  void AfterEsc(Input in);
  void InCsi(Input in);
  void InSs3(Input in);
  void InString(Input in);
  void InStringEsc(Input in);
  void InMouse(Input in);
  void InLinuxFn(Input in);
  void BrokenOff(Input in);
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
  std::mbstate_t mb_{};  // a character begun and not yet ended
};
