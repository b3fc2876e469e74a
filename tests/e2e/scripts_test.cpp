// The card index from scripts, run as a script runs it: the real binary
// in a shell, its output read by the tools scripts read it with.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "files.hpp"
#include "helpers.hpp"
#include "scratch_dir.hpp"
#include "shell.hpp"

namespace {

using e2e::kFixture;

const std::string kBin = STAFFCARDS_BIN;
const std::string kReference = SOURCE_DIR "/tests/e2e/reference/cards.py";

// The fixture and cards that differ only by case and ё, in code page 866.
std::string Cards() {
  return ReadFile(kFixture) + cp866::FromUtf8("ЁЛКИН Пётр\r\nИНЖЕНЕР\r\n1.3.1999\r\nТверь\r\n"
                                              "елкин петр\r\nинженер\r\n1.3.1999\r\nТверь\r\n"
                                              "Smith John\r\nengineer\r\n29.2.2000\r\nLondon\r\n"
                                              "Попов П.\r\nтехник\r\n21.7.83\r\nОмск\r\n");
}

}  // namespace

// Every find and sort gives what the reference works out from the same
// file by Python's own codec and case mapping; JSON that json.tool and jq
// both read.
TEST(Scripts, ListFindsAndSortsAsTheReferenceSays) {
  Shell sh(E2E_PREFIX "scripts-");
  sh.Write("s.txt", Cards());
  const struct {
    const char* ours;       // list's filters and keys
    const char* reference;  // the same for the reference
  } cases[] = {
      {"--find иванов", "--find иванов"},
      {"--find ЁЛКИН", "--find ЁЛКИН"},
      {"--find елкин --find тверь", "--find елкин --find тверь"},
      {"--find ENGINEER", "--find ENGINEER"},
      {"--where post=инженер --where address=ТВЕРЬ", "--where post=инженер --where address=ТВЕРЬ"},
      {"--where date=.2000", "--where date=.2000"},
      {"--hired-from 1.1.1990 --hired-to 2000-02-29", "--from 1.1.1990 --to 2000-02-29"},
      {"--hired-to 31.12.99", "--to 31.12.99"},
      {"--sort name", "--sort name"},
      {"--sort -name", "--sort=-name"},
      {"--sort post,-date,name", "--sort post,-date,name"},
      {"--sort address,date --find а", "--sort address,date --find а"},
      {"--sort=-date", "--sort=-date"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ours);
    const int status = sh.Run(kBin + " list s.txt --format json " + c.ours + " > out.json");
    EXPECT_EQ(status, sh.Read("out.json") == "[]\n" ? 1 : 0);
    EXPECT_EQ(sh.Run("/usr/bin/python3 " + Quote(kReference) + " list s.txt out.json " + c.reference), 0);
    EXPECT_EQ(sh.Run("/usr/bin/python3 -m json.tool out.json > /dev/null"), 0);
  }
  // jq picks the cards a script asks for, by field and by number.
  if (sh.Run("command -v jq > /dev/null") != 0) GTEST_SKIP() << "jq is not installed";
  ASSERT_EQ(sh.Run(kBin + " list s.txt --format json --find техник > out.json"), 0);
  EXPECT_EQ(sh.Run("jq -r '.[] | select(.hired == \"0083-07-21\") | .name' out.json > names.txt"), 0);
  EXPECT_EQ(sh.Read("names.txt"), "Попов П.\n");
  EXPECT_EQ(sh.Run(kBin + " list s.txt --format json | jq -e 'length == 64 and .[63].n == 64' > /dev/null"), 0);
}

