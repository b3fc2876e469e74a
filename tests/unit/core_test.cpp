#include <gtest/gtest.h>

#include <cstring>

#include "core/cp866.hpp"
#include "core/date.hpp"
#include "core/search.hpp"
#include "harness.hpp"

// --- code page 866 ---------------------------------------------------------

TEST(Cp866, EveryByteHasAPrintableGlyphAndComesBack) {
  for (int b = 1; b < 256; ++b) {
    const char32_t u = cp866::ToUnicode(static_cast<std::uint8_t>(b));
    EXPECT_FALSE(u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0)) << "byte " << b << " is a control code";
    if (b >= 0x20 && b != 0x7F) {
      EXPECT_EQ(cp866::FromUnicode(u), b) << "byte " << b;
    }
  }
}

TEST(Cp866, LettersAndBoxGlyphsSitWhereDosHasThem) {
  const struct {
    int byte;
    char32_t u;
  } cases[] = {{0x80, U'А'}, {0x9F, U'Я'}, {0xA0, U'а'}, {0xAF, U'п'}, {0xE0, U'р'}, {0xEF, U'я'},
               {0xF0, U'Ё'}, {0xF1, U'ё'}, {0xB3, U'│'}, {0xC4, U'─'}, {0xDA, U'┌'}, {0xBF, U'┐'},
               {0xC0, U'└'}, {0xD9, U'┘'}, {0xC9, U'╔'}, {0xCD, U'═'}, {0xD1, U'╤'}, {0xC7, U'╟'},
               {0x01, U'☺'}, {0x1B, U'←'}, {0x7F, U'⌂'}, {0xFC, U'№'}};
  for (const auto& c : cases) {
    EXPECT_EQ(cp866::ToUnicode(static_cast<std::uint8_t>(c.byte)), c.u) << c.byte;
  }
}

TEST(Cp866, Utf8OneEncoderAndOneStrictDecoder) {
  // Byte sequences as the Unicode standard gives them, at each length.
  const struct {
    char32_t u;
    const char* utf8;
  } known[] = {{U'A', "A"}, {U'Ж', "\xD0\x96"}, {U'╡', "\xE2\x95\xA1"}, {U'\U0001F600', "\xF0\x9F\x98\x80"}};
  for (const auto& k : known) {
    std::string out;
    cp866::AppendUtf8(out, k.u);
    EXPECT_EQ(out, k.utf8);
  }
  for (char32_t u = 0; u <= 0x10FFFF; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    std::string s;
    cp866::AppendUtf8(s, u);
    std::size_t i = 0;
    char32_t back = 0;
    ASSERT_TRUE(cp866::DecodeUtf8Strict(s, i, back)) << std::hex << static_cast<unsigned>(u);
    ASSERT_EQ(static_cast<unsigned>(back), static_cast<unsigned>(u));
    ASSERT_EQ(i, s.size());
  }
  // The lenient decoder is the strict one with U+FFFD for what it refuses:
  // an overlong form, a surrogate, a stray continuation byte, one cut short.
  for (const std::string bad : {"\xC1\x81", "\xED\xA0\x80", "\x80", "\xE2\x95"}) {
    std::size_t i = 0;
    EXPECT_EQ(static_cast<unsigned>(cp866::DecodeUtf8(bad, i)), 0xFFFDu);
    EXPECT_EQ(i, 1u);
  }
}

TEST(Cp866, TwoByteSequencesComeStraightToTheirBytes) {
  // From the glyphs' own UTF-8: each byte of 0x80-0xFF whose glyph is two
  // bytes of UTF-8 comes back from them (the lines, U+2500.., are three).
  int two_byte = 0;
  for (int b = 0x80; b <= 0xFF; ++b) {
    std::string s;
    cp866::AppendUtf8(s, cp866::ToUnicode(static_cast<std::uint8_t>(b)));
    if (s.size() != 2) continue;
    ++two_byte;
    EXPECT_EQ(cp866::FromTwoBytes(static_cast<unsigned char>(s[0]), static_cast<unsigned char>(s[1])), b) << b;
  }
  // А..я, then Ё ё Є є Ї ї Ў ў, and °, ·, ¤ and the no-break space.
  EXPECT_EQ(two_byte, 64 + 8 + 4);
  // A two-byte code point the code page lacks has no byte: é, ß, Ω.
  for (const char* none : {"\xC3\xA9", "\xC3\x9F", "\xCE\xA9"})
    EXPECT_EQ(cp866::FromTwoBytes(static_cast<unsigned char>(none[0]), static_cast<unsigned char>(none[1])), -1);
}

