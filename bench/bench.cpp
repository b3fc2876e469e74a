// Each operation against a baseline measured in the same run: the table
// shows medians and their ratio, never a bare time to hold a test to.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/cardformat.hpp"
#include "core/check.hpp"
#include "core/cp866.hpp"
#include "core/date.hpp"
#include "core/journal.hpp"
#include "core/safesave.hpp"
#include "core/sort.hpp"
#include "formats/csv.hpp"
#include "term/palette.hpp"
#include "ui/app.hpp"
#include "ui/table.hpp"

namespace {

bool g_smoke = false;
std::string g_dir;    // scratch directory for files
std::string g_file;   // the card file every operation starts from
int g_records = 0;

void LoadFile(const std::string& path, CardList& list) { LoadCardFile(path, list); }

// --- open ---
void Open(benchmark::State& st) {
  for (auto _ : st) {
    CardList l;
    LoadFile(g_file, l);
    benchmark::DoNotOptimize(l.count);
    st.PauseTiming();
    l.DelData();  // freeing belongs to the next command, not to this one
    st.ResumeTiming();
  }
}
// check: the file read as open reads it, each line's mends told, the
// cards looked over for doubles and dates; freeing included, as check ends.
void Check(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(CheckCardFile(g_file).findings.size());
}
void OpenAndFree(benchmark::State& st) {
  for (auto _ : st) {
    CardList l;
    LoadFile(g_file, l);
    benchmark::DoNotOptimize(l.count);
  }
}
// What any list of records read from text costs at the least: the lines
// found, and one record of the list's size allocated for each `per` lines,
// the lines copied in. Without the allocations the baseline would measure
// a read alone, which no list of 32767 records can match.
struct Node {
  char text[sizeof(persone)];
};
std::vector<std::unique_ptr<Node>> Nodes(const std::string& bytes, std::size_t per) {
  std::vector<std::unique_ptr<Node>> nodes;
  std::size_t line = 0, used = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const char* nl = static_cast<const char*>(std::memchr(bytes.data() + i, '\n', bytes.size() - i));
    const std::size_t end = nl ? static_cast<std::size_t>(nl - bytes.data()) : bytes.size();
    if (line++ % per == 0) {
      nodes.push_back(std::make_unique<Node>());
      used = 0;
    }
    const std::size_t n = std::min(end - i, sizeof(Node::text) / per);
    std::memcpy(nodes.back()->text + used, bytes.data() + i, n);
    used += n;
    i = end + 1;
  }
  return nodes;
}

void OpenBaseline(benchmark::State& st) {
  for (auto _ : st) {
    const int fd = ::open(g_file.c_str(), O_RDONLY);
    std::string bytes;
    char buf[1 << 16];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    auto nodes = Nodes(bytes, 4);
    benchmark::DoNotOptimize(nodes.data());
    st.PauseTiming();
    nodes.clear();  // freed outside the timing, as the list is
    st.ResumeTiming();
  }
}

// --- save ---
void Save(benchmark::State& st) {
  CardList l;
  LoadFile(g_file, l);
  for (auto _ : st) {
    if (SaveFileAtomically(g_dir + "/saved.txt", EncodeCards(l)) != Fault::kNone) st.SkipWithError("save failed");
  }
}
// A save over the file it saved last: the changed-file check reads the
// file's bytes again under the lock.
void SaveChecked(benchmark::State& st) {
  CardList l;
  LoadFile(g_file, l);
  const std::string path = g_dir + "/checked.txt", bytes = EncodeCards(l);
  FileStamp last;
  if (SaveFileAtomically(path, bytes, RealFileOps(), nullptr, &last) != Fault::kNone) st.SkipWithError("save");
  for (auto _ : st) {
    if (SaveFileAtomically(path, EncodeCards(l), RealFileOps(), &last, &last) != Fault::kNone)
      st.SkipWithError("save failed");
  }
}

