#include "ui/app.hpp"

#include "core/cardfile.hpp"
#include "core/localname.hpp"
#include "core/rescue.hpp"
#include "core/sort.hpp"
#include "screen/box.hpp"
#include "screen/frame.hpp"
#include "ui/dialogs.hpp"
#include "ui/fields.hpp"
#include "ui/table.hpp"
#include "ui/texts.hpp"

void App::Run(const std::string& path) {
  Start();
  if (!path.empty()) Apply(Open(path));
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
  Unchanged();  // a clean end: what was not saved was given up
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
      Unchanged();
      return {Repaint::kFrame};
    case action::kOpen:
      InputFileName(con, kb_, filename);
      return Open(LocalFileName(filename));
    case action::kSave: return Save();
    case action::kExit: ExitFlag = true; return {};
    case action::kAdd: {
      const std::int16_t before = list.count;
      Add(con, kb_, list);
      if (list.count != before) Changed([&] { journal_.Added(*list.end); });
      view.EnsureHighlight();
      return {Repaint::kRows};
    }
    case action::kDelete: {
      const std::int16_t before = list.count;
      const int id = view.IdAt(view.ActiveStr);
      DelItem(list, view, view.ActiveStr);
      if (list.count != before) Changed([&] { journal_.Deleted(id); });
      return {Repaint::kFrameAndRows};
    }
    default: break;
  }
  if (const ByField* by = FindCommand(action)) {
    Find(con, kb_, list, *by);
    return {};
  }
  if (const ByField* by = SortCommand(action)) {
    SortBy(list, by->field);
    if (list.count > 1) Changed([&] { journal_.Sorted(static_cast<int>(by->field) + 1); });
    return {Repaint::kFrameAndRows};
  }
  return {};
}

void App::Changed(const std::function<void()>& record) {
  modified_ = true;
  if (journal_.active()) {
    record();
  } else if (journal_.Begin(cardfile_, list, state_dir_) && journal_changed) {
    journal_changed(&cardfile_);
  }
}

void App::Unchanged() {
  modified_ = false;
  if (!journal_.active()) return;
  journal_.End();
  if (journal_changed) journal_changed(nullptr);
}

App::Outcome App::Open(const std::string& path) {
  // What a program that died with this file's changes left is written out
  // first, as emergency copies; the file itself is read as it is.
  RecoverJournals(path, state_dir_, home_.empty() ? nullptr : home_.c_str(), notes_);
  // Read into a list of its own first: a read error then changes nothing.
  CardList loaded;
  const CardFileRead r = LoadCardFile(path, loaded);
  if (!r.opened) return {Repaint::kNothing, text::kNotFound};
  if (r.load.failed) return {Repaint::kNothing, text::kReadError};
  list.Replace(std::move(loaded));
  view.FromTop();
  cardfile_ = path;
  cardfile_target_ = CanonicalTarget(path);
  stamp_ = r.stamp;
  Unchanged();
  return {Repaint::kFrameAndRows, r.load.adjusted ? text::kRepaired : nullptr};
}

App::Outcome App::Save() {
  if (list.count == 0) return {Repaint::kNothing, text::kNothingToSave};
  InputFileName(con, kb_, filename);
  const std::string path = LocalFileName(filename);
  // Over the file it read or wrote, however its name is spelt now, the
  // program checks that nobody else has changed it since; another file is
  // taken as it is.
  const std::string target = CanonicalTarget(path);
  const FileStamp* unchanged = !target.empty() && target == cardfile_target_ && stamp_.known ? &stamp_ : nullptr;
  FileStamp written;
  const SaveError e = SaveFileAtomically(path, EncodeCards(list), ops_, unchanged, &written);
  if (e == SaveError::kChanged) return {Repaint::kNothing, text::kChangedOnDisk};
  if (e != SaveError::kNone && e != SaveError::kNotSynced) return {Repaint::kNothing, text::kNotSaved};
  // In place, synced or not: the next save compares against these bytes.
  cardfile_ = path;
  cardfile_target_ = CanonicalTarget(path);
  stamp_ = written;
  Unchanged();
  return {Repaint::kNothing, e == SaveError::kNotSynced ? text::kNotSaved : nullptr};
}

std::string App::Rescue(const char* home) {
  if (!modified_) return {};
  std::string why;
  const std::string path = SaveEmergencyCopy(EncodeCards(list), cardfile_, home, why, ops_);
  if (path.empty()) return "the unsaved card list could not be written: " + why;  // the journal stays
  Unchanged();
  return "the unsaved card list was written to " + path;
}
