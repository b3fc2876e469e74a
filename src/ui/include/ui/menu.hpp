// The menu: a bar of four items on row 1, each with a drop-down of commands.
// Two static tables define it; each ends with an entry whose id is 0.
#pragma once

#include <cstdint>
#include <optional>

#include "core/record.hpp"
#include "screen/console.hpp"
#include "screen/keyboard.hpp"

// The commands' action codes, as the drop-down table below gives them; 0 for
// no choice.
namespace action {
enum : std::int16_t {
  kNone = 0,
  kNew, kOpen, kSave, kExit,              // "Файл"
  kAdd, kDelete,                          // "Сотрудник"
  kFindName, kFindDolgn, kFindDate, kFindAdres,  // "Поиск по"
  kSortName, kSortDolgn, kSortDate, kSortAdres,  // "Сортировка по"
};
}  // namespace action

struct MItem {
  std::int16_t id;
  const char* name;
  std::int16_t x1 = 0;   // column of the blank before the caption, set by DrawMenu
  std::int16_t x2 = 0;   // column of the blank after it
  std::int16_t max = 0;  // longest caption of its drop-down, set when it opens
};

struct SItem {
  std::int16_t id;  // bar item holding this entry
  std::int16_t id2;  // position in its drop-down, from 1
  std::int16_t action;
  const char* name;
  std::int16_t y = 0;  // screen row while the drop-down is open
};

// The tables, with their drawing state; every App starts from a fresh copy.
struct MenuTables {
  MItem mitem[5];
  SItem sitem[6 + 2 * kFields.size() + 1];  // "Файл" and "Сотрудник", a search and a sort by each field, the end
  MenuTables();
};

void DrawMenu(Console& con, MenuTables& m);
void Activate(Console& con, MenuTables& m, int n);
void DeActivate(Console& con, MenuTables& m, int n);
void DrawSubMenu(Console& con, MenuTables& m, int n);
void ActivateSub(Console& con, MenuTables& m, int mi, int n);
void DeActivateSub(Console& con, MenuTables& m, int mi, int n);
void DelSubMenu(Console& con);

// The menu's navigation between keys: on the bar (no drop-down item
// highlighted) or in the open drop-down. Each turn paints the current
// highlight, then takes one key.
class MenuNav {
 public:
  MenuNav(Console& con, MenuTables& m);
  void Paint();
  // The chosen command's action code, or 0 when the menu is left without
  // one; nothing while it stays open.
  std::optional<int> Step(Key k);

  int ActiveMenu = 1;      // the highlighted bar item's id
  int ActiveSubMenu = 0;   // the highlighted drop-down item's position; 0: none open
  int MaxMenuItem = 0;     // bar items, counted at the start
  int MaxSubMenuItem = 0;  // items of the open drop-down; 0 until counted

 private:
  struct Transition {
    bool dropped;  // in a drop-down, or on the bar
    int key;       // the code compared
    std::optional<int> (MenuNav::*act)(int dir);
    int dir;  // -1 left or up, 1 right or down
  };
  static const Transition kTransitions[];
  std::optional<int> Open(int);
  std::optional<int> Along(int dir);
  std::optional<int> Leave(int);
  std::optional<int> Within(int dir);
  std::optional<int> Across(int dir);
  std::optional<int> Close(int);
  std::optional<int> Choose(int);

  Console& con_;
  MenuTables& m_;
};

// The modal menu: returns the chosen command's action code, 0 for none.
int menu(Console& con, Keyboard& kb, MenuTables& m);
