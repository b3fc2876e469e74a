// The application: the card list, the screen and the menu, and the main loop
// that reads keys and dispatches commands. Each App starts from a fresh state.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/cardlist.hpp"
#include "core/journal.hpp"
#include "core/safesave.hpp"
#include "screen/console.hpp"
#include "screen/keyboard.hpp"
#include "ui/menu.hpp"
#include "ui/table.hpp"

class App {
 public:
  explicit App(Keyboard& kb, FileOps& ops = RealFileOps()) : kb_(kb), ops_(ops), journal_(ops) {}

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

  // Where journals of lists without a card file go, and the home of the
  // emergency copies that recoveries write; without a state directory only
  // lists with a card file are journalled.
  void SetPlaces(std::string state_dir, std::string home) {
    state_dir_ = std::move(state_dir);
    home_ = std::move(home);
  }
  // Told the card file whenever a journal begins, and nullptr when it ends.
  std::function<void(const std::string* cardfile)> journal_changed;
  // What recoveries at Open said, for the end of the program.
  const std::vector<std::string>& notes() const { return notes_; }

  Console con;
  CardList list;
  TableView view;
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
  // After a command changed the list: into the journal (beginning it with
  // the list as it now stands where there is none), synced before the
  // screen shows the change.
  void Changed(const std::function<void()>& record);
  void Unchanged();  // saved, or given up on purpose: the journal goes

  Keyboard& kb_;
  FileOps& ops_;
  bool ExitFlag = false;
  char filename[13] = {};
  std::string cardfile_;   // the card file last opened or saved, as the file system names it
  std::string cardfile_target_;  // the file that name stood for, however spelt
  FileStamp stamp_;        // which version of it that was: a save over it must find that one
  bool modified_ = false;  // changed since then by Add, Delete or a sort
  Journal journal_;
  std::string state_dir_, home_;
  std::vector<std::string> notes_;
};