// The other formats, each read back by the reader scripts use for it.
TEST(Scripts, TableCsvAndTsv) {
  Shell sh(E2E_PREFIX "scripts-");
  sh.Write("s.txt", Cards());
  // The table: headings, then a line a card, every column starting in the
  // same character column on every line.
  ASSERT_EQ(sh.Run(kBin + " list s.txt --find елкин > table.txt"), 0);
  EXPECT_EQ(sh.Read("table.txt"),
            "ФИО         Должность  Дата поступления  Адрес\n"
            "ЁЛКИН Пётр  ИНЖЕНЕР    1.3.1999          Тверь\n"
            "елкин петр  инженер    1.3.1999          Тверь\n");
  ASSERT_EQ(sh.Run(kBin + " list s.txt --fields date,name --find smith > table.txt"), 0);
  EXPECT_EQ(sh.Read("table.txt"), "Дата поступления  ФИО\n29.2.2000         Smith John\n");
  // Nothing found: nothing shown, status 1, as grep.
  EXPECT_EQ(sh.Run(kBin + " list s.txt --find нетакого > table.txt"), 1);
  EXPECT_EQ(sh.Read("table.txt"), "");
  // On a terminal the table keeps to its width: `script` gives the program
  // a terminal of 40 columns.
  ASSERT_EQ(sh.Run("script -qec " + Quote("stty cols 40 rows 30; " + kBin + " list s.txt --find ин") +
                   " /dev/null > tty.txt"),
            0);
  std::size_t lines = 0;
  for (std::string line; const char c : sh.Read("tty.txt")) {
    if (c == '\r') continue;
    if (c != '\n') {
      line += c;
      continue;
    }
    EXPECT_LE(cp866::Characters(line), 40u) << line;
    lines += !line.empty();
    line.clear();
  }
  EXPECT_GE(lines, 3u);
  // In an 8-bit locale the table is in that locale's encoding.
  if (sh.Run("locale -a | grep -qix 'ru_RU.cp1251'") == 0) {
    ASSERT_EQ(sh.Run("LC_ALL=ru_RU.CP1251 " + kBin + " list s.txt --find smith --fields post > t.txt"), 0);
    EXPECT_EQ(sh.Read("t.txt"), "\xC4\xEE\xEB\xE6\xED\xEE\xF1\xF2\xFC\nengineer\n");
  }
  // CSV and TSV through Python's csv module: the same rows as the file.
  const std::string rows =
      "import csv, sys\n"
      "cards = open('s.txt', 'rb').read().decode('cp866').replace('\\r', '').split('\\n')[:-1]\n"
      "want = [cards[i:i + 4] for i in range(0, len(cards), 4)]\n"
      "csv_rows = list(csv.reader(open('out.csv', encoding='utf-8', newline='')))\n"
      "tsv_rows = [l.split('\\t') for l in open('out.tsv', encoding='utf-8').read().split('\\n')[:-1]]\n"
      "ok = csv_rows[1:] == want and tsv_rows[1:] == want and tsv_rows[0] == ['name', 'post', 'date', 'address']\n"
      "sys.exit(0 if ok else 1)\n";
  sh.Write("rows.py", rows);
  ASSERT_EQ(sh.Run(kBin + " list s.txt --format csv > out.csv && " + kBin + " list s.txt --format tsv > out.tsv"), 0);
  EXPECT_EQ(sh.Run("/usr/bin/python3 rows.py"), 0);
}

