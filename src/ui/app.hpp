// The application: the card list, the screen and the menu, and the main loop
// that reads keys and dispatches commands. Each App starts from a fresh state.
#pragma once

#include <string>

#include "core/cardlist.hpp"
#include "core/safefile.hpp"
#include "screen/console.hpp"
#include "screen/keyboard.hpp"
#include "ui/menu.hpp"

class App {
 public:
  explicit App(Keyboard& kb, FileOps& ops = RealFileOps()) : kb_(kb), ops_(ops) {}

  // Start, the loop until Esc or "Выход", the end; returns the exit status.
  // An EndRequest from the keyboard passes through, the list kept.
  int Run();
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
  void Step();
  void Down();
  void Up();
  void Dispatch(int action);
  bool Open();
  void Save();

  Keyboard& kb_;
  FileOps& ops_;
  bool ExitFlag = false;
  char filename[13] = {};
  std::string cardfile_;   // the card file last opened or saved, as the file system names it
  bool modified_ = false;  // changed since then by Add, Delete or a sort
};

// A name typed in CP866 as the locale spells it for the file system; empty
// when the locale cannot spell it.
std::string LocalFileName(const char* cp866_name);
