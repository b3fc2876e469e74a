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
  int Run();
  void Start();
  void Loop();
  void End();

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
};

// A name typed in CP866 as the locale spells it for the file system; empty
// when the locale cannot spell it.
std::string LocalFileName(const char* cp866_name);
