// Running the program headless: scripted keys in, the console model out.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "colours.hpp"
#include "files.hpp"
#include "core/cardlist.hpp"
#include "screen/console.hpp"
#include "screen/keyboard.hpp"
#include "ui/app.hpp"
#include "scratch_dir.hpp"

// Thrown when a test's keys run out: the program stops where it waits, and
// the test looks at the screen as it stands, dialogs open and all.
struct KeysExhausted {};

// A key sequence: codes as the keyboard gives them.
struct Keys {
  std::vector<int> codes;
  Keys() = default;
  Keys(std::initializer_list<Keys> parts) {
    for (const Keys& p : parts) codes.insert(codes.end(), p.codes.begin(), p.codes.end());
  }
  static Keys Codes(std::vector<int> c) {
    Keys k;
    k.codes = std::move(c);
    return k;
  }
};

namespace keys {
inline const Keys F10 = Keys::Codes({0, key::kF10});
inline const Keys Up = Keys::Codes({0, key::kUp});
inline const Keys Down = Keys::Codes({0, key::kDown});
inline const Keys Left = Keys::Codes({0, key::kLeft});
inline const Keys Right = Keys::Codes({0, key::kRight});
inline const Keys Enter = Keys::Codes({key::kEnter});
inline const Keys Esc = Keys::Codes({key::kEsc});
inline const Keys Bs = Keys::Codes({key::kBackspace});
// Typed text, given in UTF-8 and sent as CP866 codes.
Keys Type(std::string_view utf8);
// One plain key by its code.
inline Keys Ch(int c) { return Keys::Codes({c}); }
// The menu's commands, from the bar.
inline const Keys kNew = {F10, Enter, Enter};
inline const Keys kOpen = {F10, Enter, Down, Enter};
inline const Keys kSave = {F10, Enter, Down, Down, Enter};
inline const Keys kExit = {F10, Enter, Up, Enter};
inline const Keys kAdd = {F10, Right, Enter, Enter};
inline const Keys kDelete = {F10, Right, Enter, Down, Enter};
}  // namespace keys

class ScriptKeys : public Keyboard {
 public:
  void Add(const Keys& k) { q_.insert(q_.end(), k.codes.begin(), k.codes.end()); }
  int ReadKey() override {
    if (q_.empty()) throw KeysExhausted{};
    const int c = q_.front();
    q_.pop_front();
    return c;
  }
  std::size_t left() const { return q_.size(); }

 private:
  std::deque<int> q_;
};

// Runs fn until it returns or the keys run out; true if it returned.
template <class Fn>
bool RunUntilKeysEnd(Fn fn) {
  try {
    fn();
    return true;
  } catch (const KeysExhausted&) {
    return false;
  }
}

// A scratch directory of the test's own; entered, also the current
// directory while it lives.
struct TempDir : ScratchDir {
  const std::string path = ScratchDir::path();
  std::string old;
  explicit TempDir(bool enter = false);
  ~TempDir();
};
struct InTempDir : TempDir {
  InTempDir() : TempDir(true) {}
};

// The application after its start, driven by keys; its journals of lists
// never saved, and its emergency copies, go to a directory of its own.
struct AppHarness {
  ScriptKeys kb;
  App app{kb};
  ScratchDir state;
  AppHarness() {
    app.file.SetPlaces(state.path(), state.path());
    app.Start();
  }
  // Presses the keys through the main loop; true if the loop ended.
  bool Press(const Keys& k) {
    kb.Add(k);
    return RunUntilKeysEnd([&] { app.Loop(); });
  }
  Console& con() { return app.con; }
  CardList& list() { return app.list; }
  TableView& view() { return app.view; }
};

// Records for tests.
void AddRecord(CardList& list, std::string_view name, std::string_view dolgn, int dd, int mm, int yy,
               std::string_view adres);
// Records of every byte a field can hold (all but 0, 10, 13 and 26), 29 at
// a time, each record's day its first byte's place.
void AddEveryByte(CardList& list);
// n records named "Сотрудник k", hired k.1.2000.
void FillList(CardList& list, int n);
// The table as after opening a card file: rows from the first record, row 1
// highlighted (nothing for an empty list).
void ShowFromTop(Console& con, CardList& list, TableView& view);
std::vector<std::string> Names(const CardList& list);  // in list order, as UTF-8

// The screen as UTF-8 text, and its colours.
std::string Row(const Console& con, int y, int x1 = 1, int x2 = Console::kCols);
Pair ColorsAt(const Console& con, int x, int y);
// True when every cell of the rectangle has these colours.
bool AllColors(const Console& con, int x1, int y1, int x2, int y2, Pair p);
// The whole screen and a colour map, for failure messages.
std::string Dump(const Console& con);

// Two screens cell for cell; on a difference, where and what.
testing::AssertionResult Same(const std::array<Cell, Console::kCols * Console::kRows>& got,
                              const std::array<Cell, Console::kCols * Console::kRows>& want);

static_assert(kWhiteOnBlue == Pair{WHITE, BLUE} && kWhiteOnBlack == Pair{WHITE, BLACK} && kBox == Pair{BLACK, LIGHTGRAY} &&
              kLabel == Pair{BLACK, GREEN} && kMenuHigh == Pair{LIGHTGRAY, BLACK});