TEST(Cp866, Utf8IsCutAtACharactersEnd) {
  // "Жук" is Ж (D0 96), у (D1 83), к (D0 BA); "€" is three bytes, "😀" four.
  const struct {
    std::string_view text;
    std::size_t bytes;
    std::string_view cut;
  } cases[] = {{"Жук", 6, "Жук"}, {"Жук", 5, "Жу"}, {"Жук", 4, "Жу"}, {"Жук", 3, "Ж"},
               {"a€", 3, "a"},    {"a€", 4, "a€"},  {"😀x", 3, ""},    {"abc", 2, "ab"}};
  for (const auto& c : cases) EXPECT_EQ(cp866::CutAtCharacter(c.text, c.bytes), c.cut) << c.text << " " << c.bytes;
  EXPECT_EQ(cp866::Characters("Жук €😀"), 6u);
}

TEST(Cp866, LiteralsAreEncodedAtCompileTime) {
  static_assert(cp866::kEncoded<"Файл">.size() == 5);
  EXPECT_STREQ("Файл"_cp, "\x94\xa0\xa9\xab");
  EXPECT_EQ(cp866::ToUtf8("Ёлкин, 007"_cp), "Ёлкин, 007");
  EXPECT_EQ(cp866::FromUtf8("Жж€x"), "\x86\xa6x");  // the euro sign is not in CP866: dropped
}

// --- the card list ----------------------------------------------------------

namespace {
void ExpectLinked(const CardList& l) {
  int k = 0;
  const persone* last = nullptr;
  for (const persone* p = l.beg.get(); p; p = p->next.get()) {
    EXPECT_EQ(p->id, ++k);
    EXPECT_EQ(p->prev, last);
    last = p;
  }
  EXPECT_EQ(k, l.count);
  EXPECT_EQ(l.end, last);
  EXPECT_EQ(l.count == 0, l.beg == nullptr && l.end == nullptr);
}
}  // namespace

TEST(CardList, AppendNumbersAndLinksBothWays) {
  CardList l;
  AddRecord(l, "А", "", 0, 0, 0, "");
  EXPECT_EQ(l.beg.get(), l.end);
  EXPECT_EQ(l.beg->id, 1);
  EXPECT_EQ(l.beg->prev, nullptr);
  EXPECT_EQ(l.beg->next, nullptr);
  AddRecord(l, "Б", "", 0, 0, 0, "");
  AddRecord(l, "В", "", 0, 0, 0, "");
  ExpectLinked(l);
  EXPECT_EQ(Names(l), (std::vector<std::string>{"А", "Б", "В"}));
}

TEST(CardList, DelDataFreesAll) {
  CardList l;
  l.DelData();
  EXPECT_EQ(l.count, 0);
  FillList(l, 5);
  l.DelData();
  ExpectLinked(l);
  EXPECT_EQ(l.count, 0);
}

TEST(CardList, DelDataOnTheLargestListIsIterative) {
  CardList l;
  FillList(l, kMaxRecords);
  EXPECT_TRUE(l.Full());
  l.DelData();
  EXPECT_EQ(l.count, 0);
}

TEST(CardList, RemoveUnlinksAndRenumbers) {
  for (const int id : {1, 2, 3}) {
    SCOPED_TRACE(id);
    CardList l;
    FillList(l, 3);
    std::vector<std::string> expected = Names(l);
    EXPECT_TRUE(l.Remove(id));
    expected.erase(expected.begin() + (id - 1));
    ExpectLinked(l);
    EXPECT_EQ(Names(l), expected);
    EXPECT_FALSE(l.Remove(3));  // ids now run to 2
  }
  CardList one;
  FillList(one, 1);
  EXPECT_FALSE(one.Remove(0));
  EXPECT_TRUE(one.Remove(1));
  EXPECT_EQ(one.beg, nullptr);
  EXPECT_EQ(one.end, nullptr);
  AddRecord(one, "Новый", "", 0, 0, 0, "");  // an append after the last record went
  ExpectLinked(one);
  EXPECT_EQ(one.beg->id, 1);
}

// --- dates --------------------------------------------------------------

namespace {
// Feeds typed lines until the read is over; the lines it did not need stay.
struct ScanResult {
  int converted;
  Date date;
  std::size_t lines_used;
};
ScanResult Scan(const std::vector<std::string>& lines) {
  DateScan s;
  std::size_t used = 0;
  for (const auto& line : lines) {
    ++used;
    if (s.Feed(line)) break;
  }
  return {s.converted(), s.date(), used};
}
}  // namespace

