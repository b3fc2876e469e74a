// The terminal layer's own decisions, without a terminal: how keys are
// decoded, which colours each palette gets, how the size notice wraps.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "screen/keyboard.hpp"
#include "term/painter.hpp"
#include "term/keys.hpp"

namespace {

// One thing the terminal layer hands the decoder: the bytes of one read, or
// nothing more within the wait.
struct Step {
  std::string bytes;
  bool idle = false;
};
Step B(std::string s) { return {std::move(s)}; }
const Step Idle{"", true};

// The decoder reads the terminal's bytes in the character set of LC_CTYPE.
class InLocale {
 public:
  explicit InLocale(const char* name) : old_(std::setlocale(LC_CTYPE, nullptr)) {
    have_ = std::setlocale(LC_CTYPE, name) != nullptr;
  }
  ~InLocale() { std::setlocale(LC_CTYPE, old_.c_str()); }
  bool have() const { return have_; }

 private:
  std::string old_;
  bool have_ = false;
};

std::vector<int> Decode(const std::vector<Step>& steps, const char* locale = "C.UTF-8") {
  InLocale in(locale);
  if (!in.have()) ADD_FAILURE() << "no locale " << locale;
  KeyDecoder d;
  for (const Step& s : steps) {
    if (s.idle) d.Feed(Input::Idle());
    else d.FeedBytes(s.bytes);
  }
  std::vector<int> out;
  for (int c; d.Next(c);) out.push_back(c);
  return out;
}

constexpr int kEsc = 27;
const std::vector<int> kUp = {0, key::kUp}, kRight = {0, key::kRight}, kF10 = {0, key::kF10};

std::vector<int> Cat(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

TEST(KeyDecoder, Sequences) {
  const struct {
    const char* what;
    std::vector<Step> steps;
    std::vector<int> codes;
  } cases[] = {
      {"a lone Esc after the delay", {B("\x1b"), Idle}, {kEsc}},
      {"Esc still waiting", {B("\x1b")}, {}},
      {"Esc joined to an arrow", {B("\x1b\x1b[A"), Idle}, Cat({{kEsc}, kUp})},
      {"Esc joined to an arrow in the next read", {B("\x1b"), B("\x1b[C")}, Cat({{kEsc}, kRight})},
      {"Esc joined to F10", {B("\x1b\x1b[21~")}, Cat({{kEsc}, kF10})},
      {"Esc Esc", {B("\x1b\x1b"), Idle}, {kEsc, kEsc}},
      {"Esc then 0 is F10", {B("\x1b" "0")}, kF10},
      {"Alt with a letter is dropped", {B("\x1bx" "a")}, {'a'}},
      {"arrows in both cursor modes", {B("\x1b[A\x1bOA")}, Cat({kUp, kUp})},
      {"CSI with parameters", {B("\x1b[1~\x1b[6~\x1b[1A")}, {0, key::kHome, 0, key::kPgDn, 0, key::kUp}},
      {"CSI with a modifier is dropped", {B("\x1b[1;5C" "a")}, {'a'}},
      {"CSI with intermediates is dropped", {B("\x1b[2 q" "a")}, {'a'}},
      {"an unknown CSI is dropped", {B("\x1b[99~\x1b[?1;2c" "a")}, {'a'}},
      {"SS3 function keys", {B("\x1bOP\x1bOS")}, {0, key::kF1, 0, key::kF1 + 3}},
      {"SS3 with an unknown key", {B("\x1bOx" "a")}, {'a'}},
      {"OSC ended by BEL", {B("\x1b]0;title\x07" "a")}, {'a'}},
      {"OSC ended by ST", {B("\x1b]2;x\x1b\\" "a")}, {'a'}},
      {"DCS", {B("\x1bPxxx\x1b\\" "a")}, {'a'}},
      {"APC, PM and SOS", {B("\x1b_a\x1b\\\x1b^b\x1b\\\x1bXc\x1b\\" "d")}, {'d'}},
      {"an X10 mouse report", {B("\x1b[MABC" "d")}, {'d'}},
      {"an SGR mouse report", {B("\x1b[<0;10;5M" "d")}, {'d'}},
      {"split across two reads", {B("\x1b["), B("B")}, {0, key::kDown}},
      {"broken off by the delay", {B("\x1b[1"), Idle, B("a")}, {'a'}},
      {"an unfinished OSC ends at the delay", {B("\x1b]0;x"), Idle, B("a")}, {'a'}},
      {"the Linux console's F1", {B("\x1b[[A")}, {0, key::kF1}},
      {"Backspace as DEL or ^H", {B("\x7f\x08")}, {key::kBackspace, key::kBackspace}},
      {"Enter is CR; Ctrl+J's LF is a key of its own", {B("\r\n")}, {key::kEnter, 10}},
      {"Cyrillic in UTF-8", {B("Жё")}, {0x86, 0xF1}},
      {"a character CP866 lacks", {B("€a")}, {'a'}},
      {"Ctrl+C and Ctrl+@", {B(std::string("\x03\0", 2))}, {3}},
      {"keypad 5 and Shift+Tab", {B("\x1b[E\x1b[Z")}, {0, key::kPad5, 0, key::kShiftTab}},
      {"F11 and F12", {B("\x1b[23~\x1b[24~")}, {0, key::kF11, 0, key::kF12}},
      {"a modified Delete is not Delete", {B("\x1b[3;5~\x1b[3~")}, {0, key::kDel}},
      {"SS3 M is the keypad's Enter", {B("\x1bOM")}, {key::kEnter}},
      {"an OSC in two reads", {B("\x1b]0;ti"), B("tle\x07" "a")}, {'a'}},
      {"C1 ST ends an OSC and a DCS", {B("\x1b]0;x\xc2\x9c" "a\x1bPq\xc2\x9c" "b")}, {'a', 'b'}},
      // Bytes that are no UTF-8 type nothing, and what follows them counts.
      {"a byte that never begins a character", {B("\xff" "a")}, {'a'}},
      {"a lead byte alone, then the wait", {B("\xc3"), Idle, B("a")}, {'a'}},
      {"a lead byte broken off by ASCII", {B("\xc3" "a")}, {'a'}},
      {"an overlong encoding", {B("\xc1\x81" "a")}, {'a'}},
      {"a letter split across reads", {B("\xd0"), B("\x96")}, {0x86}},
      {"CP1251 bytes of a name", {B("\xc8\xe2\xe0\xed\xee\xe2")}, {}},
      {"Esc, then a byte that is no character", {B("\x1b\xff")}, {kEsc}},
      // A sequence broken off by what cannot be in it: that byte counts.
      {"a CSI broken off by Esc", {B("\x1b[\x1b[A")}, Cat({{kEsc}, kUp})},
      {"a CSI broken off by a letter", {B("\x1b[ы")}, {0xEB}},
      {"an SS3 broken off by a letter", {B("\x1bOы")}, {0xEB}},
      {"an SS3 broken off by Esc", {B("\x1bO\x1b[A")}, Cat({{kEsc}, kUp})},
      // The second half of a letter after the wait is a byte on its own.
      {"a late second half", {B("\xd0"), Idle, B("\x96"), B("a")}, {'a'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Decode(c.steps), c.codes);
  }
}

// After a late second half the decoder waits for the next key with no
// time limit: nothing half read is left over.
TEST(KeyDecoder, NothingIsLeftOverAfterALateHalf) {
  InLocale in("C.UTF-8");
  KeyDecoder d;
  d.FeedBytes("\xd0");
  EXPECT_EQ(d.wait(), KeyDecoder::Wait::kShort);
  d.Feed(Input::Idle());
  d.FeedBytes("\x96");
  int code;
  EXPECT_FALSE(d.Next(code));
  EXPECT_EQ(d.wait(), KeyDecoder::Wait::kForever);
}

TEST(KeyDecoder, WaitsBrieflyOnlyInsideASequenceOrACharacter) {
  InLocale in("C.UTF-8");
  ASSERT_TRUE(in.have());
  KeyDecoder d;
  EXPECT_EQ(d.wait(), KeyDecoder::Wait::kForever);
  for (const char* part : {"\x1b", "["}) {
    d.FeedBytes(part);
    EXPECT_EQ(d.wait(), KeyDecoder::Wait::kShort) << part;
  }
  d.FeedBytes("A");
  EXPECT_EQ(d.wait(), KeyDecoder::Wait::kForever);
  d.FeedBytes("\xd0");  // half a letter: the rest is on its way
  EXPECT_EQ(d.wait(), KeyDecoder::Wait::kShort);
  d.FeedBytes("\x96");
  EXPECT_EQ(d.wait(), KeyDecoder::Wait::kForever);
}

TEST(Palette, ColoursPerNumberOfColours) {
  constexpr auto A = [](int fg, int bg) { return static_cast<std::uint8_t>(fg | bg << 4); };
  const struct {
    int colors;
    std::uint8_t attr;
    TermColor want;
  } cases[] = {
      // The VGA colours' nearest entries.
      {256, A(WHITE, BLUE), {231, 19, false, false}},
      {256, A(BLACK, LIGHTGRAY), {16, 248, false, false}},
      {256, A(BLACK, GREEN), {16, 34, false, false}},
      {256, A(WHITE, LIGHTGRAY), {231, 248, false, false}},  // readable in the VGA palette
      // ANSI numbers blue 4, not 1; bright colours where there are 16.
      {88, A(WHITE, BLUE), {15, 4, false, false}},
      {16, A(WHITE, BLUE), {15, 4, false, false}},
      {16, A(LIGHTGRAY, BLACK), {7, 0, false, false}},
      {16, A(WHITE, LIGHTGRAY), {0, 7, false, false}},  // light grey is near-white there
      {88, A(WHITE, LIGHTGRAY), {0, 7, false, false}},
      {8, A(WHITE, BLUE), {7, 4, true, false}},  // bright as bold
      {8, A(BLACK, GREEN), {0, 2, false, false}},
      {8, A(WHITE, LIGHTGRAY), {0, 7, false, false}},
      {8, A(WHITE, BLACK), {7, 0, true, false}},
      // No colours: the highlights (on black) reversed, the boxes and the
      // bar (light backgrounds) bold, the work area plain.
      {0, A(WHITE, BLACK), {-1, -1, false, true}},
      {0, A(LIGHTGRAY, BLACK), {-1, -1, false, true}},
      {0, A(BLACK, LIGHTGRAY), {-1, -1, true, false}},
      {0, A(BLACK, GREEN), {-1, -1, true, false}},
      {0, A(WHITE, BLUE), {-1, -1, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.colors << " colours, attribute " << int(c.attr));
    const TermColor got = ColorFor(c.attr, c.colors);
    EXPECT_EQ(got.fg, c.want.fg);
    EXPECT_EQ(got.bg, c.want.bg);
    EXPECT_EQ(got.bold, c.want.bold);
    EXPECT_EQ(got.reverse, c.want.reverse);
  }
}

TEST(SizeNotice, WrapsToTheWidthThereIs) {
  const struct {
    int w, h;
  } sizes[] = {{79, 24}, {60, 20}, {40, 10}, {20, 4}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
    const std::vector<std::string> lines = NoticeLines(s.w, s.h);
    std::string all;
    for (const auto& l : lines) {
      EXPECT_LE(static_cast<int>(l.size()), s.w) << l;
      all += l + " ";
    }
    EXPECT_LE(static_cast<int>(lines.size()), s.h);
    EXPECT_NE(all.find("80x24"), std::string::npos) << all;
    EXPECT_NE(all.find(std::to_string(s.w) + "x" + std::to_string(s.h)), std::string::npos) << all;
  }
  EXPECT_EQ(NoticeLines(60, 20), (std::vector<std::string>{
                                     "staffcards needs a terminal of at least 80x24; this one is",
                                     "60x20.",
                                     "Enlarge the window to go on.",
                                 }));
  const auto tiny = NoticeLines(5, 2);  // whatever fits
  EXPECT_EQ(tiny, (std::vector<std::string>{"staff", "cards"}));
}
