#include "ui/app.hpp"

#include <unistd.h>

#include <cwchar>

#include "core/cardfile.hpp"
#include "core/sort.hpp"
#include "screen/box.hpp"
#include "screen/frame.hpp"
#include "ui/dialogs.hpp"
#include "ui/table.hpp"
#include "ui/texts.hpp"

std::string LocalFileName(const char* name) {
  std::string out;
  std::mbstate_t st{};
  char buf[MB_LEN_MAX];
  for (const char* p = name; *p; ++p) {
    const auto b = static_cast<std::uint8_t>(*p);
    if (b < 0x80) {
      out += *p;
      continue;
    }
    const std::size_t n = std::wcrtomb(buf, static_cast<wchar_t>(cp866::ToUnicode(b)), &st);
    if (n == static_cast<std::size_t>(-1)) return {};
    out.append(buf, n);
  }
  return out;
}

int App::Run() {
  Start();
  Loop();
  End();
  return 0;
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
  ShowCursor(con);
  list.DelData();
  RestoreScreen(con);
}

void App::Step() {
  HideCursor(con);
  int key = kb_.ReadKey();
  if (key == 0) key = kb_.ReadKey();
  switch (key) {
    case key::kEnter: ShowInfo(con, kb_, list, list.ActiveStr); break;
    case key::kEsc: ExitFlag = true; break;
    case key::kF10: Dispatch(menu(con, kb_, menus)); break;
    case key::kUp: Up(); break;
    case key::kDown: Down(); break;
    default: break;
  }
}

void App::Down() {
  if (list.count <= 1) return;
  DeActStr(con, list, list.ActiveStr);
  if (list.ActiveStr < kTableRows && list.ActiveStr + list.First - 1 < list.count)
    ++list.ActiveStr;
  else if (list.ActiveStr == kTableRows)
    ScrollUp(con, list);
  ActStr(con, list, list.ActiveStr);
}

void App::Up() {
  if (list.count <= 1) return;
  DeActStr(con, list, list.ActiveStr);
  if (list.ActiveStr > 1)
    --list.ActiveStr;
  else if (list.ActiveStr == 1 && list.First > 1)
    ScrollDown(con, list);
  ActStr(con, list, list.ActiveStr);
}

void App::Dispatch(int action) {
  // After the commands that change what rows show, the frame is redrawn first.
  const auto repaint = [this](bool clear) {
    if (clear) {
      ClrWorkSpace(con);
      DrawTable(con);
    }
    output(con, list);
    ActStr(con, list, list.ActiveStr);
  };
  using Sort = void (*)(CardList&);
  static constexpr Sort kSorts[] = {SortByName, SortByDolgn, SortByDate, SortByAdres};
  switch (action) {
    case 1:
      modified_ = false;
      list.DelData();
      ClrWorkSpace(con);
      DrawTable(con);
      list.ActiveStr = 0;
      list.First = 1;
      list.Last = 0;
      list.count = 0;
      break;
    case 2: Open(); break;
    case 3: Save(); break;
    case 4: ExitFlag = true; break;
    case 5: {
      const std::int16_t before = list.count;
      Add(con, kb_, list);
      modified_ |= list.count != before;
      if (list.First == 0) list.First = 1;
      if (list.ActiveStr == 0) list.ActiveStr = 1;
      repaint(false);
      break;
    }
    case 6: {
      const std::int16_t before = list.count;
      list.DelItem(list.ActiveStr);
      modified_ |= list.count != before;
      repaint(true);
      break;
    }
    case 7: case 8: case 9: case 10: Find(con, kb_, list, action - 6); break;
    case 11: case 12: case 13: case 14:
      kSorts[action - 11](list);
      modified_ |= list.count > 1;
      repaint(true);
      break;
    default: break;
  }
}

bool App::Open() {
  InputFileName(con, kb_, filename);
  const std::string path = LocalFileName(filename);
  const int fd = OpenRegularForRead(path);
  if (fd < 0) {
    message(con, kb_, text::kNotFound);
    return false;
  }
  // Read into a list of its own first: a read error then changes nothing.
  CardList loaded;
  CardReader reader(fd);
  const LoadResult r = LoadCards(reader, loaded);
  ::close(fd);
  if (r.failed) {
    message(con, kb_, text::kReadError);
    return false;
  }
  list.DelData();
  ClrWorkSpace(con);
  DrawTable(con);
  list.beg = std::move(loaded.beg);
  list.end = loaded.end;
  list.count = loaded.count;
  loaded.end = nullptr;
  loaded.count = 0;
  list.ActiveStr = 1;
  list.First = 1;
  cardfile_ = path;
  modified_ = false;
  output(con, list);
  ActStr(con, list, list.ActiveStr);
  if (r.adjusted) message(con, kb_, text::kRepaired);
  return true;
}

void App::Save() {
  if (list.count == 0) {
    message(con, kb_, text::kNothingToSave);
    return;
  }
  InputFileName(con, kb_, filename);
  const std::string bytes = EncodeCards(list);
  const std::string path = LocalFileName(filename);
  if (SaveFileAtomically(path, bytes, ops_) != SaveError::kNone) {
    message(con, kb_, text::kNotSaved);
    return;
  }
  cardfile_ = path;
  modified_ = false;
}

std::string App::Rescue(const char* home) {
  if (!modified_) return {};
  std::string why;
  const std::string path = SaveEmergencyCopy(EncodeCards(list), cardfile_, home, why, ops_);
  if (path.empty()) return "the unsaved card list could not be written: " + why;
  return "the unsaved card list was written to " + path;
}
