// The application: the card list, the screen and the menu, and the main loop
// that reads keys, dispatches commands and repaints. The card file in use is
// the core's CardFile. Each App starts from a fresh state.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/cardlist.hpp"
#include "core/cardfile.hpp"
#include "screen/console.hpp"
#include "screen/keyboard.hpp"
#include "ui/menu.hpp"
#include "ui/table.hpp"

class App {
 public:
  explicit App(Keyboard& kb, FileOps& ops = RealFileOps()) : file(ops), kb_(kb) {}

  // Start, the loop until Esc or "Выход", the end. With a path, that card
  // file is opened first, as "Открыть" opens it. An EndRequest from the
  // keyboard passes through, the list kept.
  void Run(const std::string& path = {});
  void Start();
  void Loop();
  void End();

  // For a program ended from outside: the unsaved list to an emergency copy
  // (CardFile::KeepInEmergencyCopy); what to tell the user, or empty.
  std::string KeepInEmergencyCopy() { return file.KeepInEmergencyCopy(list); }
  // What recoveries at Open said, for the end of the program.
  const std::vector<std::string>& notes() const { return notes_; }

  Console con;
  CardList list;
  TableView view;
  MenuTables menus;
  CardFile file;  // the card file in use, and the journal of the list's changes

 private:
  // What a command leaves to repaint; the loop alone repaints.
  enum class Repaint {
    kNothing,       // its boxes restored what they covered
    kRows,          // the rows from First, and the highlight
    kFrame,         // the empty frame
    kFrameAndRows,  // the frame redrawn first, then the rows and the highlight
  };
  struct Outcome {
    Repaint repaint = Repaint::kNothing;
    const char* notice = nullptr;  // a message to show over the repainted screen
  };

  void Step();
  void Down();
  void Up();
  void Dispatch(int action);
  void Apply(const Outcome& done);
  Outcome Command(int action);
  Outcome Open(const std::string& path);
  Outcome Save();
  // After a command changed the list: into the journal, synced before the
  // screen shows the change. The warning to show the first time no journal
  // takes a change, or nullptr.
  const char* Changed(const Change& change);

  Keyboard& kb_;
  bool ExitFlag = false;
  char filename[13] = {};
  std::vector<std::string> notes_;
  bool told_unprotected_ = false;
};
