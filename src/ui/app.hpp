// The application: the card list, the screen and the menu, and the main loop
// that reads keys and dispatches commands. Each App starts from a fresh state.
#pragma once

#include <string>

#include "core/cardlist.hpp"
#include "core/safesave.hpp"
#include "screen/console.hpp"
#include "screen/keyboard.hpp"
#include "ui/menu.hpp"

class App {
 public:
  explicit App(Keyboard& kb, FileOps& ops = RealFileOps()) : kb_(kb), ops_(ops) {}

  // Start, the loop until Esc or "Выход", the end. With a path, that card
  // file is opened first, as "Открыть" opens it. An EndRequest from the
  // keyboard passes through, the list kept.
  void Run(const std::string& path = {});
  void Start();
  void Loop();
  void End();

  // For a program ended from outside: writes the list, if it changed since
  // it was last new, opened or saved, to an emergency copy beside the card
  // file. Returns what to tell the user, or empty when nothing was unsaved.
  std::string Rescue(const char* home);

  Console con;
  CardList list;
  MenuTables menus;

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

  Keyboard& kb_;
  FileOps& ops_;
  bool ExitFlag = false;
  char filename[13] = {};
  std::string cardfile_;   // the card file last opened or saved, as the file system names it
  std::string cardfile_target_;  // the file that name stood for, however spelt
  FileStamp stamp_;        // which version of it that was: a save over it must find that one
  bool modified_ = false;  // changed since then by Add, Delete or a sort
};