TEST(Scripts, AddAndDeleteValidateAndSave) {
  Shell sh(E2E_PREFIX "scripts-");
  sh.Write("s.txt", Cards());
  const std::string before = sh.Read("s.txt");
  ASSERT_EQ(sh.Run(kBin + " add s.txt --name 'Новиков Н.Н.' --post инженер --date 2.3.2024 --address 'Псков, ул. Ё'"), 0);
  EXPECT_EQ(sh.Read("s.txt"), before + cp866::FromUtf8("Новиков Н.Н.\r\nинженер\r\n2.3.2024\r\nПсков, ул. Ё\r\n"));
  // A new card file is made; every field is checked as the entry form would.
  EXPECT_EQ(sh.Run(kBin + " add new.txt --name A --post B --date 1.2.3 --address C"), 0);
  EXPECT_EQ(sh.Read("new.txt"), "A\r\nB\r\n1.2.3\r\nC\r\n");
  const struct {
    const char* args;
    const char* says;
  } refused[] = {
      {"--name " "123456789012345678901234567890" " --post B --date 1.2.3 --address C",
       "--name: '123456789012345678901234567890' is longer than the 29 characters the name holds"},
      {"--name A --post B --date 1.2.3x --address C", "--date: '1.2.3x' is no date d.m.y"},
      {"--name A --post B --date 1.2.99999 --address C", "--date: '1.2.99999' is no date d.m.y"},
      {"--name A --post B --date 1.2.3 --address 'a\tb'", "--address: 'a?b' holds a control character"},
      {"--name 'A€' --post B --date 1.2.3 --address C", "--name: 'A€' holds a character no card can hold"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.args);
    EXPECT_EQ(sh.Run(kBin + " add new.txt " + r.args + " 2> err.txt"), 2);
    EXPECT_EQ(sh.Read("err.txt"), "staffcards: " + std::string(r.says) + "\nTry 'staffcards --help'.\n");
  }
  EXPECT_EQ(sh.Read("new.txt"), "A\r\nB\r\n1.2.3\r\nC\r\n");

  // delete: --one only when one is found; what goes is printed; --dry-run saves nothing.
  EXPECT_EQ(sh.Run(kBin + " delete s.txt --find елкин --one > out.txt 2> err.txt"), 1);
  EXPECT_EQ(sh.Read("err.txt"), "staffcards: 2 cards are found, and --one deletes one; nothing deleted\n");
  EXPECT_EQ(sh.Run(kBin + " delete s.txt --find елкин --all --dry-run > out.txt"), 0);
  EXPECT_EQ(sh.Read("out.txt"), "-ЁЛКИН Пётр\tИНЖЕНЕР\t1.3.1999\tТверь\n-елкин петр\tинженер\t1.3.1999\tТверь\n");
  EXPECT_EQ(sh.Read("s.txt"), before + cp866::FromUtf8("Новиков Н.Н.\r\nинженер\r\n2.3.2024\r\nПсков, ул. Ё\r\n"));
  EXPECT_EQ(sh.Run(kBin + " delete s.txt --find елкин --all > out.txt"), 0);
  EXPECT_EQ(sh.Run(kBin + " delete s.txt --where name=новиков --one > out.txt"), 0);
  EXPECT_EQ(sh.Read("out.txt"), "-Новиков Н.Н.\tинженер\t2.3.2024\tПсков, ул. Ё\n");
  EXPECT_EQ(sh.Run(kBin + " delete s.txt --find нетакого --all 2> err.txt"), 1);
  EXPECT_EQ(sh.Read("s.txt"), ReadFile(kFixture) + cp866::FromUtf8("Smith John\r\nengineer\r\n29.2.2000\r\nLondon\r\n"
                                                                      "Попов П.\r\nтехник\r\n21.7.83\r\nОмск\r\n"));
  // Nothing is left behind: no journal, no temporary file.
  EXPECT_EQ(sh.Run("ls -A | grep -v -e '^s.txt$' -e '^new.txt$' -e '^out.txt$' -e '^err.txt$' -e '^state$' -e '^left.txt$' "
                   "> left.txt; test ! -s left.txt"),
            0)
      << sh.Read("left.txt");
  // A full list takes no more.
  std::string full;
  for (int i = 0; i < kMaxRecords; ++i) full += "N" + std::to_string(i) + "\r\nP\r\n1.1.2001\r\nA\r\n";
  sh.Write("full.txt", full);
  EXPECT_EQ(sh.Run(kBin + " add full.txt --name X --post Y --date 1.2.3 --address Z 2> err.txt"), 1);
  EXPECT_EQ(sh.Read("err.txt"), "staffcards: 'full.txt': the list holds 32767 employees, the most it can; nothing added\n");
  EXPECT_EQ(sh.Read("full.txt"), full);
}