// --- the journal: one Add at 32767 records, with it and without ---
persone OneCard() {
  persone p;
  std::memcpy(p.name, "\x8D\xAE\xA2\xEB\xA9", 5);
  std::memcpy(p.dolgn, "\xE2\xA5\xE5\xAD\xA8\xAA", 6);
  p.dd = 1, p.mm = 2, p.yy = 2003;
  return p;
}
void AddJournalled(benchmark::State& st) {
  CardList l;
  LoadFile(g_file, l);
  Journal j;
  if (!j.Begin(g_dir + "/journalled.txt", l, "")) st.SkipWithError("no journal");
  const std::uint64_t before = j.written();
  long adds = 0;
  for (auto _ : st) {
    if (!j.Added(OneCard())) st.SkipWithError("journal write");
    ++adds;
  }
  benchmark::DoNotOptimize(before);
  j.End();
}
void AddPlain(benchmark::State& st) {
  // What an Add does to the list itself, the record made and appended.
  CardList l;
  LoadFile(g_file, l);
  for (auto _ : st) {
    auto rec = std::make_unique<persone>(OneCard());
    std::string card;
    outfile(card, *rec);  // as much formatting as the journal's record has
    benchmark::DoNotOptimize(card.data());
    if (l.Full()) l.Remove(1);
    l.AddItem(std::move(rec));
  }
}
void JournalBegin(benchmark::State& st) {
  CardList l;
  LoadFile(g_file, l);
  for (auto _ : st) {
    Journal j;
    if (!j.Begin(g_dir + "/journalled.txt", l, "")) st.SkipWithError("no journal");
    st.PauseTiming();
    j.End();
    st.ResumeTiming();
  }
}

void SaveBaseline(benchmark::State& st) {
  CardList l;
  LoadFile(g_file, l);
  const std::string bytes = EncodeCards(l);
  const std::string tmp = g_dir + "/plain.tmp", name = g_dir + "/plain.txt";
  for (auto _ : st) {
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) st.SkipWithError("write");
    ::fsync(fd);
    ::close(fd);
    ::rename(tmp.c_str(), name.c_str());
  }
}

// --- sorts ---
// Lists of the data file's size, each in the order it was made, sorted, and
// sorted then reversed: the data file's own fields, and the kinds of list
// where texts begin others, as users' lists have them.
enum Arrangement { kMade, kSorted, kReversed, kArrangements };
const char* const kArrangementName[] = {"random", "sorted", "reversed"};
constexpr double kTarget[] = {5, 5, 20};

struct SortList {
  const char* label;
  void (*sort)(CardList&);
  Field field;
  void (*make)(persone& p, std::mt19937& rng);  // changes a record of the data file; null: as it is
  std::string file[kArrangements];
};

void SetText(char* dst, std::size_t size, const std::string& text) {
  std::memset(dst, 0, size);
  std::memcpy(dst, text.data(), std::min(text.size(), size - 1));
}
// Addresses of one city: a street and a house number from 1 to 150, so that
// "…, 1" begins "…, 12".
void OneCity(persone& p, std::mt19937& rng) {
  static const std::vector<std::string> streets = [] {
    std::vector<std::string> v;
    for (const char* s : {"Невский", "Садовая", "Литейный", "Гороховая", "Моховая", "Фонтанка", "Лиговский",
                          "Кирочная", "Марата", "Рубинштейна", "Сенная", "Большая Морская"})
      v.push_back(cp866::FromUtf8(std::string("С.-Петербург, ") + s + ", "));
    return v;
  }();
  SetText(p.adres, sizeof p.adres, streets[rng() % streets.size()] + std::to_string(1 + rng() % 150));
}
// A surname alone, the same surname with initials, or the whole name.
void Surnames(persone& p, std::mt19937& rng) {
  std::string name = p.name;
  const std::string surname = name.substr(0, name.find(' '));
  const std::size_t second = name.find(' ');
  switch (rng() % 3) {
    case 0: name = surname; break;
    case 1:
      if (second != std::string::npos && second + 1 < name.size())
        name = surname + " " + name[second + 1] + ".";
      break;
    default: break;
  }
  SetText(p.name, sizeof p.name, name);
}
void AllEqual(persone& p, std::mt19937&) { SetText(p.name, sizeof p.name, cp866::FromUtf8("Иванов Иван Иванович")); }
void AllEmpty(persone& p, std::mt19937&) { SetText(p.name, sizeof p.name, ""); }

