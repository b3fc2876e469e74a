/*
 * Checks that a card list survives the trip to its byte form and back, and what loading makes of
 * damaged or oversized input. EncodeCards produces the bytes, and LoadCards fills a CardList from
 * a CardReader set over a memory buffer or a descriptor. Most tests compare records through Load,
 * which turns each field back into UTF-8; the others compare encoded bytes or look at the list
 * itself.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "core/cardformat.hpp"
#include "core/cp866.hpp"
#include "harness.hpp"

namespace {

// The fields are copied out as strings, so they outlive the list, which is local to Load, and
// compare with == against plain tables.
struct Loaded {
  std::vector<std::vector<std::string>> records;  // name, post, date, address as UTF-8
  bool adjusted;
};

Loaded Load(const std::string& bytes) {
  CardList l;
  CardReader r(bytes.data(), bytes.size());
  const LoadResult res = LoadCards(r, l);
  Loaded out{{}, res.adjusted};
  for (const persone* p = l.beg.get(); p; p = p->next.get())
    out.records.push_back({cp866::ToUtf8(p->name), cp866::ToUtf8(p->dolgn),
                           std::to_string(p->dd) + "." + std::to_string(p->mm) + "." + std::to_string(p->yy),
                           cp866::ToUtf8(p->adres)});
  return out;
}

using Rec = std::vector<std::string>;

}  // namespace

TEST(CardFile, WritesFourLinesEachEndedByCrLf) {
  CardList l;
  AddRecord(l, "Иванов И.И.", "инженер", 5, 3, 98, "Москва");
  // A blank record still takes four lines, with its zero date written as 0.0.0, so a reader that
  // counts lines stays in step.
  AddRecord(l, "", "", 0, 0, 0, "");
  EXPECT_EQ(EncodeCards(l), cp866::FromUtf8("Иванов И.И.\r\nинженер\r\n5.3.98\r\nМосква\r\n") + "\r\n\r\n0.0.0\r\n\r\n");
}

TEST(CardFile, RoundTripKeepsEveryFieldAndTheOrder) {
  CardList l;
  // Values at the full width: the table below shows a longer name cut to 29 characters and a
  // longer post to 14, so these must come back whole with adjusted false. The address is 3 spaces
  // and 26 letters, 29 in all, and its leading spaces must survive.
  const std::string name29(29, 'N'), addr29 = "   " + std::string(26, 'A'), post14 = "Главный бухгал";
  AddRecord(l, name29, post14, -1, -32768, 32767, addr29);
  AddRecord(l, "Пётр", "", 12345, 10000, -9999, "");
  AddRecord(l, "Ёлкин", "a", 1, 1, 1, "  с пробелами впереди");
  const std::string bytes = EncodeCards(l);
  std::size_t lines = 0;
  // The bound is i + 1 < size() because size() - 1 would wrap round on an empty string. Three
  // records of four lines give the 12.
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) lines += bytes[i] == '\r' && bytes[i + 1] == '\n';
  EXPECT_EQ(lines, 12u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  const Loaded back = Load(bytes);
  EXPECT_FALSE(back.adjusted);
  EXPECT_EQ(back.records, (std::vector<Rec>{{name29, post14, "-1.-32768.32767", addr29},
                                            {"Пётр", "", "12345.10000.-9999", ""},
                                            {"Ёлкин", "a", "1.1.1", "  с пробелами впереди"}}));
  // Encoding the reloaded list must give the same bytes, so a load followed by a save changes
  // nothing.
  CardList again;
  CardReader r(bytes.data(), bytes.size());
  LoadCards(r, again);
  EXPECT_EQ(EncodeCards(again), bytes);
}

// Files in the format read as they are; damaged ones load record by
// record, four lines each, and say that something was adjusted.
TEST(CardFile, ReadsEveryRecordFourLinesAtATime) {
  const std::string long_name(40, 'x');
  const struct {
    const char* what;
    // Written as UTF-8 and converted before loading. Byte 26 is spelled "\x1a" "D" in two literals
    // because D is a hex digit and would join the escape. The case with a zero byte passes its
    // length, 14, since a plain literal would stop at the zero.
    std::string bytes;
    bool adjusted;
    std::vector<Rec> records;
  } cases[] = {
      {"empty file", "", false, {}},
      {"bare LF", "A\nB\n1.2.3\nC\nD\nE\n4.5.6\nF\n", false, {{"A", "B", "1.2.3", "C"}, {"D", "E", "4.5.6", "F"}}},
      {"CR LF", "A\r\nB\r\n1.2.3\r\nC\r\n", false, {{"A", "B", "1.2.3", "C"}}},
      {"last line without its end", "A\r\nB\r\n1.2.3\r\nул. Мира, 5", false, {{"A", "B", "1.2.3", "ул. Мира, 5"}}},
      {"byte 26 ends the file", "A\r\nB\r\n1.2.3\r\nC\r\n\x1a" "D\r\n", false, {{"A", "B", "1.2.3", "C"}}},
      {"byte 26 in the middle of a line", "A\r\nB\r\n1.2.3\r\nCC\x1a" "D\r\nE\r\nF\r\n1.1.1\r\nG\r\n", false,
       {{"A", "B", "1.2.3", "CC"}}},
      {"empty lines", "\r\n\r\n0.0.0\r\n\r\n", false, {{"", "", "0.0.0", ""}}},
      {"long name and post", long_name + "\nПочётный председатель\n1.2.3\nA\nB\nC\n4.5.6\nD\n", true,
       {{std::string(29, 'x'), "Почётный предс", "1.2.3", "A"}, {"B", "C", "4.5.6", "D"}}},
      {"date that is not a date", "A\nB\nвчера\nC\nD\nE\n4.5.6\nF\n", true,
       {{"A", "B", "0.0.0", "C"}, {"D", "E", "4.5.6", "F"}}},
      {"date with two numbers", "A\nB\n7.8\nC\n", true, {{"A", "B", "7.8.0", "C"}}},
      {"date with more after it", "A\nB\n7.8.9.10\nC\n", true, {{"A", "B", "7.8.9", "C"}}},
      {"numbers out of range", "A\nB\n99999.-40000.5\nC\n", true, {{"A", "B", "32767.-32768.5", "C"}}},
      {"day below the range", "A\nB\n-40000.1.1\nC\n", true, {{"A", "B", "-32768.1.1", "C"}}},
      {"month far below the range", "A\nB\n1.-65536.3\nC\n", true, {{"A", "B", "1.-32768.3", "C"}}},
      {"lowest numbers", "A\nB\n-32768.-32768.-32768\nC\n", false, {{"A", "B", "-32768.-32768.-32768", "C"}}},
      {"day just above the range", "A\nB\n32768.1.1\nC\n", true, {{"A", "B", "32767.1.1", "C"}}},
      {"a number of 20 digits", "A\nB\n1.2.99999999999999999999\nC\n", true, {{"A", "B", "1.2.32767", "C"}}},
      {"a negative number of 20 digits", "A\nB\n-99999999999999999999.2.3\nC\n", true, {{"A", "B", "-32768.2.3", "C"}}},
      {"zero byte ends its field", std::string("A\0B\nC\n1.1.1\nD\n", 14), true, {{"A", "C", "1.1.1", "D"}}},
      {"record cut short", "A\nB\n1.2.3\nC\nD\nE\n", true, {{"A", "B", "1.2.3", "C"}, {"D", "E", "0.0.0", ""}}},
      {"trailing empty line", "A\nB\n1.2.3\nC\n\n", true, {{"A", "B", "1.2.3", "C"}, {"", "", "0.0.0", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Loaded got = Load(cp866::FromUtf8(c.bytes));
    EXPECT_EQ(got.adjusted, c.adjusted);
    EXPECT_EQ(got.records, c.records);
  }
}

TEST(CardFile, AFileOfMoreThanTheLimitLoadsItsFirstRecords) {
  std::string bytes;
  // Names count from N0, so the last record kept is kMaxRecords - 1 and the two beyond it are
  // dropped, which sets adjusted.
  for (int i = 0; i < kMaxRecords + 2; ++i) bytes += "N" + std::to_string(i) + "\r\nP\r\n1.1.1\r\nA\r\n";
  CardList l;
  CardReader r(bytes.data(), bytes.size());
  EXPECT_TRUE(LoadCards(r, l).adjusted);
  EXPECT_EQ(l.count, kMaxRecords);
  EXPECT_STREQ(l.end->name, ("N" + std::to_string(kMaxRecords - 1)).c_str());

  // A file of exactly the limit loses nothing, so adjusted must stay false.
  std::string exact;
  for (int i = 0; i < kMaxRecords; ++i) exact += "N\r\nP\r\n1.1.1\r\nA\r\n";
  CardList m;
  CardReader r2(exact.data(), exact.size());
  EXPECT_FALSE(LoadCards(r2, m).adjusted);
  EXPECT_EQ(m.count, kMaxRecords);
}

// Through a descriptor, lines fall across the joins of its read blocks: each
// reads as in memory, its CR LF dropped whole.
TEST(CardFile, ReadsAcrossBlocksFromADescriptor) {
  // More than three blocks of 65536 bytes, so even the largest block size meets several joins.
  // Growing numbers and 0 to 19 x's vary the record length, which moves the joins to different
  // places in a line.
  std::string bytes;
  for (int i = 0; bytes.size() < 3 * 65536; ++i)
    bytes += "Name " + std::to_string(i) + "\r\npost\r\n" + std::to_string(i % 28 + 1) + ".2.2003\r\nул. " +
             std::string(static_cast<std::size_t>(i % 20), 'x') + "\r\n";
  // With a block of 1, every CR arrives in a different read from its LF.
  for (std::size_t block : {std::size_t{65536}, std::size_t{1}, std::size_t{3}, std::size_t{4093}}) {
    SCOPED_TRACE(block);
    // An anonymous file in memory gives a real descriptor and leaves nothing on disk. Writing
    // moves its offset to the end, so it is rewound before the reader starts; otherwise the load
    // would find no data.
    const int fd = ::memfd_create("cards", 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::lseek(fd, 0, SEEK_SET);
    CardList l;
    CardReader r(fd, block);
    const LoadResult res = LoadCards(r, l);
    ::close(fd);
    EXPECT_FALSE(res.adjusted);
    EXPECT_FALSE(res.failed);
    // The addresses went in as raw UTF-8, so the check is on bytes, not on decoded text.
    EXPECT_EQ(EncodeCards(l), bytes);
  }
}
