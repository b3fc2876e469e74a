#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "core/cardfile.hpp"
#include "core/cp866.hpp"
#include "core/csv.hpp"
#include "harness.hpp"

namespace {

std::string Fixture(const std::string& name) {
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
  EXPECT_TRUE(problems.empty()) << problems.front().line << ": " << problems.front().reason;
  return EncodeCards(back);
}

const char kHeader[] = "ФИО,Должность,Дата поступления,Адрес\r\n";

}  // namespace

TEST(Csv, ExportsUtf8WithHeaderQuotesAndTheDateAsStored) {
  CardList l;
  AddRecord(l, "Иванов, Иван", "\"главный\"", -5, 0, 98, "  Москва");
  AddRecord(l, "", "a", 1, 2, 2003, "");
  std::string esc_name = "Esc";
  esc_name += '\x1b';
  AddRecord(l, esc_name, "x", 1, 1, 1, "y");
  EXPECT_EQ(ExportCsv(l), std::string(kHeader) +
                              "\"Иванов, Иван\",\"\"\"главный\"\"\",-5.0.98,\"  Москва\"\r\n"
                              ",a,1.2.2003,\r\n"
                              "Esc←,x,1.1.1,y\r\n");
}

TEST(Csv, ExportThenImportGivesBackTheCardFileByteForByte) {
  const std::string staff = Fixture("staff60.txt");
  EXPECT_EQ(RoundTrip(staff), staff);

  // Every awkward value: quotes, commas, blanks at either end, empty fields,
  // negative and zero dates, every byte a field can hold.
  CardList l;
  AddRecord(l, "\"Кавычки\", и запятые", "  впереди", -32768, 0, 32767, "сзади  ");
  AddRecord(l, "", "", 0, 0, 0, "");
  std::string all;
  for (int b = 1; b < 256; ++b)
    if (b != '\n' && b != '\r' && b != 26) all += static_cast<char>(b);
  for (std::size_t i = 0; i < all.size(); i += 29) {
    const std::string part = all.substr(i, 29);
    auto p = std::make_unique<persone>();
    std::memcpy(p->name, part.data(), part.size());
    std::memcpy(p->dolgn, part.data(), std::min<std::size_t>(part.size(), 14));
    std::memcpy(p->adres, part.data(), part.size());
    p->dd = static_cast<std::int16_t>(-static_cast<int>(i));
    l.AddItem(std::move(p));
  }
  const std::string awkward = EncodeCards(l);
  EXPECT_EQ(RoundTrip(awkward), awkward);
}

TEST(Csv, ImportErrorsNameTheirLineAndWriteNothing) {
  const std::string ok = "Иванов И.И.,инженер,1.2.2003,Москва\r\n";
  const struct {
    const char* what;
    std::string csv;
    std::vector<CsvProblem> problems;
  } cases[] = {
      {"a name too long", ok + std::string(30, 'N') + ",a,1.1.1,b\r\n", {{2, "name is longer than 29 characters"}}},
      {"a position too long", ok + "a,Главный бухгалтер,1.1.1,b\r\n", {{2, "position is longer than 14 characters"}}},
      {"a character outside code page 866", "a€,b,1.1.1,c\r\n" + ok,
       {{1, "name: character U+20AC is not in code page 866"}}},
      {"a control character", "a,b,1.1.1,c\td\r\n", {{1, "address: character U+0009 is not in code page 866"}}},
      {"not UTF-8", "a\xC0,b,1.1.1,c\r\n", {{1, "name: not UTF-8"}}},
      {"a line break in a field", "\"a\r\nb\",b,1.1.1,c\r\n", {{1, "name: a line break inside the field"}}},
      {"a bad date", ok + "a,b,1.2,c\r\na,b,1.2.3.4,c\r\na,b,+1.2.3,c\r\na,b, 1.2.3,c\r\n",
       {{2, "date is not d.m.y"}, {3, "date is not d.m.y"}, {4, "date is not d.m.y"}, {5, "date is not d.m.y"}}},
      {"a date out of range", "a,b,1.2.32768,c\r\n", {{1, "date: a number outside -32768..32767"}}},
      {"three fields", ok + ok + "a,b,1.1.1\r\n", {{3, "expected 4 fields, found 3"}}},
      {"five fields", "a,b,1.1.1,c,d\r\n", {{1, "expected 4 fields, found 5"}}},
      {"an unterminated quote", ok + "\"a,b,1.1.1,c\r\n", {{2, "a quote is not closed"}}},
      {"a stray quote", ok + "a\"b,b,1.1.1,c\r\n", {{2, "malformed quoting"}}},
      {"several rows wrong", "x,b,1.1.1\r\n" + ok + "a,b,c,d\r\n",
       {{1, "expected 4 fields, found 3"}, {3, "date is not d.m.y"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CardList l;
    AddRecord(l, "старый", "", 1, 1, 1, "");
    const auto got = ImportCsv(c.csv, l);
    ASSERT_EQ(got.size(), c.problems.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].line, c.problems[i].line);
      EXPECT_EQ(got[i].reason, c.problems[i].reason);
    }
    EXPECT_EQ(Names(l), std::vector<std::string>{"старый"});  // untouched
  }
  std::string many;
  for (int i = 0; i <= kMaxRecords; ++i) many += "a,b,1.1.1,c\n";
  CardList l;
  const auto got = ImportCsv(many, l);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].reason, "more than 32767 rows");
  EXPECT_EQ(got[0].line, kMaxRecords + 1);
  EXPECT_EQ(l.count, 0);
}

TEST(Csv, ASpreadsheetsUsualExportIsAccepted) {
  const std::string csv =
      "\xEF\xBB\xBF\"ФИО\",\"Должность\",\"Дата поступления\",\"Адрес\"\r\n"
      "\"Иванов И.И.\",\"инженер\",\"1.2.2003\",\"Москва, ул. Мира, 5\"\r\n"
      "\r\n"
      "Петров П.П.,,5.3.98, у реки \n";  // bare LF, an empty field, blanks kept
  CardList l;
  EXPECT_TRUE(ImportCsv(csv, l).empty());
  EXPECT_EQ(EncodeCards(l), cp866::FromUtf8("Иванов И.И.\r\nинженер\r\n1.2.2003\r\nМосква, ул. Мира, 5\r\n"
                                            "Петров П.П.\r\n\r\n5.3.98\r\n у реки \r\n"));
  CardList none;
  EXPECT_TRUE(ImportCsv(kHeader, none).empty());  // the header alone: no records
  EXPECT_EQ(none.count, 0);
}
