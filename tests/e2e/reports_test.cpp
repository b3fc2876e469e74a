// Reports and vCard as people use them: printed pages, a page a browser
// prints, service anniversaries, and cards that address books read.
#include <gtest/gtest.h>

#include <string>

#include "files.hpp"
#include "helpers.hpp"
#include "scratch_dir.hpp"
#include "shell.hpp"

namespace {

using e2e::kFixture;

const std::string kBin = STAFFCARDS_BIN;

std::string Cards(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += "N" + std::to_string(i) + "\r\nP\r\n1.2.2003\r\nA\r\n";
  return out;
}

std::vector<std::string> Split(const std::string& text, char at) {
  std::vector<std::string> out(1);
  for (const char c : text) {
    if (c == at) out.emplace_back();
    else out.back() += c;
  }
  return out;
}

// Lines of a page, its last line end not counted as one more.
std::size_t LinesOf(const std::string& page) {
  return static_cast<std::size_t>(std::count(page.begin(), page.end(), '\n'));
}

}  // namespace

// A page holds 66 lines: a title, the column headings and their rule, then
// the cards, the count last. 61 short cards and the count fill one page
// exactly; one card more begins a second, after a form feed.
TEST(Reports, PagesBreakAtTheirLength) {
  Shell sh(E2E_PREFIX "reports-");
  sh.Write("61.txt", Cards(61));
  sh.Write("62.txt", Cards(62));
  ASSERT_EQ(sh.Run(kBin + " report 61.txt > 61.out"), 0);
  ASSERT_EQ(sh.Run(kBin + " report 62.txt > 62.out"), 0);
  const std::vector<std::string> one = Split(sh.Read("61.out"), '\f'), two = Split(sh.Read("62.out"), '\f');
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(LinesOf(one[0]), 66u);
  EXPECT_NE(one[0].find("стр. 1 из 1\n"), std::string::npos);
  EXPECT_NE(one[0].find("\nВсего сотрудников: 61\n"), std::string::npos);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(LinesOf(two[0]), 65u);  // 62 cards, no room left for the count's two lines
  EXPECT_NE(two[0].find("стр. 1 из 2\n"), std::string::npos);
  EXPECT_NE(two[1].find("стр. 2 из 2\n"), std::string::npos);
  // Every page begins with the title and the headings.
  for (const std::string& page : two) {
    const std::vector<std::string> lines = Split(page, '\n');
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("62.txt  ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "ФИО  Должность  Дата поступления  Адрес");
    EXPECT_EQ(lines[2], std::string(39, '-'));
  }
  EXPECT_NE(two[0].find("\nN62  P"), std::string::npos);
  EXPECT_EQ(LinesOf(two[1]), 5u);  // the count and its blank line, after the page's head
  EXPECT_NE(two[1].find("\nВсего сотрудников: 62\n"), std::string::npos);
  // --page-lines sets the length.
  ASSERT_EQ(sh.Run(kBin + " report 61.txt --page-lines 20 > 20.out"), 0);
  const std::vector<std::string> short_pages = Split(sh.Read("20.out"), '\f');
  EXPECT_EQ(short_pages.size(), 4u);  // 17 cards a page: 17, 17, 17, 10 and the count
  for (std::size_t p = 0; p + 1 < short_pages.size(); ++p) EXPECT_EQ(LinesOf(short_pages[p]), 20u) << p;
}

// Long values wrap inside their column and the lines keep to 80 columns;
// nothing is cut. CP866 for old printers.
TEST(Reports, LongValuesWrapAndCp866) {
  Shell sh(E2E_PREFIX "reports-");
  sh.Write("s.txt", ReadFile(kFixture));
  ASSERT_EQ(sh.Run(kBin + " report s.txt --sort name > r.txt"), 0);
  const std::string report = sh.Read("r.txt");
  for (const std::string& page : Split(report, '\f'))
    for (const std::string& line : Split(page, '\n')) EXPECT_LE(cp866::Characters(line), 80u) << line;
  // Each word of every address is printed, in its order: the lines of the
  // address column, joined, give the address back.
  std::string words;
  for (const std::string& page : Split(report, '\f'))
    for (const std::string& line : Split(page, '\n')) words += line + " ";
  for (std::size_t at = 0, line = 0; at < ReadFile(kFixture).size(); ++line) {
    const std::string bytes = ReadFile(kFixture);
    const std::size_t end = bytes.find("\r\n", at);
    if (line % 4 == 3) {
      for (const std::string& w : Split(cp866::ToUtf8(bytes.substr(at, end - at)), ' '))
        EXPECT_NE(words.find(w), std::string::npos) << w;
    }
    at = end + 2;
  }
  ASSERT_EQ(sh.Run(kBin + " report s.txt --sort name --encoding cp866 > r866.txt"), 0);
  EXPECT_EQ(sh.Read("r866.txt"), cp866::FromUtf8(report));
  EXPECT_NE(sh.Read("r866.txt").find(cp866::FromUtf8("стр. 1 из ")), std::string::npos);
}

// One page of HTML, values escaped, and printed by a real browser: several
// A4 pages, each with the column headings.
TEST(Reports, HtmlEscapesAndPrintsWithHeadingsOnEveryPage) {
  Shell sh(E2E_PREFIX "reports-");
  sh.Write("x.txt", "<b>\"Tom\" & Co</b>\r\nP\r\n1.2.2003\r\n<script>\r\n");
  ASSERT_EQ(sh.Run(kBin + " report x.txt --format html --output x.html"), 0);
  const std::string html = sh.Read("x.html");
  EXPECT_NE(html.find("<td>&lt;b&gt;&quot;Tom&quot; &amp; Co&lt;/b&gt;</td>"), std::string::npos);
  EXPECT_NE(html.find("<td>&lt;script&gt;</td>"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("src="), std::string::npos);
  EXPECT_NE(html.find("<thead>"), std::string::npos);
  EXPECT_NE(html.find("@page { size: A4;"), std::string::npos);

  std::string many;
  const std::string fixture = ReadFile(kFixture);
  for (int i = 0; i < 4; ++i) many += fixture;  // 240 cards
  sh.Write("s.txt", many);
  ASSERT_EQ(sh.Run(kBin + " report s.txt --format html --output s.html"), 0);
  if (sh.Run("command -v chromium > /dev/null && command -v pdftotext > /dev/null") != 0)
    GTEST_SKIP() << "chromium or pdftotext (poppler-utils) is not installed";
  ASSERT_EQ(sh.Run("timeout 120 chromium --headless --no-sandbox --disable-gpu --user-data-dir=" + Quote(sh.dir + "/chrome") +
                   " --no-pdf-header-footer --print-to-pdf=s.pdf file://" + sh.dir + "/s.html > /dev/null 2>&1"),
            0);
  ASSERT_EQ(sh.Run("pdfinfo s.pdf | sed -n 's/^Pages: *//p' > pages.txt"), 0);
  const int pages = std::stoi(sh.Read("pages.txt"));
  EXPECT_GE(pages, 3);
  for (int p = 1; p <= pages; ++p) {
    ASSERT_EQ(sh.Run("pdftotext -f " + std::to_string(p) + " -l " + std::to_string(p) + " s.pdf page.txt"), 0);
    const std::string text = sh.Read("page.txt");
    EXPECT_NE(text.find("ФИО"), std::string::npos) << "page " << p;
    EXPECT_NE(text.find("Адрес"), std::string::npos) << "page " << p;
  }
  ASSERT_EQ(sh.Run("pdftotext -f 1 -l 1 s.pdf page.txt"), 0);
  EXPECT_NE(sh.Read("page.txt").find("Всего сотрудников: 240"), std::string::npos);
}

TEST(Reports, AnniversariesOfAMonth) {
  Shell sh(E2E_PREFIX "reports-");
  sh.Write("s.txt", cp866::FromUtf8("Январь\r\nP\r\n31.1.2000\r\nA\r\n"
                                    "Второе\r\nP\r\n2.2.2015\r\nA\r\n"
                                    "Первое\r\nP\r\n1.2.2000\r\nA\r\n"
                                    "Високос\r\nP\r\n29.2.2000\r\nA\r\n"
                                    "Шесть\r\nP\r\n3.2.2019\r\nA\r\n"
                                    "Новый\r\nP\r\n1.2.2025\r\nA\r\n"
                                    "Март\r\nP\r\n1.3.2005\r\nA\r\n"
                                    "Нет дня\r\nP\r\n30.2.2000\r\nA\r\n"
                                    "Две цифры\r\nP\r\n1.2.95\r\nA\r\n"));
  ASSERT_EQ(sh.Run(kBin + " report s.txt --anniversaries --month 2 --year 2025 > a.txt 2> err.txt"), 0);
  EXPECT_EQ(sh.Read("err.txt"),
            "staffcards: 2 cards were left out: a date that is no day of the calendar, or a two-digit year\n");
  // By day: 25 years on the 1st and the 29th (a leap day, in a year without
  // one still February's), 10 on the 2nd; not 6 years, not this year's hire,
  // not January's or March's.
  const std::vector<std::string> lines = Split(sh.Read("a.txt"), '\n');
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[1], "Юбилеи стажа: 2.2025");
  EXPECT_EQ(lines[2], "ФИО      Должность  Дата поступления  Лет  Адрес");
  EXPECT_EQ(lines[4], "Первое   P          1.2.2000          25   A");
  EXPECT_EQ(lines[5], "Второе   P          2.2.2015          10   A");
  EXPECT_EQ(lines[6], "Високос  P          29.2.2000         25   A");
  EXPECT_EQ(lines[7], "");
  EXPECT_EQ(lines[8], "Всего сотрудников: 3");
  ASSERT_EQ(sh.Run(kBin + " report s.txt --anniversaries --month 3 --year 2025 --format html > a.html 2>/dev/null"), 0);
  EXPECT_NE(sh.Read("a.html").find("<td>Март</td><td>P</td><td>1.3.2005</td><td>20</td>"), std::string::npos);
}

// vCard 4.0 read by a real parser, field by field, and taken in by an
// address book.
TEST(Reports, VcardThroughRealReaders) {
  Shell sh(E2E_PREFIX "reports-");
  std::string cards = ReadFile(kFixture);
  cards += cp866::FromUtf8("Иванов И.И.\r\nинж., ведущий\r\n1.2.2003\r\nМосква; ул. Ленина\\1, кв. 5\r\n"
                           "Щербаков-Щукин Щ.Щ.\r\nконструктор\r\n5.6.2010\r\nЩёлково, Щорса, д. 12, кв. 45\r\n");
  sh.Write("s.txt", cards);
  ASSERT_EQ(sh.Run(kBin + " export s.txt --output staff.vcf"), 0);
  const std::string vcf = sh.Read("staff.vcf");
  EXPECT_EQ(vcf.rfind("BEGIN:VCARD\r\nVERSION:4.0\r\n", 0), 0u);
  // Lines end in CR LF, none longer than 75 octets, each whole UTF-8.
  for (const std::string& line : Split(vcf, '\n')) {
    if (line.empty()) continue;
    EXPECT_EQ(line.back(), '\r');
    EXPECT_LE(line.size() - 1, 75u) << line;
    EXPECT_FALSE(cp866::IsContinuation(static_cast<unsigned char>(line.front()))) << line;
    EXPECT_FALSE(static_cast<unsigned char>(line[line.size() - 2]) >= 0xC0) << line;
  }
  std::string unfolded = vcf;  // the content lines whole again
  for (std::size_t at; (at = unfolded.find("\r\n ")) != std::string::npos;) unfolded.erase(at, 3);
  EXPECT_NE(unfolded.find("TITLE:инж.\\, ведущий\r\n"), std::string::npos);
  EXPECT_NE(unfolded.find("ADR;LABEL=\"Москва; ул. Ленина\\1, кв. 5\":;;Москва\\; ул. Ленина\\\\1\\,"), std::string::npos);
  EXPECT_NE(vcf.find("N:Иванов;И.И.;;;\r\n"), std::string::npos);
  if (sh.Run("/usr/bin/python3 -c 'import vobject' 2> /dev/null") != 0)
    GTEST_SKIP() << "python3-vobject is not installed";
  // Every card's fields as the card file holds them, read back by vobject.
  sh.Write("read.py",
           "import sys, vobject\n"
           "cards = open('s.txt', 'rb').read().decode('cp866').replace('\\r', '').split('\\n')[:-1]\n"
           "want = [cards[i:i + 4] for i in range(0, len(cards), 4)]\n"
           "got = []\n"
           "for v in vobject.readComponents(open('staff.vcf', encoding='utf-8', newline='').read()):\n"
           "    n = v.n.value\n"
           "    name = ' '.join(x for x in [n.family, n.given, n.additional] if x)\n"
           "    assert name == v.fn.value, (name, v.fn.value)\n"
           "    post = v.title.value if hasattr(v, 'title') else ''\n"
           "    address = v.adr.value.street if hasattr(v, 'adr') else ''\n"
           "    if hasattr(v, 'adr'): assert v.adr.params['LABEL'] == [address], v.adr.params\n"
           "    hired = v.contents['x-staffcards-hired'][0].value\n"
           "    assert v.note.value == 'Дата поступления: ' + hired\n"
           "    got.append([v.fn.value, post, hired, address])\n"
           "sys.exit(0 if got == want else print(got[-2:], want[-2:]) or 1)\n");
  EXPECT_EQ(sh.Run("/usr/bin/python3 read.py"), 0);
  if (sh.Run("command -v abook > /dev/null") != 0) GTEST_SKIP() << "abook is not installed";
  ASSERT_EQ(sh.Run("abook --convert --informat vcard --infile staff.vcf --outformat abook --outfile book > /dev/null 2>&1"), 0);
  const std::string book = sh.Read("book");
  EXPECT_NE(book.find("name=Щербаков-Щукин Щ.Щ."), std::string::npos);
  EXPECT_NE(book.find("notes=Дата поступления: 5.6.2010"), std::string::npos);
  // abook's reader takes no folded line further than its first part, nor
  // undoes escapes: the start of an address is what it keeps.
  EXPECT_NE(book.find("address=Щёлково"), std::string::npos);
  EXPECT_EQ(std::count(book.begin(), book.end(), '['), 63);  // the format's header, then 62 cards
}
