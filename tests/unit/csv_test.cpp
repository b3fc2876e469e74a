/*
 * Pins down how card lists go to CSV and back, comparing exact text, exact lists of problems and
 * exact card-file bytes. Most tests fill a CardList, run ExportCsv or ImportCsv on it, and compare
 * lists by their EncodeCards output, so a difference in any stored field shows. ImportCsv returns
 * what it found wrong and fills the list it is given; an error leaves that list as it was, while a
 * warning still lets the rows in. Expected text is written in UTF-8 and passed through
 * cp866::FromUtf8 where stored bytes are compared. The last test goes through ImportCards and real
 * files instead.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "core/cardformat.hpp"
#include "core/cp866.hpp"
#include "core/date.hpp"
#include "formats/commands.hpp"
#include "formats/csv.hpp"
#include "harness.hpp"

// GoogleTest finds this overload by argument-dependent lookup when a comparison fails, so a
// mismatch reads "2: malformed quoting" rather than a dump of bytes. Inside the unnamed namespace
// below it would not be found.
void PrintTo(const RowProblem& p, std::ostream* os) {
  *os << p.line << ": " << p.reason << (p.warning ? " (warning)" : "");
}

namespace {

std::string Fixture(const std::string& name) {
  // Binary mode keeps each CR LF pair as it is on disk, which the byte-for-byte comparisons depend
  // on. A file that does not open gives an empty string.
  std::ifstream in(std::string(FIXTURES_DIR) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A card file through CSV and back.
std::string RoundTrip(const std::string& card_file) {
  CardList l, back;
  CardReader r(card_file.data(), card_file.size());
  LoadCards(r, l);
  const auto problems = ImportCsv(ExportCsv(l), back);
  // A warning fails the calling test just as an error does. EXPECT is used because ASSERT returns
  // without a value and so does not compile in a function that returns a string.
  EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems.front().reason);
  return EncodeCards(back);
}

// The header exactly as the export writes it: no quotes, commas between the names, CR LF at the
// end. Import tests feed the same text back in.
const char kHeaderLine[] = "ФИО,Должность,Дата поступления,Адрес\r\n";

}  // namespace

// The records divide the quoting rules between them: a comma, a quote or a blank at either end
// puts the field in quotes, and a quote inside is doubled, while an empty field stays bare. Dates
// get no padding and no century, so -5, 0, 98 becomes -5.0.98.
TEST(Csv, ExportsUtf8WithHeaderQuotesAndTheDateAsStored) {
  CardList l;
  AddRecord(l, "Иванов, Иван", "\"главный\"", -5, 0, 98, "  Москва");
  AddRecord(l, "", "a", 1, 2, 2003, "");
  // Byte 27 is exported as its code page glyph, ←, so the CSV carries no raw control character.
  std::string esc_name = "Esc";
  esc_name += '\x1b';
  AddRecord(l, esc_name, "x", 1, 1, 1, "y");
  AddRecord(l, "Петров ", "b", 1, 1, 1, "z");  // a blank at the end, which readers would trim
  EXPECT_EQ(ExportCsv(l), std::string(kHeaderLine) +
                              "\"Иванов, Иван\",\"\"\"главный\"\"\",-5.0.98,\"  Москва\"\r\n"
                              ",a,1.2.2003,\r\n"
                              "Esc←,x,1.1.1,y\r\n"
                              "\"Петров \",b,1.1.1,z\r\n");
}

TEST(Csv, ExportThenImportGivesBackTheCardFileByteForByte) {
  const std::string staff = Fixture("staff60.txt");
  EXPECT_EQ(RoundTrip(staff), staff);

  // Every awkward value: quotes, commas, blanks at either end, empty fields,
  // negative and zero dates, every byte a field can hold.
  CardList l;
  // The day and the year sit at the two ends of the range the import accepts, -32768..32767, so an
  // off-by-one in either check would refuse this record.
  AddRecord(l, "\"Кавычки\", и запятые", "  впереди", -32768, 0, 32767, "сзади  ");
  AddRecord(l, "", "", 0, 0, 0, "");
  AddEveryByte(l);
  const std::string awkward = EncodeCards(l);
  // Every byte a field can hold really is in the list: 252 of them.
  std::string names;
  // strnlen stops at the end of the array, so a name that filled it without a closing zero would
  // not be read past its end.
  for (const persone* p = l.beg.get(); p; p = p->next.get()) names += std::string(p->name, strnlen(p->name, sizeof p->name));
  for (int b = 1; b < 256; ++b) {
    // Bytes 10 and 13 end a line of a card file and 26 ends the file, so no field can hold them:
    // 255 - 3 = 252 values remain.
    if (b != '\n' && b != '\r' && b != 26) {
      EXPECT_NE(names.find(static_cast<char>(b)), std::string::npos) << b;
    }
  }
  EXPECT_EQ(RoundTrip(awkward), awkward);
}

TEST(Csv, ImportErrorsNameTheirLineAndWriteNothing) {
  // A row without fault. Placed before a bad row it moves the expected line number, and it shows
  // that good rows are not kept when another row fails.
  const std::string ok = "Иванов И.И.,инженер,1.2.2003,Москва\r\n";
  // One character over the limit of 29.
  const std::string long_name(30, 'N');
  const struct {
    const char* what;
    std::string csv;
    // Compared whole and in order, so an extra problem fails the case as surely as a missing one.
    // In "a date out of range" the third row, -32768.1.1, has no entry because that value is still
    // allowed.
    std::vector<RowProblem> problems;
  } cases[] = {
      {"a name too long", ok + long_name + ",a,1.1.1,b\r\n",
       {{2, "name is longer than 29 characters: \"" + long_name + "\""}}},
      {"a position too long", ok + "a,Главный бухгалтер,1.1.1,b\r\n",
       {{2, "position is longer than 14 characters: \"Главный бухгалтер\""}}},
      {"a value cut to 40 characters", std::string(45, 'x') + ",a,1.1.1,b\r\n",
       {{1, "name is longer than 29 characters: \"" + std::string(40, 'x') + "…\""}}},
      {"a character outside code page 866", "a€,b,1.1.1,c\r\n" + ok,
       {{1, "name: character € (U+20AC) is not in code page 866: \"a€\""}}},
      // The glyphs of the bytes that end a line or the file in a card file.
      {"the glyph of byte 10", "Москва◙Тула,b,1.1.1,c\r\n",
       {{1, "name: character ◙ (U+25D9) stands for byte 10, which a line of a card file cannot hold: \"Москва◙Тула\""}}},
      {"the glyph of byte 13", "a,b♪,1.1.1,c\r\n",
       {{1, "position: character ♪ (U+266A) stands for byte 13, which a line of a card file cannot hold: \"b♪\""}}},
      {"the glyph of byte 26", "a,b,1.1.1,→\r\n",
       {{1, "address: character → (U+2192) stands for byte 26, which a line of a card file cannot hold: \"→\""}}},
      {"a Tab", "a,b,1.1.1,c\td\r\n", {{1, "address: a control character U+0009: \"c\\x09d\""}}},
      // A field too long inside quotes that go on over lines: said once, and
      // the next record read as the quotes say.
      {"a long quoted field over lines", "\"" + std::string(400, 'q') + "\n" + std::string(400, 'q') + "\n,a\",b,1.1.1,c\r\n" + ok + ok,
       {{1, "the row is longer than the fields of a card can be"}}},
      {"an Esc, shown harmless", "a\x1b[2J,b,1.1.1,c\r\n", {{1, "name: a control character U+001B: \"a\\x1B[2J\""}}},
      {"a lone lead byte", "a\xC3,b,1.1.1,c\r\n",
       {{1, "name: not UTF-8 (byte \\xC3); it looks like CP1251: save the file as CSV UTF-8: \"a\\xC3\""}}},
      {"an overlong A", "\xC1\x81,b,1.1.1,c\r\n",
       {{1, "name: not UTF-8 (byte \\xC1); save the file as CSV UTF-8: \"\\xC1\\x81\""}}},
      // A file in CP1251: said once, for the whole file.
      {"a CP1251 file", "\xC8\xE2,\xE8\xED,1.1.1,\xCC\r\n\xCF,\xF2,1.1.1,\xD2\r\n",
       {{1, "name: not UTF-8 (byte \\xC8); it looks like CP1251: save the file as CSV UTF-8: \"\\xC8\\xE2\""}}},
      {"a UTF-16 file", std::string("\xFF\xFE\x24\x04", 4), {{1, "the file is UTF-16, not UTF-8: save it as CSV UTF-8"}}},
      // Russian Excel's CSV: CP1251 and ';'. The encoding is named.
      {"a CP1251 header with ;", "\xD4\xC8\xCE;\xC4\xEE\xEB\xE6\xED\xEE\xF1\xF2\xFC;\xC4\xE0\xF2\xE0 "
                                 "\xEF\xEE\xF1\xF2\xF3\xEF\xEB\xE5\xED\xE8\xFF;\xC0\xE4\xF0\xE5\xF1\r\n\xC8;\xE2;1.1.1;\xCC\r\n",
       {{1, "the file is in CP1251, not UTF-8 (its header row says so): save it as CSV UTF-8"}}},
      {"a big-endian UTF-16 file", std::string("\xFE\xFF\x04\x24", 4),
       {{1, "the file is UTF-16, not UTF-8: save it as CSV UTF-8"}}},
      {"a lead byte F8", "\xF8\x88\x80\x80\x80,b,1.1.1,c\r\n",
       {{1, "name: not UTF-8 (byte \\xF8); save the file as CSV UTF-8: \"\\xF8\\x88\\x80\\x80\\x80\""}}},
      {"a line break in a field", "\"a\r\nb\",b,1.1.1,c\r\n", {{1, "name: a line break inside the field: \"a\\x0Ab\""}}},
      {"a bad date", ok + "a,b,1.2,c\r\na,b,1.2.3.4,c\r\na,b,+1.2.3,c\r\na,b, 1.2.3,c\r\n",
       {{2, "date is not d.m.y: \"1.2\""},
        {3, "date is not d.m.y: \"1.2.3.4\""},
        {4, "date is not d.m.y: \"+1.2.3\""},
        {5, "date is not d.m.y: \" 1.2.3\""}}},
      {"a date out of range", "a,b,1.2.32768,c\r\na,b,-32769.1.1,c\r\na,b,-32768.1.1,c\r\n",
       {{1, "date: a number outside -32768..32767: \"1.2.32768\""},
        {2, "date: a number outside -32768..32767: \"-32769.1.1\""}}},
      {"three fields", ok + ok + "a,b,1.1.1\r\n", {{3, "expected 4 fields, found 3"}}},
      {"five fields", "a,b,1.1.1,c,d\r\n", {{1, "expected 4 fields, found 5"}}},
      {"an unterminated quote", ok + "\"a,b,1.1.1,c\r\n", {{2, "a quote is not closed"}}},
      {"a stray quote", ok + "a\"b,b,1.1.1,c\r\n", {{2, "malformed quoting"}}},
      {"several rows wrong", "x,b,1.1.1\r\n" + ok + "a,b,c,d\r\n",
       {{1, "expected 4 fields, found 3"}, {3, "date is not d.m.y: \"c\""}}},
      {"a header row in the middle", ok + std::string(kHeaderLine) + ok, {{2, "a header row in the middle of the file"}}},
      {"lines ended by CR alone", "Иванов И.И.,инженер,1.2.2003,Москва\ra,b,1.1,c\rа,б,1.1.1,в\ra,b,1.1,c\r",
       {{2, "date is not d.m.y: \"1.1\""}, {4, "date is not d.m.y: \"1.1\""}}},
      {"blank lines keep the count", "\r\n\r\n" + ok + "\n\na,b,1.1,c\r\n",
       {{6, "date is not d.m.y: \"1.1\""}}},
      {"semicolons without the header", "a;b;1.1.1;c\r\n" + ok,
       {{1, "fields are separated by ';': save the file with commas, or keep the header row"}}},
      {"a row longer than any card, then the next rows", std::string(5000, 'x') + "\r\n" + ok + "a,b,1,c\r\n",
       {{1, "the row is longer than the fields of a card can be"}, {3, "date is not d.m.y: \"1\""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CardList l;
    // The list starts with one record so that either mistake would show: replacing the old
    // contents or appending the good rows to them.
    AddRecord(l, "старый", "", 1, 1, 1, "");
    EXPECT_EQ(ImportCsv(c.csv, l), c.problems);
    EXPECT_EQ(Names(l), std::vector<std::string>{"старый"});  // untouched
  }
  std::string many;
  // The loop runs to kMaxRecords inclusive, which makes one row too many; the fault therefore
  // falls on line kMaxRecords + 1.
  for (int i = 0; i <= kMaxRecords; ++i) many += "a,b,1.1.1,c\n";
  CardList l;
  EXPECT_EQ(ImportCsv(many, l), (std::vector<RowProblem>{{kMaxRecords + 1, "more than 32767 rows"}}));
  EXPECT_EQ(l.count, 0);
  // Exactly as many as a list holds: all kept.
  many.resize(many.size() - std::strlen("a,b,1.1.1,c\n"));
  // The same list can be used again because the refused import left it empty.
  EXPECT_TRUE(ImportCsv(many, l).empty());
  EXPECT_EQ(l.count, kMaxRecords);
}

TEST(Csv, WhatSpreadsheetsWriteIsReadWithAWarningWhereInDoubt) {
  // A European spreadsheet's ';' under its header, and dates it rewrote.
  const std::string csv = std::string("\"ФИО\";\"Должность\";\"Дата поступления\";\"Адрес\"\r\n") +
                          "Иванов;инженер;29.04.24;Москва, Мира\r\nПетров;;1.2.2003;\r\n";
  CardList l;
  EXPECT_EQ(ImportCsv(csv, l),
            (std::vector<RowProblem>{{2, "warning: date 29.04.24 looks rewritten by a spreadsheet; check the year", true}}));
  // Dates are kept as three numbers, so 29.04.24 is stored as 29.4.24: the zero is lost and the
  // year is not expanded.
  EXPECT_EQ(EncodeCards(l), cp866::FromUtf8("Иванов\r\nинженер\r\n29.4.24\r\nМосква, Мира\r\n"
                                            "Петров\r\n\r\n1.2.2003\r\n\r\n"));
}

// Whatever the import accepts, exported again, is the same rows: the
// fields as read, in the same order.
TEST(Csv, WhatTheImportAcceptsExportsAsTheSameRows) {
  // A fixed seed makes a failing round come back on the next run.
  std::mt19937 rng(20261224);
  // Each piece is one whole UTF-8 character, so joining them cannot produce broken UTF-8. Among
  // them are separators, quotes, blanks and the glyphs of control bytes, but none that stands for
  // byte 10, 13 or 26, which the import refuses.
  const std::vector<std::string> pieces = {"a", "Я", "ё", ",", "\"", " ", "☺", "←", "1", ".", "-", "░", "\xC2\xA0"};
  int accepted = 0;
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::vector<std::string>> rows(1 + rng() % 5);
    std::string csv;
    for (auto& row : rows) {
      for (int f = 0; f < 4; ++f) {
        std::string v;
        if (f == 2) {
          // The first number runs from -35000 to 34999, so some rounds fall outside the accepted
          // range. The cast comes before the subtraction because the generator's values are
          // unsigned and would wrap. No number gets leading zeros, which lets the date text be
          // compared as it stands below.
          v = std::to_string(static_cast<int>(rng() % 70000) - 35000) + "." + std::to_string(rng() % 13) + "." +
              std::to_string(rng() % 100);
        } else {
          // Between 0 and 31 characters, which covers empty fields as well as ones over the limits
          // of 29 and 14.
          for (std::size_t k = rng() % 32; k > 0; --k) v += pieces[rng() % pieces.size()];
        }
        row.push_back(v);
        std::string quoted = "\"";
        // Quoting is done by hand here, on every field, so the import is tested on text that
        // ExportCsv did not produce.
        for (char c : v) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        csv += (f ? "," : "") + quoted + "\"";
      }
      // Line endings are mixed within one file on purpose.
      csv += rng() % 2 ? "\r\n" : "\n";
    }
    CardList l;
    // Any entry skips the round, a warning included.
    if (ImportCsv(csv, l).size() != 0) continue;
    ++accepted;
    // The records hold the fields as written, and their export reads back
    // to the same records.
    CardList again;
    ASSERT_TRUE(ImportCsv(ExportCsv(l), again).empty());
    EXPECT_EQ(EncodeCards(again), EncodeCards(l));
    // The walk below follows the records and the rows side by side; without equal counts p could
    // become null before the rows run out.
    ASSERT_EQ(l.count, static_cast<int>(rows.size()));
    const persone* p = l.beg.get();
    for (const auto& row : rows) {
      // Three numbers of at most six characters, two dots and the closing zero need 21 bytes.
      char date[24];
      FormatDate(date, p->dd, p->mm, p->yy);
      EXPECT_EQ(cp866::ToUtf8(p->name), row[0]);
      EXPECT_EQ(cp866::ToUtf8(p->dolgn), row[1]);
      EXPECT_EQ(std::string(date), row[2]);
      EXPECT_EQ(cp866::ToUtf8(p->adres), row[3]);
      p = p->next.get();
    }
  }
  // Without this floor the test would also pass if the import refused everything.
  EXPECT_GT(accepted, 100);
}

TEST(Csv, ASpreadsheetsUsualExportIsAccepted) {
  const std::string csv =
      "\xEF\xBB\xBF\"ФИО\",\"Должность\",\"Дата поступления\",\"Адрес\"\r\n"
      "\"Иванов И.И.\",\"инженер\",\"1.2.2003\",\"Москва, ул. Мира, 5\"\r\n"
      "\r\n"
      "Петров П.П.,,5.3.98, у реки \n";  // bare LF, an empty field, blanks kept
  CardList l;
  // An empty result means no warnings either: 5.3.98 passes without one, unlike 29.04.24 in the
  // test above. The byte-order mark, the quoted header and the blank line leave no trace in the
  // records.
  EXPECT_TRUE(ImportCsv(csv, l).empty());
  EXPECT_EQ(EncodeCards(l), cp866::FromUtf8("Иванов И.И.\r\nинженер\r\n1.2.2003\r\nМосква, ул. Мира, 5\r\n"
                                            "Петров П.П.\r\n\r\n5.3.98\r\n у реки \r\n"));
  CardList none;
  EXPECT_TRUE(ImportCsv(kHeaderLine, none).empty());  // the header alone: no records
  EXPECT_EQ(none.count, 0);
}

// However a pipe cuts the bytes, the result is the one the whole file gives:
// the byte-order mark and a European separator are seen in any pieces.
TEST(Csv, AnyPiecesGiveWhatTheWholeFileGives) {
  const std::string good = "Петров,техник,5.3.98,Тула\r\n";
  std::string blank_lines;  // more blank lines than a row can be long
  // Blank lines must not add up towards the length limit of a row, even when they arrive in small
  // pieces.
  for (int i = 0; i < 800; ++i) blank_lines += "\n";
  const struct {
    std::string csv;
    // In the two faulty inputs, whichever fault comes first in the row wins: a stray quote near
    // the start is malformed quoting, while a quote after 800 characters comes too late, since the
    // row is already too long.
    std::vector<RowProblem> problems;
    int records;
  } inputs[] = {
      {"\xEF\xBB\xBFФИО;Должность;Дата поступления;Адрес\r\nИванов;инженер;1.2.2003;\"Москва; центр\"\r\n", {}, 1},
      {"\xEF\xBB\xBF" + std::string(kHeaderLine) + good, {}, 1},
      {std::string(kHeaderLine) + good + blank_lines + good + blank_lines, {}, 2},
      // A quote out of place early in a row longer than a card: that fault,
      // however the bytes came.
      {good + "a\"b,c,1.1.1," + std::string(800, 'x') + "\r\n" + good, {{2, "malformed quoting"}}, 0},
      {good + "a,b,1.1.1," + std::string(800, 'x') + "\"y\r\n" + good,
       {{2, "the row is longer than the fields of a card can be"}}, 0},
  };
  for (const auto& in : inputs) {
    const std::string& csv = in.csv;
    CardList whole;
    // The result for the whole file is checked against the table first, then serves as the
    // reference for the pieces.
    const std::vector<RowProblem> want = ImportCsv(csv, whole);
    EXPECT_EQ(want, in.problems);
    ASSERT_EQ(whole.count, in.records);
    // Sizes 1 and 2 cut inside the three-byte mark at the start, and 3 cuts right behind it. The
    // small sizes also split two-byte Cyrillic letters and CR LF pairs.
    for (const std::size_t piece : {1u, 2u, 3u, 4u, 5u, 7u, 13u}) {
      SCOPED_TRACE(testing::Message() << "pieces of " << piece);
      CardList l;
      EXPECT_EQ(ImportCsv(csv, l, piece), want);
      EXPECT_EQ(EncodeCards(l), EncodeCards(whole));
    }
  }
}

// Why an import's card file was not written, as the command line says it:
// each kind of refusal in its own words, the old file left as it was.
TEST(Csv, AnImportThatCannotReplaceItsOutputSaysWhy) {
  InTempDir tmp;
  std::ofstream("in.csv", std::ios::binary) << "ФИО,Должность,Дата поступления,Адрес\r\nОрлов,инженер,1.2.2003,Тула\r\n";
  const auto import_to = [](const std::string& out) {
    std::vector<std::string> said;
    // CSV asks nothing of the workbooks' module.
    const WorkbooksFn none = [](std::string& why) -> const Workbooks* {
      ADD_FAILURE() << "the workbooks were asked for";
      why = "not here";
      return nullptr;
    };
    const int status = ImportCards("in.csv", out, [&](const std::string& line) { said.push_back(line); }, none);
    return std::make_pair(status, said);
  };
  // The temporary stream closes at the end of its statement, so the text is on disk before chmod
  // or link touches the file.
  std::ofstream("protected.txt") << "old";
  ::chmod("protected.txt", 0444);
  std::ofstream("linked.txt") << "old";
  ::link("linked.txt", "other-name.txt");
  ::mkdir("dir.txt", 0700);
  const struct {
    const char* out;
    // The complete line expected, and the only one: a second message would fail the comparison
    // too.
    const char* says;
  } cases[] = {
      {"protected.txt", "staffcards: 'protected.txt': not saved: the file is write-protected; it was not replaced"},
      {"linked.txt", "staffcards: 'linked.txt': not saved: the file has other names (hard links); it was not replaced"},
      {"dir.txt", "staffcards: 'dir.txt': not saved: not a regular file"},
      {"missing/out.txt", "staffcards: 'missing/out.txt': not saved: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    const auto [status, said] = import_to(c.out);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(said, std::vector<std::string>{c.says});
  }
  EXPECT_EQ(ReadFile("protected.txt"), "old");
  EXPECT_EQ(ReadFile("linked.txt"), "old");
  // The same input succeeds with a fresh name, so the refusals above came from the outputs and not
  // from the CSV.
  EXPECT_EQ(import_to("new.txt").first, 0);
  EXPECT_EQ(ReadFile("new.txt"), cp866::FromUtf8("Орлов\r\nинженер\r\n1.2.2003\r\nТула\r\n"));
}
