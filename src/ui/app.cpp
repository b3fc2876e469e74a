#include "ui/app.hpp"

#include <optional>

#include "core/fdio.hpp"
#include "core/localname.hpp"
#include "core/sort.hpp"
#include "screen/box.hpp"
#include "screen/frame.hpp"
#include "ui/dialogs.hpp"
#include "ui/fieldcommands.hpp"
#include "ui/said.hpp"
#include "ui/table.hpp"
#include "ui/texts.hpp"

void App::Run(const std::string& path) {
  Start();
  // As from the menu: the cursor hidden while the file's message shows.
  if (!path.empty()) {
    HideCursor(con);
    Apply(Open(path));
  }
  Loop();
  End();
}

void App::Start() {
  ExitFlag = false;
  ResetScreen(con);
  DrawMenu(con, menus);
  DrawTable(con);
}

void App::Loop() {
  ExitFlag = false;
  while (!ExitFlag) Step();
}

void App::End() {
  // A clean end gives up what was not saved, but keeps it where --recover
  // --discarded finds it: Esc is one key from losing a day's work.
  const std::string cardfile = file.path();
  if (const CardFile::Discarded d = file.Discard(list); !d.path.empty())
    notes_.push_back(SaidDiscarded(d.changes, cardfile));
  ShowCursor(con);
  list.DelData();
  RestoreScreen(con);
}

void App::Step() {
  HideCursor(con);
  switch (ReadWholeKey(kb_).code) {
    case key::kEnter: ShowInfo(con, kb_, list, view, view.ActiveStr); break;
    case key::kEsc: ExitFlag = true; break;
    case key::kF10: Dispatch(menu(con, kb_, menus)); break;
    case key::kUp: Up(); break;
    case key::kDown: Down(); break;
    default: break;
  }
}

void App::Down() {
  if (list.count <= 1) return;
  DeActStr(con, list, view, view.ActiveStr);
  if (view.ActiveStr < kTableRows && view.ActiveStr + view.First - 1 < list.count)
    ++view.ActiveStr;
  else if (view.ActiveStr == kTableRows)
    ScrollUp(con, list, view);
  ActStr(con, list, view, view.ActiveStr);
}

void App::Up() {
  if (list.count <= 1) return;
  DeActStr(con, list, view, view.ActiveStr);
  if (view.ActiveStr > 1)
    --view.ActiveStr;
  else if (view.ActiveStr == 1 && view.First > 1)
    ScrollDown(con, list, view);
  ActStr(con, list, view, view.ActiveStr);
}

void App::Dispatch(int action) { Apply(Command(action)); }

void App::Apply(const Outcome& done) {
  switch (done.repaint) {
    case Repaint::kNothing: break;
    case Repaint::kFrame:
    case Repaint::kFrameAndRows:
      ClrWorkSpace(con);
      DrawTable(con);
      if (done.repaint == Repaint::kFrame) break;
      [[fallthrough]];
    case Repaint::kRows:
      output(con, list, view);
      ActStr(con, list, view, view.ActiveStr);
      break;
  }
  if (done.notice) message(con, kb_, done.notice);
}

App::Outcome App::Command(int action) {
  switch (action) {
    case action::kNew:
      list.DelData();
      view = {};
      file.Unchanged();
      return {Repaint::kFrame};
    case action::kOpen:
      InputFileName(con, kb_, filename);
      return Open(LocalFileName(filename));
    case action::kSave: return Save();
    case action::kExit: ExitFlag = true; return {};
    case action::kAdd: {
      const std::int16_t before = list.count;
      Add(con, kb_, list);
      const char* warn = list.count != before ? Changed(Change::Added(*list.end)) : nullptr;
      view.EnsureHighlight();
      return {Repaint::kRows, warn};
    }
    case action::kDelete: {
      const std::int16_t before = list.count;
      std::optional<Change> change;  // the card as it was, for a merge to find it again
      if (const persone* gone = list.Seek(view.IdAt(view.ActiveStr))) change = Change::Deleted(*gone);
      DelItem(list, view, view.ActiveStr);
      const char* warn = list.count != before && change ? Changed(*change) : nullptr;
      return {Repaint::kFrameAndRows, warn};
    }
    default: break;
  }
  if (const FieldCommands* by = FindCommand(action)) {
    Find(con, kb_, list, *by);
    return {};
  }
  if (const FieldCommands* by = SortCommand(action)) {
    SortBy(list, by->field);
    const char* warn =
        list.count > 1 ? Changed(Change::Sorted(by->field)) : nullptr;
    return {Repaint::kFrameAndRows, warn};
  }
  return {};
}

const char* App::Changed(const Change& change) {
  const CardFile::Kept kept = file.Changed(list, change);
  if (kept == CardFile::Kept::kAll || told_unprotected_) return nullptr;
  // Once: the changes from here on would be lost in a crash. Said again at the end.
  told_unprotected_ = true;
  notes_.push_back("staffcards: changes could not be journalled (" + Masked(file.JournalFault()) +
                   "): they were not protected from a crash");
  return text::kUnprotected;
}

App::Outcome App::Open(const std::string& path) {
  // What a program that died with this file's changes left is written out
  // first, as emergency copies; the file itself is read as it is.
  std::vector<Recovery> done;
  file.Recover(path, done);
  for (const Recovery& r : done) notes_.push_back(Said(r));
  const CardFile::Opened r = file.Open(path, list);
  if (!r.result.ok()) return {Repaint::kNothing, text::For(r.result)};
  view.FromTop();
  return {Repaint::kFrameAndRows, r.load.adjusted ? text::kRepaired : nullptr};
}

App::Outcome App::Save() {
  if (list.count == 0) return {Repaint::kNothing, text::kNothingToSave};
  InputFileName(con, kb_, filename);
  bool merged = false;
  const Result r = file.Save(LocalFileName(filename), list, &merged);
  if (!merged) return {Repaint::kNothing, text::For(r)};
  // Shown as Open shows a list: from its first row, row 1 highlighted.
  view.FromTop();
  return {Repaint::kFrameAndRows, r.ok() ? text::kMerged : text::For(r)};
}
