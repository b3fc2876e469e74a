// The card file, CSV, XLSX and the sorts, built with the name field wider
// than it is (40 bytes): a size written anywhere but in the record shows up
// here as a cut name, a wrong order or an index out of bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cardformat.hpp"
#include "core/sort.hpp"
#include "formats/csv.hpp"
#include "formats/xlsx.hpp"
#include "reference_sort.hpp"

namespace {

static_assert(sizeof persone::name == 40, "built with the name widened");

// 39 bytes of name (all that 40 hold), the last ones telling them apart.
std::string LongName(char last) { return std::string(30, 'N') + "ABCDEFGH" + last; }

std::string CardFileOf(const std::vector<std::string>& names) {
  std::string f;
  for (const std::string& n : names) f += n + "\r\nengineer\r\n1.2.2003\r\nTula, Lenina 1\r\n";
  return f;
}

std::vector<std::string> NamesOf(const CardList& list) {
  std::vector<std::string> names;
  for (const persone* p = list.beg.get(); p; p = p->next.get()) names.emplace_back(p->name);
  return names;
}

// Whether the card file needed mending to load.
bool Load(const std::string& bytes, CardList& list) {
  CardReader reader(bytes.data(), bytes.size());
  return LoadCards(reader, list).adjusted;
}

const std::vector<std::string> kNames = {LongName('Z'), LongName('B'), "Short", LongName('A')};

TEST(Widened, TheCardFileKeepsTheWholeName) {
  const std::string file = CardFileOf(kNames);
  CardList list;
  EXPECT_FALSE(Load(file, list));
  EXPECT_EQ(NamesOf(list), kNames);
  EXPECT_EQ(EncodeCards(list), file);
  // One byte more than the field holds is cut to it, as any field's excess.
  CardList cut;
  EXPECT_TRUE(Load(CardFileOf({LongName('A') + "X"}), cut));
  EXPECT_EQ(NamesOf(cut), std::vector<std::string>{LongName('A')});
}

TEST(Widened, CsvAndWorkbooksCarryTheWholeName) {
  const std::string file = CardFileOf(kNames);
  CardList list;
  ASSERT_FALSE(Load(file, list));
  CardList from_csv;
  EXPECT_TRUE(ImportCsv(ExportCsv(list), from_csv).empty());
  EXPECT_EQ(EncodeCards(from_csv), file);

  std::string bytes, why;
  ASSERT_TRUE(ExportXlsx(list, bytes, why)) << why;
  std::vector<RowProblem> problems;
  RowChecker rows([&](const RowProblem& p) { problems.push_back(p); });
  ASSERT_TRUE(ReadXlsx(bytes, rows, why)) << why;
  EXPECT_TRUE(problems.empty());
  CardList from_xlsx;
  rows.MoveTo(from_xlsx);
  EXPECT_EQ(EncodeCards(from_xlsx), file);

  // Forty characters are one too many, in either format.
  CardList none;
  const auto said = ImportCsv("ФИО,Должность,Дата поступления,Адрес\r\n" + LongName('A') + "X,a,1.2.2003,b\r\n", none);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].reason.find("name is longer than 39 characters"), std::string::npos) << said[0].reason;
}

TEST(Widened, TheNameSortGoesByEveryByte) {
  CardList list;
  ASSERT_FALSE(Load(CardFileOf(kNames), list));
  SortByName(list);
  std::vector<std::string> want = kNames;
  SelectionSort(want, BelowBySignedBytes);
  EXPECT_EQ(NamesOf(list), want);
  EXPECT_EQ(NamesOf(list).front(), LongName('A'));  // told apart by the 39th byte
}

}  // namespace
