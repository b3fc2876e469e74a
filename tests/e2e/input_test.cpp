// Bytes from the terminal that are not clean UTF-8, and characters split
// across writes: the session goes on, and what was typed is kept whole. The
// name typed is read back from the card file the program saves.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "pty.hpp"
#include "tmux.hpp"

namespace {

const std::string kF10 = "\x1b[21~", kRight = "\x1b[C", kDown = "\x1b[B", kEnter = "\r";
const std::string kFrameCorner = "\xe2\x95\x9d";  // the last cell of the table's frame

constexpr int kRepaint = -1;

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A key, and the repaint it causes.
void Key(Pty& p, const std::string& bytes) {
  p.Write(bytes);
  ASSERT_TRUE(p.Quiet());
}

// Opens the entry form, types the name in the given writes, fills the other
// fields, saves the list as o.txt and quits; returns the name line saved.
// After each write the test pauses so many milliseconds, or with kRepaint
// waits until the program has drawn what the write caused.
std::string TypeNameAndSave(Pty& p, const std::vector<std::pair<std::string, int>>& writes) {
  EXPECT_TRUE(p.WaitFor(kFrameCorner));
  EXPECT_TRUE(p.Quiet());
  for (const auto& k : {kF10, kRight, kEnter, kEnter}) Key(p, k);
  for (const auto& [bytes, pause_ms] : writes) {
    p.Write(bytes);
    if (pause_ms >= 0) Sleep(pause_ms);
    else EXPECT_TRUE(p.Quiet());  // the repaint that follows a key
  }
  EXPECT_TRUE(p.Alive());
  for (const std::string field : {"\r", "x\r", "1.1.1\r", "C\r"}) Key(p, field);
  for (const auto& k : {kF10, kEnter, kDown, kDown, kEnter}) Key(p, k);
  Key(p, "o.txt\r");
  p.Write("\x1b");
  const int status = p.WaitExit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  const std::string saved = ReadFile(p.dir() + "/o.txt");
  return saved.substr(0, saved.find("\r\n"));
}

}  // namespace

TEST(Input, BytesThatAreNoCharacterTypeNothingAndTheSessionGoesOn) {
  const struct {
    const char* what;
    std::vector<std::pair<std::string, int>> writes;
  } cases[] = {
      {"a byte that begins no character", {{"A", kRepaint}, {"\xff", kRepaint}, {"B", kRepaint}}},
      {"a lead byte alone", {{"A", kRepaint}, {"\xc3", 200}, {"B", kRepaint}}},
      {"CP1251 bytes of a name", {{"A", kRepaint}, {"\xc8\xe2\xe0\xed\xee\xe2", kRepaint}, {"B", kRepaint}}},
      {"an overlong encoding", {{"A", kRepaint}, {"\xc1\x81", kRepaint}, {"B", kRepaint}}},
      {"an OSC string in two writes 10 ms apart", {{"A", kRepaint}, {"\x1b]0;ti", 10}, {"tle\x07", kRepaint}, {"B", kRepaint}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Pty p;
    EXPECT_EQ(TypeNameAndSave(p, c.writes), "AB");
  }
}

TEST(Input, ALetterSplitAcrossWritesAfterARepaintIsTypedWhole) {
  for (const int gap_ms : {0, 5, 20}) {
    SCOPED_TRACE(testing::Message() << gap_ms << " ms between the halves of Ж");
    Pty p;
    // "Ж" is D0 96 in UTF-8 and 0x86 in the card file.
    EXPECT_EQ(TypeNameAndSave(p, {{"A", kRepaint}, {"\xd0", gap_ms}, {"\x96", kRepaint}, {"B", kRepaint}}), "A\x86" "B");
  }
}
