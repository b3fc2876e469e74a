#include "term/keys.hpp"

#include <cstdlib>

#include "core/cp866.hpp"
#include "screen/keyboard.hpp"

namespace {

constexpr int kEsc = 27, kBel = 7;
constexpr char32_t kSt = 0x9C;  // C1 string terminator

bool Param(int c) { return c >= 0x20 && c <= 0x3F; }  // parameter and intermediate bytes
bool Final(int c) { return c >= 0x40 && c <= 0x7E; }

// xterm's and the VT220's "CSI n ~" keys, by n.
int TildeKey(int n) {
  static constexpr struct {
    int n, scan;
  } kTable[] = {{1, key::kHome},      {2, key::kIns},       {3, key::kDel},       {4, key::kEnd},
                {5, key::kPgUp},      {6, key::kPgDn},      {7, key::kHome},      {8, key::kEnd},
                {11, key::kF1},       {12, key::kF1 + 1},   {13, key::kF1 + 2},   {14, key::kF1 + 3},
                {15, key::kF1 + 4},   {17, key::kF1 + 5},   {18, key::kF1 + 6},   {19, key::kF1 + 7},
                {20, key::kF1 + 8},   {21, key::kF10},      {23, key::kF11},      {24, key::kF12}};
  for (const auto& k : kTable)
    if (k.n == n) return k.scan;
  return -1;
}

// The keys that end in one letter, after CSI or SS3.
int LetterKey(int c) {
  static constexpr struct {
    char c;
    int scan;
  } kTable[] = {{'A', key::kUp},      {'B', key::kDown},     {'C', key::kRight},    {'D', key::kLeft},
                {'H', key::kHome},    {'F', key::kEnd},      {'P', key::kF1},       {'Q', key::kF1 + 1},
                {'R', key::kF1 + 2},  {'S', key::kF1 + 3},  {'E', key::kPad5},     {'G', key::kPad5}};
  for (const auto& k : kTable)
    if (k.c == c) return k.scan;
  return -1;
}

}  // namespace

bool KeyDecoder::Next(int& code) {
  if (out_.empty()) return false;
  code = out_.front();
  out_.pop_front();
  return true;
}

KeyDecoder::Wait KeyDecoder::wait() const {
  return state_ == State::kGround && std::mbsinit(&mb_) ? Wait::kForever : Wait::kShort;
}

void KeyDecoder::Plain(int c) {
  // Most terminals send DEL for Backspace. Enter sends CR; LF is Ctrl+J, a
  // key of its own, which nothing takes.
  if (c == 127) c = key::kBackspace;
  const int b = cp866::FromUnicode(static_cast<char32_t>(c));
  if (b > 0) out_.push_back(b);  // 0 would read as an extended key; -1 has no glyph
}

void KeyDecoder::Ground(Input in) {
  state_ = State::kGround;
  if (in.kind == Input::kKey) {
    if (in.value >= 0) Extended(in.value);
  } else if (in.kind == Input::kChar) {
    if (in.value == kEsc)
      state_ = State::kEsc;
    else
      Plain(in.value);
  }
}

void KeyDecoder::CsiFinal(int final) {
  state_ = State::kGround;
  if (final == 'M' && params_.empty()) {  // an X10 mouse report: three bytes follow
    state_ = State::kMouse;
    skip_ = 3;
    return;
  }
  int scan = -1;
  if (final == '~') {
    // Digits only: a modifier (";5") makes it a key the program has not.
    if (!params_.empty() && params_.find_first_not_of("0123456789") == std::string::npos)
      scan = TildeKey(std::atoi(params_.c_str()));
  } else if (final == 'Z' && params_.empty()) {
    scan = key::kShiftTab;
  } else if (params_.empty() || params_ == "1") {
    scan = LetterKey(final);
  }
  if (scan >= 0) Extended(scan);
}

void KeyDecoder::Feed(Input in) {
  if (in.kind == Input::kIdle) mb_ = {};  // the rest of a character never came: dropped
  switch (state_) {  // what each state does with the next input
    case State::kGround: return Ground(in);
    case State::kEsc: return AfterEsc(in);
    case State::kCsi: return InCsi(in);
    case State::kSs3: return InSs3(in);
    case State::kString: return InString(in);
    case State::kStringEsc: return InStringEsc(in);
    case State::kMouse: return InMouse(in);
    case State::kLinuxFn: return InLinuxFn(in);
  }
}