TEST(DateScan, FormattedInputRules) {
  const struct {
    std::vector<std::string> lines;
    int converted;
    Date date;
    std::size_t lines_used;
  } cases[] = {
      {{"1.2.2003"}, 3, {1, 2, 2003}, 1},
      {{"01.02.2003"}, 3, {1, 2, 2003}, 1},
      {{"1.2.2003 abc"}, 3, {1, 2, 2003}, 1},
      {{"31.02.1999"}, 3, {31, 2, 1999}, 1},
      {{"0.0.0"}, 3, {0, 0, 0}, 1},
      {{"-5.+3.-1999"}, 3, {-5, 3, -1999}, 1},
      {{"  7.8.9"}, 3, {7, 8, 9}, 1},
      {{"1.2"}, 2, {1, 2, 0}, 1},
      {{"1/2/2003"}, 1, {1, 0, 0}, 1},
      {{"abc"}, 0, {}, 1},
      {{"1 .2.3"}, 1, {1, 0, 0}, 1},  // a point must follow its number at once
      {{"", "", "1.2.3"}, 3, {1, 2, 3}, 3},  // Enter on an empty field reads on
      {{"1.", "2.", "3"}, 3, {1, 2, 3}, 3},  // and so does Enter after a point
      {{"1. 2.  3"}, 3, {1, 2, 3}, 1},
      {{"40000.1.1"}, 0, {}, 1},  // out of the 16-bit range: not converted
      {{"1.2.32768"}, 2, {1, 2, 0}, 1},
      {{"32767.-32768.5"}, 3, {32767, -32768, 5}, 1},
      {{"-.1.1"}, 0, {}, 1},
      // Numbers far past any range, one that would wrap round to 5: not converted.
      {{"18446744073709551621.1.1"}, 0, {}, 1},
      {{"1.2.-99999999999999999999999999999999"}, 2, {1, 2, 0}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.back());
    const ScanResult r = Scan(c.lines);
    EXPECT_EQ(r.converted, c.converted);
    EXPECT_EQ(r.lines_used, c.lines_used);
    for (int k = 0; k < r.converted; ++k) {
      const std::int16_t got[] = {r.date.dd, r.date.mm, r.date.yy};
      const std::int16_t want[] = {c.date.dd, c.date.mm, c.date.yy};
      EXPECT_EQ(got[k], want[k]) << "number " << k;
    }
  }
}

TEST(DateFormat, ShortestFormWithSigns) {
  char buf[24];
  const struct {
    int dd, mm, yy;
    const char* text;
  } cases[] = {{5, 3, 98, "5.3.98"}, {0, 0, 0, "0.0.0"}, {-32768, -32768, -32768, "-32768.-32768.-32768"},
               {12, 10, 1999, "12.10.1999"}};
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDate(buf, static_cast<std::int16_t>(c.dd), static_cast<std::int16_t>(c.mm),
                         static_cast<std::int16_t>(c.yy)),
              static_cast<int>(std::strlen(c.text)));
    EXPECT_STREQ(buf, c.text);
  }
}

// --- search ---------------------------------------------------------------

TEST(Search, PrefixMatchIsByteForByteAndTakesTheFirst) {
  const struct {
    std::vector<std::string> names;
    const char* typed;
    int found;  // id, 0 for none
  } cases[] = {
      {{"Петров", "Иванова", "Иванов"}, "Иванов", 2},
      {{"Петров", "Иванов", "Иванова"}, "Иванов", 2},
      {{"Иванова", "Иванов"}, "Иванова", 1},
      {{"Иванов", "Петров"}, "иванов", 0},
      {{"Иванов", "Петров"}, "", 1},
      {{"Иван", "Пётр"}, "Иванов", 0},  // a field shorter than the text never matches
      {{"Иван", "Пётр"}, "Пётр Ильич Чайковский", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    CardList l;
    for (const auto& n : c.names) AddRecord(l, n, "", 0, 0, 0, "");
    const persone* p = FindPrefix(l, Field::kName, cp866::FromUtf8(c.typed).c_str());
    EXPECT_EQ(p ? p->id : 0, c.found);
    EXPECT_EQ(l.cur, p ? p : l.end);
  }
}

TEST(Search, DateAndOtherFields) {
  CardList l;
  AddRecord(l, "А", "инженер", 5, 3, 1999, "Москва");
  AddRecord(l, "Б", "бухгалтер", 1, 2, 2003, "Тверь, ул. Ленина");
  EXPECT_EQ(FindDate(l, {1, 2, 2003})->id, 2);
  EXPECT_EQ(FindDate(l, {1, 2, 2004}), nullptr);
  EXPECT_EQ(FindPrefix(l, Field::kDolgn, "бух"_cp)->id, 2);
  EXPECT_EQ(FindPrefix(l, Field::kAdres, "Моск"_cp)->id, 1);
}

// A card file's date past the range is clamped to it, however many digits.
TEST(DateLine, NumbersPastTheRangeAreClampedWhateverTheirLength) {
  const struct {
    const char* line;
    Date date;
  } cases[] = {{"18446744073709551621.1.1", {32767, 1, 1}},
               {"1.-18446744073709551621.1", {1, -32768, 1}},
               {"1.2.99999999999999999999999999999999999999", {1, 2, 32767}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const DateLine d = ReadDateLine(c.line);
    EXPECT_TRUE(d.clamped);
    EXPECT_FALSE(d.exact);
    EXPECT_EQ(d.date.dd, c.date.dd);
    EXPECT_EQ(d.date.mm, c.date.mm);
    EXPECT_EQ(d.date.yy, c.date.yy);
  }
}