std::vector<SortList> g_sorts = {
    {"names", SortByName, Field::kName, nullptr, {}},
    {"posts", SortByDolgn, Field::kDolgn, nullptr, {}},
    {"addresses", SortByAdres, Field::kAdres, nullptr, {}},
    {"dates", SortByDate, Field::kDate, nullptr, {}},
    {"one city", SortByAdres, Field::kAdres, OneCity, {}},
    {"surnames", SortByName, Field::kName, Surnames, {}},
    {"all equal", SortByName, Field::kName, AllEqual, {}},
    {"all empty", SortByName, Field::kName, AllEmpty, {}},
};

// Writes the list's three card files.
void MakeFiles(SortList& s, int index) {
  CardList l;
  LoadFile(g_file, l);
  std::mt19937 rng(static_cast<unsigned>(20261224 + index));
  if (s.make)
    for (persone* p = l.beg.get(); p; p = p->next.get()) s.make(*p, rng);
  for (int a = 0; a < kArrangements; ++a) {
    if (a == kSorted) s.sort(l);
    if (a == kReversed) {
      std::vector<persone*> v;
      for (persone* p = l.beg.get(); p; p = p->next.get()) v.push_back(p);
      for (std::size_t i = 0, j = v.size() - 1; i < j; ++i, --j) exchange(v[i], v[j]);
    }
    s.file[a] = g_dir + "/sort-" + std::to_string(index) + "-" + kArrangementName[a] + ".txt";
    SaveFileAtomically(s.file[a], EncodeCards(l));
  }
}

void SortBench(benchmark::State& st, const SortList* s, int a) {
  for (auto _ : st) {
    st.PauseTiming();
    CardList l;
    LoadFile(s->file[a], l);
    st.ResumeTiming();
    s->sort(l);
    benchmark::DoNotOptimize(l.beg.get());
    st.PauseTiming();
    l.DelData();
    st.ResumeTiming();
  }
}

// The limit: std::sort of the same keys the sort orders by.
void StdSortBaseline(benchmark::State& st, const SortList* s, int a) {
  CardList l;
  LoadFile(s->file[a], l);
  std::vector<TextKey> texts;
  std::vector<std::uint64_t> dates;
  for (const persone* p = l.beg.get(); p; p = p->next.get()) {
    if (Def(s->field).IsDate()) dates.push_back(DateKeyOf(*p));
    else texts.push_back(KeyOf(TextOf(*p, s->field), Def(s->field).size));
  }
  for (auto _ : st) {
    st.PauseTiming();
    std::vector<TextKey> t = texts;
    std::vector<std::uint64_t> d = dates;
    st.ResumeTiming();
    std::sort(t.begin(), t.end(), [](const TextKey& x, const TextKey& y) { return Order(x, y) < 0; });
    std::sort(d.begin(), d.end());
    benchmark::DoNotOptimize(t.data());
    benchmark::DoNotOptimize(d.data());
  }
}