// Esc with something in the same read. A key or another Esc after it: a
// fast typist, a paste, or an outer multiplexer that held the Esc back;
// both are keys. A character: Alt held with it, which the program has no
// use for; Alt+0 stands for F10 where the terminal keeps F10 for itself.
void KeyDecoder::AfterEsc(Input in) {
  const int c = in.value;
  if (in.kind != Input::kChar) {
    out_.push_back(kEsc);
    Ground(in);
  } else if (c == kEsc) {
    out_.push_back(kEsc);
  } else if (c == '[') {
    state_ = State::kCsi;
    params_.clear();
  } else if (c == 'O') {
    state_ = State::kSs3;
  } else if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
    state_ = State::kString;  // OSC, DCS, SOS, PM, APC: up to BEL or ST
  } else if (c == '0') {
    state_ = State::kGround;
    Extended(key::kF10);
  } else {
    state_ = State::kGround;
  }
}

void KeyDecoder::InCsi(Input in) {
  const int c = in.value;
  const bool ch = in.kind == Input::kChar;
  if (ch && c == '[' && params_.empty()) {
    state_ = State::kLinuxFn;  // the Linux console's F1-F5: ESC [ [ A..E
  } else if (ch && Param(c)) {
    if (params_.size() < 16) params_ += static_cast<char>(c);
  } else if (ch && Final(c)) {
    CsiFinal(c);
  } else {
    BrokenOff(in);
  }
}

void KeyDecoder::InSs3(Input in) {
  const int c = in.value;
  if (in.kind != Input::kChar || !Final(c)) {
    BrokenOff(in);
  } else if (c == 'M') {
    state_ = State::kGround;
    out_.push_back(key::kEnter);  // the keypad's Enter
  } else {
    state_ = State::kGround;
    if (const int scan = LetterKey(c); scan >= 0) Extended(scan);
  }
}

// A sequence broken off: what came is dropped, what comes now counts.
// Another Esc means the first was a key of its own, pressed just before.
void KeyDecoder::BrokenOff(Input in) {
  if (in.kind == Input::kChar && in.value == kEsc) out_.push_back(kEsc);
  Ground(in);
}

void KeyDecoder::InString(Input in) {
  const int c = in.value;
  if (in.kind != Input::kChar) Ground(in);
  else if (c == kBel || c == static_cast<int>(kSt)) state_ = State::kGround;
  else if (c == kEsc) state_ = State::kStringEsc;
}

void KeyDecoder::InStringEsc(Input in) {
  if (in.kind == Input::kChar && in.value == '\\') {
    state_ = State::kGround;  // ST
  } else {
    state_ = State::kEsc;  // an Esc that begins something new
    Feed(in);
  }
}

// A mouse report's coordinates are bytes, not always characters of the locale.
void KeyDecoder::InMouse(Input in) {
  if (in.kind == Input::kIdle) Ground(in);
  else if (--skip_ == 0) state_ = State::kGround;
}

void KeyDecoder::InLinuxFn(Input in) {
  const int c = in.value;
  const bool ch = in.kind == Input::kChar;
  state_ = State::kGround;
  if (ch && c >= 'A' && c <= 'E') Extended(key::kF1 + (c - 'A'));
  else if (!ch) Ground(in);
}

void KeyDecoder::FeedBytes(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const bool begun = !std::mbsinit(&mb_);
    wchar_t wc = 0;
    const std::size_t n = std::mbrtowc(&wc, bytes.data() + i, 1, &mb_);
    if (n == static_cast<std::size_t>(-2)) {
      ++i;  // more of this character to come
      continue;
    }
    if (n == static_cast<std::size_t>(-1)) {
      // No character of the locale: one key that does nothing. A byte that
      // broke off a character begun before it starts afresh.
      mb_ = {};
      Feed(Input::Scan(-1));
      if (!begun) ++i;
      continue;
    }
    ++i;
    Feed(Input::Char(static_cast<int>(wc)));
  }
}