// Several programs at once on one card file: each add and delete is saved
// under the lock, merged with what the others saved; none is lost.
TEST(Scripts, ConcurrentAddsAndDeletesLoseNothing) {
  Shell sh(E2E_PREFIX "scripts-");
  sh.Write("s.txt", ReadFile(kFixture));
  std::string both;
  for (int i = 0; i < 6; ++i) {
    both += kBin + " add s.txt --name Added" + std::to_string(i) + " --post P --date 1.1.2001 --address A & ";
    both += kBin + " delete s.txt --where 'name=" + e2e::FixtureNames(false)[static_cast<std::size_t>(i)] +
            "' --one > /dev/null & ";
  }
  ASSERT_EQ(sh.Run("( " + both + "wait ) 2> err.txt; for j in $(jobs -p); do wait $j || exit 1; done"), 0);
  EXPECT_EQ(sh.Read("err.txt"), "");
  ASSERT_EQ(sh.Run(kBin + " list s.txt --format json > out.json"), 0);
  const std::string json = sh.Read("out.json");
  for (int i = 0; i < 6; ++i) {
    EXPECT_NE(json.find("\"Added" + std::to_string(i) + "\""), std::string::npos) << i;
    EXPECT_EQ(json.find("\"" + e2e::FixtureNames(false)[static_cast<std::size_t>(i)] + "\""), std::string::npos) << i;
  }
  EXPECT_EQ(sh.Run(kBin + " list s.txt --format json | jq -e 'length == 60' > /dev/null"), 0);
}

TEST(Scripts, CheckSaysWhatIsWrongByLine) {
  Shell sh(E2E_PREFIX "scripts-");
  sh.Write("good.txt", "A\r\nB\r\n1.2.2003\r\nC\r\nD\nE\n29.2.2000\nF\n");
  EXPECT_EQ(sh.Run(kBin + " check good.txt > out.txt"), 0);
  EXPECT_EQ(sh.Read("out.txt"), "");
  sh.Write("bad.txt", std::string("A\r\nB\r\n1.2.2003\r\nC\r\n") + std::string(35, 'N') +
                          "\r\nB\r\n31.2.2003\r\nC\r\nA\r\nB\r\n1.2.2003\r\nC\r\nD\r\nE\r\n1.x\r\nF\r\nG\r\nH\r\n5.6.07\r\n" +
                          std::string("I\0J", 3) + "\r\nK\r\nL");
  EXPECT_EQ(sh.Run(kBin + " check bad.txt > out.txt"), 1);
  EXPECT_EQ(sh.Read("out.txt"),
            "bad.txt:5: the name is longer than the field holds; reading cuts it\n"
            "bad.txt:7: the date 31.2.2003 is no day of the calendar\n"
            "bad.txt:9: the same card as on line 1\n"
            "bad.txt:15: the date is no date d.m.y; reading takes what it can of it\n"
            "bad.txt:19: the date 5.6.7 has a two-digit year: it is the year 7, not 1907 or 2007\n"
            "bad.txt:20: the address holds a zero byte; reading cuts it there\n"
            "bad.txt:23: the date is missing: the file ends inside the card; reading leaves the rest empty\n");
  EXPECT_EQ(sh.Run(kBin + " check missing.txt 2> err.txt"), 1);
  EXPECT_NE(sh.Read("err.txt").find("'missing.txt'"), std::string::npos);
}

