/*
 * Builds card lists for the unit tests and turns the console model into text and colours they can
 * compare. Text enters as UTF-8 and is converted to CP866 for keys and record fields; names and
 * screen cells are converted back on the way out. AddEveryByte alone stores raw bytes without
 * conversion. The screen helpers only read the console, except ShowFromTop, which draws the table
 * into it.
 */
#include "harness.hpp"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>

#include "core/cp866.hpp"
#include "ui/table.hpp"

namespace keys {
Keys Type(std::string_view utf8) {
  Keys k;
  // The cast keeps codes above 127 positive where char is signed: CP866 byte 0x80 goes in as 128,
  // not -128.
  for (char c : cp866::FromUtf8(utf8)) k.codes.push_back(static_cast<unsigned char>(c));
  return k;
}
}  // namespace keys

namespace {
void CopyField(char* field, std::size_t size, std::string_view utf8) {
  const std::string s = cp866::FromUtf8(utf8);
  std::memset(field, 0, size);
  // At most size - 1 bytes are copied over the zeroed field, so longer text is cut without notice
  // and a final zero always remains.
  std::memcpy(field, s.data(), std::min(s.size(), size - 1));
}
}  // namespace

void AddRecord(CardList& list, std::string_view name, std::string_view dolgn, int dd, int mm, int yy,
               std::string_view adres) {
  auto p = std::make_unique<persone>();
  CopyField(p->name, sizeof p->name, name);
  CopyField(p->dolgn, sizeof p->dolgn, dolgn);
  CopyField(p->adres, sizeof p->adres, adres);
  p->dd = static_cast<std::int16_t>(dd);
  p->mm = static_cast<std::int16_t>(mm);
  p->yy = static_cast<std::int16_t>(yy);
  list.AddItem(std::move(p));
}

void FillList(CardList& list, int n) {
  for (int k = 1; k <= n; ++k)
    AddRecord(list, "Сотрудник " + std::to_string(k), "Должность", k, 1, 2000, "Адрес " + std::to_string(k));
}

std::vector<std::string> Names(const CardList& list) {
  std::vector<std::string> out;
  for (const persone* p = list.beg.get(); p; p = p->next.get()) out.push_back(cp866::ToUtf8(p->name));
  return out;
}

std::string Row(const Console& con, int y, int x1, int x2) {
  std::string out;
  for (int x = x1; x <= x2; ++x) cp866::AppendUtf8(out, cp866::ToUnicode(con.At(x, y).ch));
  return out;
}

Pair ColorsAt(const Console& con, int x, int y) { return {con.At(x, y).fg(), con.At(x, y).bg()}; }

bool AllColors(const Console& con, int x1, int y1, int x2, int y2, Pair p) {
  // An empty rectangle, with x1 > x2 or y1 > y2, compares no cell and yields true.
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x)
      if (!(ColorsAt(con, x, y) == p)) return false;
  return true;
}


std::string Dump(const Console& con) {
  std::map<int, char> legend;
  std::string text, colors, keyline = "colours:";
  for (int y = 1; y <= Console::kRows; ++y) {
    text += Row(con, y) + "\n";
    for (int x = 1; x <= Console::kCols; ++x) {
      const int a = con.At(x, y).attr;
      auto it = legend.find(a);
      if (it == legend.end()) {
        // The size is read before the insertion, so attributes get A, B, C in order of first
        // appearance, row by row.
        const char c = static_cast<char>('A' + legend.size());
        it = legend.emplace(a, c).first;
        // The low four bits print first, then the rest: attribute 31 appears as 15/1.
        keyline += std::string(" ") + c + "=" + std::to_string(a & 15) + "/" + std::to_string(a >> 4);
      }
      colors += it->second;
    }
    colors += "\n";
  }
  return text + colors + keyline + "\n";
}

testing::AssertionResult Same(const std::array<Cell, Console::kCols * Console::kRows>& got,
                              const std::array<Cell, Console::kCols * Console::kRows>& want) {
  int shown = 0, differ = 0;
  std::string out;
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i] == want[i]) continue;
    ++differ;
    // Only the first six differences are spelled out, while differ goes on counting them all.
    if (shown++ < 6) {
      std::string g, w;
      cp866::AppendUtf8(g, cp866::ToUnicode(got[i].ch));
      cp866::AppendUtf8(w, cp866::ToUnicode(want[i].ch));
      // The flat index becomes 1-based column and row: i = 85 is reported as (6,2).
      out += " (" + std::to_string(i % 80 + 1) + "," + std::to_string(i / 80 + 1) + "): '" + g + "' " +
             std::to_string(got[i].fg()) + "/" + std::to_string(got[i].bg()) + " instead of '" + w + "' " +
             std::to_string(want[i].fg()) + "/" + std::to_string(want[i].bg());
    }
  }
  if (differ == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << differ << " cells differ:" << out;
}

void ShowFromTop(Console& con, CardList& list, TableView& view) {
  if (list.count == 0) return;
  view.FromTop();
  output(con, list, view);
  ActStr(con, list, view, 1);
}

void AddEveryByte(CardList& list) {
  std::string all;  // CP866 bytes, put into the fields as they are
  for (int b = 1; b < 256; ++b)
    if (b != '\n' && b != '\r' && b != 26) all += static_cast<char>(b);
  const auto put = [](char* field, std::size_t size, const std::string& bytes) {
    std::memset(field, 0, size);
    std::memcpy(field, bytes.data(), std::min(bytes.size(), size - 1));
  };
  // The 252 bytes make nine records, the last starting at 232 with 20 bytes. The second field
  // takes only the first 14 bytes of each chunk.
  for (std::size_t i = 0; i < all.size(); i += 29) {
    auto p = std::make_unique<persone>();
    put(p->name, sizeof p->name, all.substr(i, 29));
    put(p->dolgn, sizeof p->dolgn, all.substr(i, 14));
    put(p->adres, sizeof p->adres, all.substr(i, 29));
    // The offset is stored negated, so the days run 0, -29, -58 down to -232.
    p->dd = static_cast<std::int16_t>(-static_cast<int>(i));
    list.AddItem(std::move(p));
  }
}

TempDir::TempDir(bool enter) {
  // Without enter, old stays empty, which tells the destructor there is no directory to return to.
  if (enter) {
    char buf[4096];
    old = ::getcwd(buf, sizeof buf);
    EXPECT_EQ(::chdir(path.c_str()), 0);
  }
}

TempDir::~TempDir() {
  if (!old.empty()) {
    // This runs before the ScratchDir base is destroyed, so the process has already left the
    // scratch directory by then.
    EXPECT_EQ(::chdir(old.c_str()), 0);
  }
}
