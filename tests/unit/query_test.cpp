/*
 * Checks the code page tables, the card filter, the script sort, the calendar test and the
 * damaged-file check against answers written out by hand or taken from an independent source.
 * Expected text is UTF-8 here: Cp turns it into code page bytes for the tables and search texts,
 * and NamesOf turns card names back for comparing. Cards are built by Fill in a list local to the
 * test, while the damage tests feed raw bytes to a CardReader. The tests share no data, but the
 * folding test changes the process-wide locale and has to put it back.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cwctype>

#include "core/check.hpp"
#include "core/cp866.hpp"
#include "core/query.hpp"
#include "harness.hpp"

namespace {

// Gives one byte per letter, which is what lets the tests below index kCollate by single
// characters of the result.
std::string Cp(const char* utf8) { return cp866::FromUtf8(utf8); }

// The list of (name, post, date, address) as the tests give it, in UTF-8.
struct Card {
  const char* name;
  const char* post;
  Date date;
  const char* address;
};

// Cards go in in the order written, and the filter and sort tests rely on that order in what they
// expect.
void Fill(CardList& l, std::initializer_list<Card> cards) {
  for (const Card& c : cards) AddRecord(l, c.name, c.post, c.date.dd, c.date.mm, c.date.yy, c.address);
}

// Keeps the order of the pointers, so one comparison checks both which cards came out and in what
// sequence.
std::vector<std::string> NamesOf(const std::vector<const persone*>& cards) {
  std::vector<std::string> out;
  for (const persone* p : cards) out.push_back(cp866::ToUtf8(p->name));
  return out;
}

}  // namespace

// Folding, checked against the C library's own Unicode case mapping of
// every glyph of the code page: what towlower makes of it, ё taken as е.
TEST(Fold, EveryByteAsTheCLibraryLowersItsGlyph) {
  // towlower follows LC_CTYPE, and the plain "C" locale would not lower Cyrillic. Without this
  // locale the expected values would be wrong, so the test stops here.
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  for (int b = 0; b < 256; ++b) {
    const char32_t glyph = cp866::ToUnicode(static_cast<std::uint8_t>(b));
    // Glyphs with no lower case, such as digits, come back unchanged, so the loop also proves that
    // folding leaves them alone.
    char32_t want = static_cast<char32_t>(std::towlower(static_cast<wint_t>(glyph)));
    // Done after lowering so that it catches both letters: Ё becomes ё above, then е here.
    if (want == U'ё') want = U'е';
    // The folded byte is decoded before comparing, because want is a Unicode character and not a
    // byte of the code page.
    EXPECT_EQ(cp866::ToUnicode(cp866::kFold[static_cast<std::size_t>(b)]), want) << "byte " << b;
  }
  std::setlocale(LC_CTYPE, "C");
}

// The order of the alphabet, as written out here, and Latin before it.
TEST(Collate, RussianAlphabetThenCaseFolded) {
  const char* alphabet = "0123456789abcdefghijklmnopqrstuvwxyzабвгдеёжзийклмнопрстуфхцчшщъыьэюя";
  const std::string letters = Cp(alphabet);
  // Strictly rising neighbours prove the whole order, so no other pairs need comparing. It starts
  // at 1 because each step looks back one letter.
  for (std::size_t i = 1; i < letters.size(); ++i)
    EXPECT_LT(cp866::kCollate[static_cast<std::uint8_t>(letters[i - 1])], cp866::kCollate[static_cast<std::uint8_t>(letters[i])])
        << i;
  // The two strings pair up by position and must stay equally long. Ё weighs the same as ё here
  // but more than е, unlike in kFold, where all three become one letter.
  const std::string upper = Cp("ABCXYZАБВЕЁЖЯ"), lower = Cp("abcxyzабвеёжя");
  for (std::size_t i = 0; i < upper.size(); ++i)
    EXPECT_EQ(cp866::kCollate[static_cast<std::uint8_t>(upper[i])], cp866::kCollate[static_cast<std::uint8_t>(lower[i])]);
}

TEST(Filter, FindsByTextFieldAndDate) {
  CardList l;
  // The second card has a plain е in its name and a Ё in its address, so that searches can cross
  // between the two letters in both directions. The last card's year is literally 83.
  Fill(l, {{"ИВАНОВ Иван", "инженер", {1, 2, 2003}, "Москва"},
           {"Елкин Пётр", "Техник", {31, 12, 1999}, "Тверь, ул. Ёлочная"},
           {"Smith John", "Engineer", {15, 6, 2010}, "London"},
           {"Петров П.П.", "инженер-конструктор", {1, 1, 83}, "Омск"}});
  // The search text is folded here, just as the anywhere texts are; only the case's own text goes
  // through this, never the card.
  const auto where = [](Field f, const char* text) { return std::pair{f, Folded(Cp(text))}; };
  // Conditions a row leaves out keep their defaults and restrict nothing. Those given must all
  // hold: "инженер" alone fits Иванов and Петров, and adding "омск" leaves Петров.
  const struct {
    const char* what;
    Filter filter;
    std::vector<std::string> found;
  } cases[] = {
      {"case folded", {.anywhere = {Folded(Cp("иванов"))}}, {"ИВАНОВ Иван"}},
      {"ё finds е", {.anywhere = {Folded(Cp("ёлкин"))}}, {"Елкин Пётр"}},
      {"е finds ё", {.anywhere = {Folded(Cp("елочная"))}}, {"Елкин Пётр"}},
      {"Latin folded", {.anywhere = {Folded(Cp("ENGINEER"))}}, {"Smith John"}},
      {"a substring", {.anywhere = {Folded(Cp("нжен"))}}, {"ИВАНОВ Иван", "Петров П.П."}},
      {"in the date's text", {.anywhere = {Folded(Cp("12.1999"))}}, {"Елкин Пётр"}},
      {"every --find", {.anywhere = {Folded(Cp("инженер")), Folded(Cp("омск"))}}, {"Петров П.П."}},
      {"one field only", {.where = {where(Field::kDolgn, "инж")}}, {"ИВАНОВ Иван", "Петров П.П."}},
      {"the name holds no post", {.where = {where(Field::kName, "инженер")}}, {}},
      {"every --where",
       {.where = {where(Field::kDolgn, "инженер"), where(Field::kAdres, "москва")}},
       {"ИВАНОВ Иван"}},
      {"from, inclusive", {.from = Date{1, 2, 2003}}, {"ИВАНОВ Иван", "Smith John"}},
      {"to, inclusive", {.to = Date{31, 12, 1999}}, {"Елкин Пётр", "Петров П.П."}},
      {"a two-digit year is the year 83", {.from = Date{1, 1, 1900}}, {"ИВАНОВ Иван", "Елкин Пётр", "Smith John"}},
      {"between", {.from = Date{1, 1, 2000}, .to = Date{31, 12, 2005}}, {"ИВАНОВ Иван"}},
  };
  for (const auto& c : cases) {
    std::vector<const persone*> found;
    // Walking by id fixes the order of the matches, which the expected names have to follow.
    for (const persone* p : l.ById())
      if (c.filter.Matches(*p)) found.push_back(p);
    EXPECT_EQ(NamesOf(found), c.found) << c.what;
  }
}

TEST(ScriptSort, SeveralKeysDescendingAndStable) {
  CardList l;
  Fill(l, {{"Яковлев", "техник", {1, 1, 2000}, "a"},
           {"ёлкин", "инженер", {5, 5, 1990}, "b"},
           {"Елисеев", "инженер", {5, 5, 1990}, "c"},
           {"Жуков", "Инженер", {1, 1, 2010}, "d"},
           {"абрамов", "техник", {1, 1, 2000}, "e"},
           {"Adams", "инженер", {5, 5, 1990}, "f"},
           {"ЕЛКИН", "ИНЖЕНЕР", {5, 5, 1990}, "g"}});
  std::vector<const persone*> cards(l.ById().begin(), l.ById().end());
  const struct {
    // The first key weighs most and later ones only break its ties; true makes a key descending.
    // In the three-key case all the engineers precede the technicians, and Жуков leads them with
    // 2010 against 1990.
    std::vector<SortKey> keys;
    std::vector<std::string> order;
  } cases[] = {
      // ё right after е, case folded; Latin first; equal names (ЕЛКИН, ёлкин
      // differ: ё after е) keep the file's order.
      {{{Field::kName}}, {"Adams", "абрамов", "Елисеев", "ЕЛКИН", "ёлкин", "Жуков", "Яковлев"}},
      {{{Field::kName, true}}, {"Яковлев", "Жуков", "ёлкин", "ЕЛКИН", "Елисеев", "абрамов", "Adams"}},
      // Positions equal case folded: the newest first, then by name.
      {{{Field::kDolgn}, {Field::kDate, true}, {Field::kName}},
       {"Жуков", "Adams", "Елисеев", "ЕЛКИН", "ёлкин", "абрамов", "Яковлев"}},
      // Equal by the only key: the file's order, whatever it was.
      {{{Field::kDate}}, {"ёлкин", "Елисеев", "Adams", "ЕЛКИН", "Яковлев", "абрамов", "Жуков"}},
  };
  for (const auto& c : cases) {
    // Sorting works in place, so each case starts from a fresh copy. Otherwise the order left by
    // one case would decide the ties of the next.
    std::vector<const persone*> sorted = cards;
    SortForScripts(sorted, c.keys);
    EXPECT_EQ(NamesOf(sorted), c.order);
  }
}

TEST(CalendarDate, MonthsAndLeapYears) {
  // 1900 divides by 100 but not by 400, so it has no 29 February, while 2000 has one. Years below
  // 1 are refused, whatever the day and month.
  const struct {
    Date d;
    bool valid;
  } cases[] = {{{29, 2, 2000}, true}, {{29, 2, 1900}, false}, {{29, 2, 2024}, true}, {{29, 2, 2023}, false},
               {{31, 4, 2001}, false}, {{30, 4, 2001}, true}, {{0, 1, 2001}, false}, {{1, 13, 2001}, false},
               {{1, 1, 0}, false},     {{1, 1, -5}, false},   {{31, 12, 9999}, true}};
  for (const auto& c : cases) EXPECT_EQ(IsCalendarDate(c.d), c.valid) << c.d.dd << "." << c.d.mm << "." << c.d.yy;
}

// What check says of damaged card files: each line that reading changes,
// with the reason, and what is suspect in cards read whole.
TEST(Check, FindingsOnDamagedFiles) {
  using K = Finding::Kind;
  const std::string long_name(40, 'N');
  const struct {
    const char* what;
    // The zero-byte case passes its length, 21, because a string built from the bare literal would
    // end at the zero.
    std::string bytes;
    std::vector<std::tuple<long, K, Mend>> findings;  // line, kind, and how it is mended
  } cases[] = {
      {"clean", "A\r\nB\r\n1.2.2003\r\nC\r\n", {}},
      {"a name too long", long_name + "\r\nB\r\n1.2.2003\r\nC\r\n", {{1, K::kMended, Mend::kCut}}},
      {"a zero byte", std::string("A\r\nB\r\n1.2.2003\r\nC\0D\r\n", 21), {{4, K::kMended, Mend::kZeroByte}}},
      {"no date", "A\r\nB\r\n1.2\r\nC\r\n", {{3, K::kMended, Mend::kNotDate}}},
      {"a number clamped", "A\r\nB\r\n1.2.99999\r\nC\r\n", {{3, K::kMended, Mend::kClamped}}},
      {"cut short", "A\r\nB\r\n1.2.2003\r\nC\r\nD\r\nE", {{7, K::kMended, Mend::kMissing}}},
      {"twice", "A\nB\n1.2.2003\nC\nX\nY\n2.3.2004\nZ\nA\nB\n1.2.2003\nC\n", {{9, K::kDuplicate, Mend::kCut}}},
      {"two digits", "A\r\nB\r\n21.7.83\r\nC\r\n", {{3, K::kTwoDigitYear, Mend::kCut}}},
      {"no such day", "A\r\nB\r\n30.2.2001\r\nC\r\n", {{3, K::kNoSuchDate, Mend::kCut}}},
  };
  for (const auto& c : cases) {
    // The reader gets the length as well as the pointer, so a zero byte inside does not end the
    // input.
    CardReader reader(c.bytes.data(), c.bytes.size());
    const CheckResult r = CheckCards(reader);
    ASSERT_TRUE(r.result.ok()) << c.what;
    std::vector<std::tuple<long, K, Mend>> got;
    // The mend is compared only for kMended findings. For other kinds both sides carry kCut as a
    // filler, so kCut in such a row says nothing about cutting.
    for (const Finding& f : r.findings) got.emplace_back(f.line, f.kind, f.kind == K::kMended ? f.mend : Mend::kCut);
    EXPECT_EQ(got, c.findings) << c.what;
  }
  // The duplicate names the line of the first.
  const std::string twice = "A\nB\n1.2.2003\nC\nA\nB\n1.2.2003\nC\n";
  CardReader reader(twice.data(), twice.size());
  const CheckResult r = CheckCards(reader);
  // Has to stop the test on a wrong count, since the next line reads element 0.
  ASSERT_EQ(r.findings.size(), 1u);
  EXPECT_EQ(r.findings[0].first, 1);
}

// Reading tells a mend exactly where it marks the file damaged: a file
// check finds nothing to mend in is one that reads undamaged.
TEST(Check, MendsAreWhatReadingMarks) {
  std::string big;
  // The <= makes one card more than kMaxRecords, so the list overflows by exactly one.
  for (int i = 0; i <= kMaxRecords; ++i) big += "N\r\nP\r\n1.1.2001\r\nA\r\n";
  for (const std::string& bytes : {std::string("A\r\nB\r\n1.2.2003\r\nC\r\n"), std::string("A\rB\r\n1.2.2003\r\nC"),
                                   std::string("A\r\nB\r\n1.2.2003\r\nC\r\n\x1aX"), std::string("A\r\nB\r\n 1.2.2003\r\nC"),
                                   std::string(70, 'x') + "\n\n" + std::string(70, '1'), big}) {
    CardReader a(bytes.data(), bytes.size());
    CardList list;
    const bool adjusted = LoadCards(a, list).adjusted;
    // A second reader over the same bytes, so that the check starts from the beginning and not
    // where loading left off.
    CardReader b(bytes.data(), bytes.size());
    bool mended = false;
    // One mended finding is enough. Duplicates and doubtful dates do not count, since they are
    // suspicions about cards that were read whole.
    for (const Finding& f : CheckCards(b).findings) mended |= f.kind == Finding::kMended;
    // Only the first 40 bytes name the case, as the overfull input would flood the message.
    EXPECT_EQ(mended, adjusted) << bytes.substr(0, 40);
  }
}