// CSV for Excel and Windows tools: a byte-order mark and ';', or CP1251,
// read back by Python's csv and by LibreOffice in a Russian locale.
TEST(Scripts, ExcelCsvRoundTrips) {
  Shell sh(E2E_PREFIX "scripts-");
  sh.Write("s.txt", ReadFile(kFixture));
  ASSERT_EQ(sh.Run(kBin + " export s.txt --excel --output excel.csv"), 0);
  ASSERT_EQ(sh.Run(kBin + " export s.txt --encoding cp1251 --output win.csv"), 0);
  ASSERT_EQ(sh.Run(kBin + " export s.txt --encoding cp866 --output dos.csv"), 0);
  EXPECT_EQ(sh.Read("excel.csv").substr(0, 3), "\xEF\xBB\xBF");
  const std::string check =
      "import csv, sys\n"
      "cards = open('s.txt', 'rb').read().decode('cp866').replace('\\r', '').split('\\n')[:-1]\n"
      "want = [cards[i:i + 4] for i in range(0, len(cards), 4)]\n"
      "def rows(name, enc, sep): return list(csv.reader(open(name, encoding=enc, newline=''), delimiter=sep))\n"
      "ok = rows('excel.csv', 'utf-8-sig', ';')[1:] == want and rows('win.csv', 'cp1251', ',')[1:] == want\n"
      "ok = ok and rows('dos.csv', 'cp866', ',')[1:] == want\n"
      "csv.writer(open('py.csv', 'w', encoding='cp1251', newline=''), delimiter=';').writerows(\n"
      "    [['ФИО', 'Должность', 'Дата поступления', 'Адрес']] + want)\n"
      "sys.exit(0 if ok else 1)\n";
  sh.Write("check.py", check);
  EXPECT_EQ(sh.Run("/usr/bin/python3 check.py"), 0);
  // What Python writes in CP1251 with ';' comes back as the card file.
  EXPECT_EQ(sh.Run(kBin + " import py.csv --encoding cp1251 --output back.txt"), 0);
  EXPECT_EQ(sh.Read("back.txt"), ReadFile(kFixture));
  EXPECT_EQ(sh.Run(kBin + " import dos.csv --encoding cp866 --output back866.txt"), 0);
  EXPECT_EQ(sh.Read("back866.txt"), ReadFile(kFixture));
  // Every byte a card holds comes back through CP866: the glyph bytes of
  // the screen (0x01, a tab, 0x7F) as themselves.
  sh.Write("glyphs.txt", "A\x01\t\x7f\xff\r\nB;\"\r\n1.2.3\r\n\xb0\xdb,C\r\n");
  EXPECT_EQ(sh.Run(kBin + " export glyphs.txt --encoding cp866 --output g.csv && " + kBin +
                   " import g.csv --encoding cp866 --output g.txt"),
            0);
  EXPECT_EQ(sh.Read("g.txt"), sh.Read("glyphs.txt"));
  // A character CP1251 lacks is said with its card, and nothing written.
  sh.Write("box.txt", "A\r\nB\r\n1.2.3\r\nC\r\n\xC9\xCD\r\nB\r\n1.2.3\r\nC\r\n");
  EXPECT_EQ(sh.Run(kBin + " export box.txt --encoding cp1251 --output box.csv 2> err.txt"), 1);
  EXPECT_EQ(sh.Read("err.txt"), "staffcards: 'box.txt': card 2 holds '╔', which CP1251 lacks; nothing written\n");
  EXPECT_EQ(sh.Run("test ! -e box.csv"), 0);

  if (sh.Run("command -v soffice > /dev/null") != 0) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  // LibreOffice reads each as Russian Excel would be told to (';' and UTF-8
  // for --excel; ',' and Windows-1251 for the other), every column as text,
  // in the ru-RU locale, and saves a workbook that comes back as the file.
  const struct {
    const char* csv;
    const char* filter;  // separator, quote, character set, first line, column types, language
  } files[] = {{"excel.csv", "59,34,76,1,1/2/2/2/3/2/4/2,1049"}, {"win.csv", "44,34,34,1,1/2/2/2/3/2/4/2,1049"}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.csv);
    ASSERT_EQ(sh.Run("timeout 180 soffice -env:UserInstallation=file://" + sh.dir + "/lo --headless --infilter=CSV:" +
                     f.filter + " --convert-to xlsx --outdir lo-out " + f.csv + " > /dev/null 2>&1"),
              0);
    const std::string xlsx = "lo-out/" + std::string(f.csv).substr(0, std::string(f.csv).find('.')) + ".xlsx";
    EXPECT_EQ(sh.Run(kBin + " import " + xlsx + " --output lo.txt"), 0);
    EXPECT_EQ(sh.Read("lo.txt"), ReadFile(kFixture));
  }
}