// --- CSV export and import, against iconv doing the code page alone ---
std::string Iconv(const std::string& in, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  std::string out(in.size() * 3 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  char* dst = out.data();
  std::size_t left = in.size(), room = out.size();
  iconv(cd, &src, &left, &dst, &room);
  iconv_close(cd);
  out.resize(out.size() - room);
  return out;
}

void ExportCsvBench(benchmark::State& st) {
  CardList l;
  LoadFile(g_file, l);
  for (auto _ : st) benchmark::DoNotOptimize(ExportCsv(l).data());
}
void ExportBaseline(benchmark::State& st) {
  CardList l;
  LoadFile(g_file, l);
  const std::string cards = EncodeCards(l);
  for (auto _ : st) benchmark::DoNotOptimize(Iconv(cards, "UTF-8", "CP866").data());
}
// What an import does with the rows: checked, and made the card file's
// bytes it writes.
void ImportCsvBench(benchmark::State& st) {
  CardList l;
  LoadFile(g_file, l);
  const std::string csv = ExportCsv(l);
  for (auto _ : st) {
    RowChecker rows([](const RowProblem&) {});
    rows.Expect(csv.size());
    std::string_view left = csv;
    ReadCsv(
        [&](char* buf, std::size_t size) {
          const std::size_t n = std::min(size, left.size());
          std::memcpy(buf, left.data(), n);
          left.remove_prefix(n);
          return static_cast<long>(n);
        },
        rows);
    benchmark::DoNotOptimize(rows.TakeCards().data());
  }
}
void ImportBaseline(benchmark::State& st) {
  CardList l;
  LoadFile(g_file, l);
  const std::string csv = ExportCsv(l);
  for (auto _ : st) {
    const std::string cards = Iconv(csv, "CP866", "UTF-8");
    benchmark::DoNotOptimize(Nodes(cards, 1).data());  // a row a record
  }
}

// --- keys in the table ---
class Endless : public Keyboard {
 public:
  int left = 0;  // keys still to give; then Esc
  int scan = key::kDown;
  int ReadKey() override {
    if (half_) return half_ = false, scan;
    if (left-- > 0) return half_ = true, 0;
    return key::kEsc;
  }

 private:
  bool half_ = false;
};

int Batch(int count) { return std::min(200, count / 4); }

// Down at row 18 (each one a scroll step) or Up at row 1, batch keys from
// the view at `first`.
void TableKeys(benchmark::State& st, int scan, bool at_end) {
  Endless kb;
  kb.scan = scan;
  App app(kb);
  LoadFile(g_file, app.list);
  const int batch = Batch(app.list.count);
  const int n = app.list.count;
  const int first = scan == key::kDown ? (at_end ? n - 18 - batch : 1) : (at_end ? n - 17 : batch + 1);
  const int row = scan == key::kDown ? 18 : 1;
  for (auto _ : st) {
    st.PauseTiming();
    app.Start();
    app.view.First = static_cast<std::int16_t>(first);
    app.view.ActiveStr = static_cast<std::int16_t>(row);
    output(app.con, app.list, app.view);
    ActStr(app.con, app.list, app.view, row);
    kb.left = batch;
    st.ResumeTiming();
    app.Loop();
  }
  st.SetItemsProcessed(st.iterations() * batch);
}
void DownTop(benchmark::State& st) { TableKeys(st, key::kDown, false); }
void DownEnd(benchmark::State& st) { TableKeys(st, key::kDown, true); }
void UpTop(benchmark::State& st) { TableKeys(st, key::kUp, false); }
void UpEnd(benchmark::State& st) { TableKeys(st, key::kUp, true); }

// Painting the same 18 rows as many times from an array of records.
void DownBaseline(benchmark::State& st) {
  CardList l;
  LoadFile(g_file, l);
  std::vector<const persone*> rows;
  for (const persone* p = l.beg.get(); p; p = p->next.get()) rows.push_back(p);
  Console con;
  char text[32], date[24];
  const int batch = Batch(l.count);
  for (auto _ : st) {
    for (int k = 0; k < batch; ++k) {
      const std::size_t from = rows.size() - 18 - static_cast<std::size_t>(batch - k);
      for (int r = 0; r < 18; ++r) {
        const persone& p = *rows[from + static_cast<std::size_t>(r)];
        FitField(text, p.name, sizeof p.name, 30);
        con.MoveTo(2, r + 5);
        con.WriteKeep(text);
        FitField(text, p.dolgn, sizeof p.dolgn, 15);
        con.MoveTo(33, r + 5);
        con.WriteKeep(text);
        FormatDate(date, p.dd, p.mm, p.yy);
        con.MoveTo(49, r + 5);
        con.WriteKeep(date);
        FitField(text, p.adres, sizeof p.adres, 16);
        con.MoveTo(64, r + 5);
        con.WriteKeep(text);
      }
    }
    benchmark::DoNotOptimize(con.Cells().data());
  }
  st.SetItemsProcessed(st.iterations() * batch);
}

// Cells of the model that one key changes: what the terminal must be sent.
class Scripted : public Keyboard {
 public:
  std::vector<int> codes;
  std::size_t at = 0;
  int ReadKey() override { return at < codes.size() ? codes[at++] : key::kEsc; }
};

struct Changed {
  int cells = 0;
  int minimal_bytes = 0;  // the least a terminal must be sent for them
};

// The smallest plain encoding of the changed cells for xterm-256color: a
// cursor move before each run of changed cells in a row, a colour change
// (SGR 38;5 / 48;5, the VGA entries) where a cell's colours differ from the
// last written, and each cell's glyph in UTF-8.
int MinimalBytes(const std::array<Cell, Console::kCols * Console::kRows>& before,
                 const std::array<Cell, Console::kCols * Console::kRows>& after) {
  int bytes = 0, fg = -1, bg = -1;
  char buf[32];
  for (int y = 1; y <= Console::kRows; ++y) {
    bool in_run = false;
    for (int x = 1; x <= Console::kCols; ++x) {
      const std::size_t i = static_cast<std::size_t>((y - 1) * Console::kCols + (x - 1));
      if (before[i] == after[i]) {
        in_run = false;
        continue;
      }
      if (!in_run) bytes += std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", y, x);
      in_run = true;
      const Cell& c = after[i];
      if (kVga256[c.fg()] != fg) bytes += std::snprintf(buf, sizeof buf, "\x1b[38;5;%dm", fg = kVga256[c.fg()]);
      if (kVga256[c.bg()] != bg) bytes += std::snprintf(buf, sizeof buf, "\x1b[48;5;%dm", bg = kVga256[c.bg()]);
      std::string glyph;
      cp866::AppendUtf8(glyph, cp866::ToUnicode(c.ch));
      bytes += static_cast<int>(glyph.size());
    }
  }
  return bytes;
}

Changed CellsChanged(const std::vector<int>& setup, const std::vector<int>& keys) {
  Scripted kb;
  App app(kb);
  LoadFile(g_file, app.list);
  app.Start();
  app.view.First = app.view.ActiveStr = 1;
  output(app.con, app.list, app.view);
  ActStr(app.con, app.list, app.view, 1);
  kb.codes = setup;
  app.Loop();
  const auto before = app.con.Cells();
  kb.codes = keys;
  kb.at = 0;
  app.Loop();
  Changed out;
  for (std::size_t i = 0; i < before.size(); ++i) out.cells += !(before[i] == app.con.Cells()[i]);
  out.minimal_bytes = MinimalBytes(before, app.con.Cells());
  return out;
}

struct Row {
  const char* op;
  const char* name;
  const char* baseline;
  double target;  // 0: reported only
};
const Row kTable[] = {
    {"open: file into the card list", "open", "open/baseline", 3},
    {"check / open", "check", "open/freed", 1.5},
    {"save with safe replace", "save", "save/baseline", 2},
    {"save, file checked / unchecked", "save/checked", "save", 1.5},
    {"journal's first change / a save", "journal/begin", "save", 1.5},
    {"Add at 32767, journalled / not", "journal/add", "journal/add/plain", 0},
    {"CSV export / iconv", "csv/export", "csv/export/iconv", 2},
    {"CSV import / iconv", "csv/import", "csv/import/iconv", 2},
    {"Down at row 18: end / top", "down/end", "down/top", 1.5},
    {"Down at row 18 end / array", "down/end", "down/baseline", 3},
    {"Up at row 1: end / top", "up/end", "up/top", 1.5},
};

// Keeps the median of every benchmark for the one table printed at the end.
class Collector : public benchmark::BenchmarkReporter {
 public:
  std::map<std::string, double> median_ns;
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      double ns = r.GetAdjustedRealTime();  // in the run's time unit
      if (r.time_unit == benchmark::kMillisecond) ns *= 1e6;
      if (r.time_unit == benchmark::kMicrosecond) ns *= 1e3;
      if (r.time_unit == benchmark::kSecond) ns *= 1e9;
      median_ns[r.run_name.function_name] = ns;
      std::fprintf(stderr, ".");  // progress: the sorts take seconds
    }
  }
};

