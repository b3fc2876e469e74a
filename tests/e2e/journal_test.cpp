// kill -9 at any moment between commands: what --recover gives back is the
// list after the last command whose screen appeared. The list is modelled
// here, command by command, as a user sees it, not by the program's code.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/cp866.hpp"
#include "helpers.hpp"
#include "pty.hpp"
#include "reference_sort.hpp"

namespace e2e {
namespace {

// Each round starts the program in a fresh directory, opens s.txt, sends one to seven random
// commands and applies each to a Model as well. The program is then killed and run again with
// --recover, and the files it leaves are compared byte for byte with the model's. Keys go out
// through press, which waits until the program is idle, so the kill falls between commands. Cards
// stay in UTF-8 here and become CP866 in CardFile and for sorting.
struct Card {
  std::string name, post, date, address;  // UTF-8
};

std::string CardFile(const std::vector<Card>& cards) {
  std::string out;
  for (const Card& c : cards) out += c.name + "\r\n" + c.post + "\r\n" + c.date + "\r\n" + c.address + "\r\n";
  return cp866::FromUtf8(out);
}

void SortByName(std::vector<Card>& cards) {
  // Names are compared as CP866 because the order is by signed bytes: Cyrillic letters are 0x80
  // and above there, so they count as negative and come before digits and Latin letters.
  SelectionSort(cards, [](const Card& a, const Card& b) {
    return BelowBySignedBytes(cp866::FromUtf8(a.name), cp866::FromUtf8(b.name));
  });
}

const std::string kF10 = "\x1b[21~", kRight = "\x1b[C", kLeft = "\x1b[D", kDown = "\x1b[B", kEnter = "\r";

struct Model {
  std::vector<Card> file, list;  // the card file, and the list on the screen
  bool unsaved = false;          // changed since New, Open or Save
};

TEST(Journal, AKillAtAnyMomentLosesNoCommandWhoseScreenAppeared) {
  const int rounds = std::getenv("STAFFCARDS_KILL_ROUNDS") ? std::atoi(std::getenv("STAFFCARDS_KILL_ROUNDS")) : 200;
  const std::vector<Card> start = {{"Борисов", "инженер", "1.2.2003", "Тула"}, {"Анисимов", "техник", "5.3.98", "Омск"},
                                   {"Вяткин", "агент", "7.7.7", "Орёл"},      {"Абрамов", "инженер", "1.1.1", "Тверь"},
                                   {"Аксенов", "мастер", "2.2.2002", "Псков"}};
  // The fixed seed repeats the same commands on each run, so a failing round can be reached again.
  std::mt19937 random(20261225);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    Pty p;
    EXPECT_TRUE(WriteFile(p.dir() + "/s.txt", CardFile(start)));
    ASSERT_TRUE(p.WaitFor("\xe2\x95\x9d"));
    ASSERT_TRUE(p.WaitIdle());
    // The list starts empty since nothing is open yet; the card file already holds the five cards.
    Model model{start, {}, false};
    const auto press = [&](const std::string& keys) {
      p.Write(keys);
      ASSERT_TRUE(p.WaitIdle());  // the command done, its screen drawn, the next key awaited
    };
    press(kF10 + kEnter + kDown + kEnter + "s.txt" + kEnter);
    model.list = model.file;
    const int commands = std::uniform_int_distribution<int>(1, 7)(random);
    std::string done;
    for (int c = 0; c < commands; ++c) {
      switch (std::uniform_int_distribution<int>(0, 5)(random)) {
        // Two of the six draws add a card, against one that deletes. Round and command number keep
        // the names distinct, as in "Н3-0".
        case 0:
        case 1: {  // Add
          const Card card{"Н" + std::to_string(round) + "-" + std::to_string(c), "техник", "1.2.3", "Омск"};
          press(kF10 + kRight + kEnter + kEnter + card.name + kEnter + card.post + kEnter + card.date + kEnter +
                card.address + kEnter);
          model.list.push_back(card);
          model.unsaved = true;
          done += " add";
          break;
        }
        case 2:  // Delete the highlighted first row
          // An empty list has no row to delete, so no keys are sent and the trace omits the
          // command.
          if (model.list.empty()) break;
          press(kF10 + kRight + kEnter + kDown + kEnter);
          model.list.erase(model.list.begin());
          model.unsaved = true;
          done += " delete";
          break;
        case 3:  // Sort by name
          press(kF10 + kLeft + kEnter + kEnter);
          // Sorting fewer than two cards changes nothing and leaves unsaved as it was; two or more
          // set it even if already in order.
          if (model.list.size() > 1) {
            SortByName(model.list);
            model.unsaved = true;
          }
          done += " sort";
          break;
        case 4:  // Save over the card file
          if (model.list.empty()) break;
          press(kF10 + kEnter + kDown + kDown + kEnter + "s.txt" + kEnter);
          model.file = model.list;
          model.unsaved = false;
          done += " save";
          break;
        case 5:  // New
          press(kF10 + kEnter + kEnter);
          // New empties the list but leaves s.txt alone, so model.file stays.
          model.list.clear();
          model.unsaved = false;
          done += " new";
          break;
      }
    }
    SCOPED_TRACE(done);
    ASSERT_EQ(::kill(p.pid(), SIGKILL), 0);
    // Reaps the killed program, so that it is gone before recovery reads its files.
    p.WaitExit();
    // Recovery gets the same directory and HOME the killed program had.
    const std::string cmd = "cd " + Quote(p.dir()) + " && HOME=" + Quote(p.dir()) + " " + STAFFCARDS_BIN +
                            " --recover s.txt 2> said.txt";
    const int status = std::system(cmd.c_str());
    // Recovery must not touch the card file. After add, save, delete, s.txt holds six cards and
    // s.txt.save five.
    EXPECT_EQ(ReadFile(p.dir() + "/s.txt"), CardFile(model.file));
    if (model.unsaved) {
      EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(p.dir() + "/said.txt");
      EXPECT_EQ(ReadFile(p.dir() + "/s.txt.save"), CardFile(model.list));
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 1) << ReadFile(p.dir() + "/said.txt");
      EXPECT_EQ(ReadFile(p.dir() + "/said.txt"), "staffcards: nothing to recover for s.txt\n");
    }
  }
}

}  // namespace
}  // namespace e2e