std::string Human(double ns) {
  char b[32];
  if (ns >= 1e9) std::snprintf(b, sizeof b, "%.2f s", ns / 1e9);
  else if (ns >= 1e6) std::snprintf(b, sizeof b, "%.2f ms", ns / 1e6);
  else std::snprintf(b, sizeof b, "%.1f us", ns / 1e3);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  for (auto it = args.begin(); it != args.end();)
    if (std::strcmp(*it, "--smoke") == 0) {
      g_smoke = true;
      it = args.erase(it);
    } else {
      ++it;
    }
  char tmpl[] = "/tmp/staffcards-bench-XXXXXX";
  g_dir = ::mkdtemp(tmpl);
  g_file = BENCH_DATA;
  if (g_smoke) {  // the first 300 records: every operation runs, none for long
    CardList l;
    LoadFile(BENCH_DATA, l);
    while (l.count > 300) l.Remove(l.count);
    g_file = g_dir + "/small.txt";
    SaveFileAtomically(g_file, EncodeCards(l));
  }
  {
    CardList l;
    LoadFile(g_file, l);
    g_records = l.count;
  }
  for (std::size_t i = 0; i < g_sorts.size(); ++i) MakeFiles(g_sorts[i], static_cast<int>(i));

  const int reps = 9;  // a median, in the smoke run too: one cold run is no figure
  const auto reg = [&](const char* name, void (*fn)(benchmark::State&), bool slow) {
    auto* b = benchmark::RegisterBenchmark(name, fn)->Repetitions(reps)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();
    if (slow || g_smoke) b->Iterations(1);
  };
  reg("open", Open, false);
  reg("open/baseline", OpenBaseline, false);
  reg("open/freed", OpenAndFree, false);
  reg("check", Check, false);
  reg("save", Save, false);
  reg("save/checked", SaveChecked, false);
  reg("journal/begin", JournalBegin, false);
  reg("journal/add", AddJournalled, false);
  reg("journal/add/plain", AddPlain, false);
  reg("save/baseline", SaveBaseline, false);
  reg("csv/export", ExportCsvBench, false);
  reg("csv/export/iconv", ExportBaseline, false);
  reg("csv/import", ImportCsvBench, false);
  reg("csv/import/iconv", ImportBaseline, false);
  std::vector<std::string> sort_names;  // kept alive for the registrations
  sort_names.reserve(2 * kArrangements * g_sorts.size());
  for (const SortList& sl : g_sorts)
    for (int a = 0; a < kArrangements; ++a) {
      const std::string what = std::string(sl.label) + "/" + kArrangementName[a];
      sort_names.push_back("sort/" + what);
      // A fixed count: the untimed loading between sorts would make the
      // library's own choice of count take minutes.
      const int count = g_smoke ? 1 : 10;
      benchmark::RegisterBenchmark(sort_names.back().c_str(), SortBench, &sl, a)
          ->Repetitions(reps)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime()
          ->Iterations(count);
      sort_names.push_back("std::sort/" + what);
      benchmark::RegisterBenchmark(sort_names.back().c_str(), StdSortBaseline, &sl, a)
          ->Repetitions(reps)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime()
          ->Iterations(count);
    }
  reg("down/top", DownTop, false);
  reg("down/end", DownEnd, false);
  reg("down/baseline", DownBaseline, false);
  reg("up/top", UpTop, false);
  reg("up/end", UpEnd, false);

  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);

  std::fprintf(stderr, "\n");
  std::printf("%d records%s\n", g_records, g_smoke ? " (smoke run: the figures mean nothing)" : "");
  std::printf("%-30s %12s %12s %8s %8s\n", "operation", "median", "baseline", "ratio", "target");
  bool all_met = true;
  for (const Row& r : kTable) {
    const auto a = collector.median_ns.find(r.name), b = collector.median_ns.find(r.baseline);
    if (a == collector.median_ns.end() || b == collector.median_ns.end()) continue;
    const double ratio = a->second / b->second;
    const bool met = r.target == 0 || ratio <= r.target;
    all_met = all_met && met;
    char target[16] = "report";
    if (r.target) std::snprintf(target, sizeof target, "<= %g", r.target);
    std::printf("%-30s %12s %12s %8.2f %8s %s\n", r.op, Human(a->second).c_str(), Human(b->second).c_str(), ratio,
                target, met ? "" : "MISSED");
  }
  {
    CardList l;
    Journal j;
    if (j.Begin(g_dir + "/counted.txt", l, "")) {
      const std::uint64_t before = j.written();
      j.Added(OneCard());
      std::printf("bytes the journal writes for an Add: %llu (then one fdatasync)\n",
                  static_cast<unsigned long long>(j.written() - before));
      j.End();
    }
  }
  std::printf("\nsorts / std::sort of the same keys    texts begin others  path\n");
  for (const SortList& sl : g_sorts) {
    CardList l;
    LoadFile(sl.file[kMade], l);
    const bool dates = Def(sl.field).IsDate();
    const bool prefixes = !dates && SomeTextBeginsAnother(l, sl.field);
    for (int a = 0; a < kArrangements; ++a) {
      const std::string what = std::string(sl.label) + "/" + kArrangementName[a];
      const auto x = collector.median_ns.find("sort/" + what), y = collector.median_ns.find("std::sort/" + what);
      if (x == collector.median_ns.end() || y == collector.median_ns.end()) continue;
      const double ratio = x->second / y->second;
      const bool met = ratio <= kTarget[a];
      all_met = all_met && met;
      std::printf("%-30s %9s %9s %6.2f <= %-3g %-4s %-15s %s\n", what.c_str(), Human(x->second).c_str(),
                  Human(y->second).c_str(), ratio, kTarget[a], dates ? "-" : prefixes ? "yes" : "no",
                  dates || !prefixes ? "groups" : "prefix descent", met ? "" : "MISSED");
    }
  }
  std::printf("%s\n", all_met ? "every target met" : "a target was missed (MISSED above)");
  std::vector<int> downs;
  for (int i = 0; i < 17; ++i) downs.insert(downs.end(), {0, key::kDown});
  std::printf("\ncells changed by one key, and the fewest bytes that say so to xterm-256color:\n");
  const struct {
    const char* what;
    std::vector<int> setup, keys;
  } keys[] = {{"Down, highlight moves", {}, {0, key::kDown}},
              {"Up, highlight moves", {0, key::kDown}, {0, key::kUp}},
              {"Down at row 18, scroll step", downs, {0, key::kDown}},
              {"sort by name through the menu (F10 Left Enter Enter)", {}, {0, key::kF10, 0, key::kLeft, key::kEnter, key::kEnter}}};
  for (const auto& k : keys) {
    const Changed c = CellsChanged(k.setup, k.keys);
    std::printf("  %s: %d cells, %d bytes at the least\n", k.what, c.cells, c.minimal_bytes);
  }
  std::system(("rm -rf '" + g_dir + "'").c_str());
  return 0;
}
