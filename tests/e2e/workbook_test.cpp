// The import as a command, with workbooks too big or too strange to keep in
// the tree: they are made here, streamed into the archive as they are
// generated, and the program's peak memory is read from the kernel.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "peak.hpp"
#include "helpers.hpp"

namespace e2e {
namespace {

// A part whose text comes from `next`, a piece at a time, until it gives "".
struct Generated {
  std::function<std::string()> next;
  std::string pending;
  std::size_t at = 0;
};

zip_int64_t GeneratedSource(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto& g = *static_cast<Generated*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN: return 0;
    case ZIP_SOURCE_READ: {
      auto* out = static_cast<char*>(data);
      zip_uint64_t done = 0;
      while (done < len) {
        if (g.at == g.pending.size()) {
          g.pending = g.next();
          g.at = 0;
          if (g.pending.empty()) break;
        }
        const std::size_t n = std::min<std::size_t>(len - done, g.pending.size() - g.at);
        std::memcpy(out + done, g.pending.data() + g.at, n);
        g.at += n;
        done += n;
      }
      return static_cast<zip_int64_t>(done);
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return 2 * sizeof(int);
    case ZIP_SOURCE_FREE: return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: return -1;
  }
}

const char kNs[] = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                   "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// A workbook of one sheet, whose sheet data and shared strings come from
// the generators (each giving "" at its end).
void MakeWorkbook(const std::string& path, std::function<std::string()> sheet, std::function<std::string()> strings) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  const std::string book = std::string("<workbook ") + kNs +
                           "><sheets><sheet name=\"a\" sheetId=\"1\" r:id=\"s\"/></sheets></workbook>";
  const std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"s\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>";
  zip_file_add(z, "xl/workbook.xml", zip_source_buffer(z, book.data(), book.size(), 0), 0);
  zip_file_add(z, "xl/_rels/workbook.xml.rels", zip_source_buffer(z, rels.data(), rels.size(), 0), 0);
  const auto wrap = [](std::string open, std::function<std::string()> body, std::string close) {
    return [open, body, close, stage = 0]() mutable -> std::string {
      if (stage == 0) return ++stage, open;
      if (stage == 1) {
        if (std::string s = body(); !s.empty()) return s;
        return ++stage, close;
      }
      return "";
    };
  };
  Generated sheet_gen, strings_gen;
  sheet_gen.next = wrap(std::string("<worksheet ") + kNs + "><sheetData>", sheet, "</sheetData></worksheet>");
  strings_gen.next = wrap(std::string("<sst ") + kNs + ">", strings, "</sst>");
  zip_file_add(z, "xl/worksheets/sheet1.xml", zip_source_function(z, GeneratedSource, &sheet_gen), 0);
  zip_file_add(z, "xl/sharedStrings.xml", zip_source_function(z, GeneratedSource, &strings_gen), 0);
  ASSERT_EQ(zip_close(z), 0) << zip_strerror(z);
}

// `count` pieces of `piece`, then "".
std::function<std::string()> Times(long count, std::string piece) {
  return [count, piece]() mutable -> std::string { return count-- > 0 ? piece : std::string(); };
}

const std::string kRow = "<row><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c><c t=\"s\"><v>2</v></c><c t=\"s\"><v>3</v></c></row>";
const std::string kStrings = "<si><t>Орлов</t></si><si><t>инженер</t></si><si><t>1.2.2003</t></si><si><t>Тула</t></si>";

struct Outcome {
  int status;
  long peak_kib;
  std::string said;
};
Outcome Import(const std::string& dir, const std::string& workbook) {
  const Peak run = RunMeasured("cd " + Quote(dir) + " && " + STAFFCARDS_BIN + " --import " + Quote(workbook) +
                               " --output out.txt 2> said.txt");
  return {run.status, run.peak_kib, ReadFile(dir + "/said.txt")};
}

// Whatever a workbook holds, the import stays within 64 MB.
TEST(Workbooks, HostileOnesStayWithinBoundedMemory) {
  ScratchDir scratch(E2E_PREFIX "dir-");
  const std::string dir = scratch.path();
  std::string nested;
  for (int i = 0; i < 1000; ++i) nested += "<x>";
  const struct {
    const char* what;
    std::function<std::string()> sheet, strings;
    int status;
    const char* says;
  } cases[] = {
      {"150,000 unused shared strings of 1000 letters", Times(1, kRow),
       [first = true, n = 150000L]() mutable -> std::string {
         if (first) return first = false, kStrings;
         return n-- > 0 ? "<si><t>" + std::string(1000, 'z') + "</t></si>" : std::string();
       },
       0, ""},
      {"a million nested elements", Times(1000, nested), Times(1, kStrings), 1, "nested deeper"},
      {"300,000 rows", Times(300000, kRow), Times(1, kStrings), 1, "more than 32767 rows"},
      {"300 MB of blank cells", Times(300 * 1024, "<row>" + std::string(1000, ' ') + "<c/></row>"), Times(1, kStrings), 1,
       "more than 256 MB"},
      // Each a problem, far more than are said: the first 100, and a count.
      {"300,000 cells outside any row", Times(300000, "<c t=\"e\"><v>#N/A</v></c>"), Times(1, kStrings), 1,
       ": … and 299900 more\n"},
      {"300,000 rows of error cells", Times(300000, "<row><c t=\"e\"><v>#N/A</v></c></row>"), Times(1, kStrings), 1,
       ": … and 299900 more\n"},
      {"32767 rows with eight more numbers each", Times(32767, "<row>" + [] {
         std::string r = "<c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c><c t=\"s\"><v>2</v></c><c t=\"s\"><v>3</v></c>";
         for (int i = 0; i < 8; ++i) r += "<c><v>12345</v></c>";
         return r;
       }() + "</row>"),
       Times(1, kStrings), 1, ": … and 32667 more\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir + "/hostile.xlsx";
    MakeWorkbook(path, c.sheet, c.strings);
    const Outcome r = Import(dir, path);
    EXPECT_EQ(r.status, c.status) << r.said;
    EXPECT_NE(r.said.find(c.says), std::string::npos) << r.said;
    EXPECT_LT(r.peak_kib, 64 * 1024) << "KiB at the peak";
    EXPECT_LE(std::count(r.said.begin(), r.said.end(), '\n'), 100 + 2) << "lines said";
  }
}

// Archives whose directory is far larger than any workbook's, and one with
// two parts of one name, are refused before anything in them is read.
TEST(Workbooks, AnArchiveNoWorkbookCouldBeIsRefusedUnread) {
  ScratchDir scratch(E2E_PREFIX "dir-");
  const std::string dir = scratch.path(), bin = STAFFCARDS_BIN;
  ASSERT_EQ(std::system((bin + " --export " + Quote(kFixture) + " --output " + Quote(dir + "/staff.xlsx")).c_str()), 0);
  const struct {
    const char* what;
    std::string python;  // makes w.xlsx in the directory
    const char* says;
  } cases[] = {
      {"10001 parts", "import zipfile\nz = zipfile.ZipFile('w.xlsx', 'w')\nfor i in range(10001): z.writestr('e%d' % i, '')\n",
       "the archive has 10001 parts"},
      {"70000 parts, in ZIP64's records",
       "import zipfile\nz = zipfile.ZipFile('w.xlsx', 'w')\nfor i in range(70000): z.writestr('e%d' % i, '')\n",
       "the archive has 70000 parts"},
      {"names of 2 KB in a directory of 20 MB",
       "import zipfile\nz = zipfile.ZipFile('w.xlsx', 'w')\nfor i in range(9000): z.writestr('%05d' % i + 'n' * 2200, '')\n",
       "far more than any workbook"},
      {"two parts of one name",
       "import shutil, warnings, zipfile\nwarnings.simplefilter('ignore')\nshutil.copy('staff.xlsx', 'w.xlsx')\n"
       "z = zipfile.ZipFile('w.xlsx', 'a')\nz.writestr('xl/worksheets/sheet1.xml', z.read('xl/worksheets/sheet1.xml'))\n",
       "the workbook is damaged: two parts are named xl/worksheets/sheet1.xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(WriteFile(dir + "/make.py", c.python + "z.close()\n"));
    ASSERT_EQ(std::system(("cd " + Quote(dir) + " && python3 make.py").c_str()), 0);
    const Outcome r = Import(dir, dir + "/w.xlsx");
    EXPECT_EQ(r.status, 1) << r.said;
    EXPECT_NE(r.said.find(c.says), std::string::npos) << r.said;
    EXPECT_LT(r.peak_kib, 16 * 1024) << "KiB at the peak";
  }
}

// An empty input never empties a card file; a workbook is no card file's name.
TEST(Workbooks, NothingToImportWritesNothing) {
  ScratchDir scratch(E2E_PREFIX "dir-");
  const std::string dir = scratch.path(), bin = STAFFCARDS_BIN;
  const auto run = [&](const std::string& cmd) {
    return WEXITSTATUS(std::system(("cd " + Quote(dir) + " && " + cmd + " 2> said.txt").c_str()));
  };
  EXPECT_TRUE(WriteFile(dir + "/cards.txt", "kept\r\n\r\n1.1.1\r\n\r\n"));
  EXPECT_TRUE(WriteFile(dir + "/empty.csv", ""));
  EXPECT_TRUE(WriteFile(dir + "/header.csv", "ФИО,Должность,Дата поступления,Адрес\r\n"));
  for (const char* in : {"empty.csv", "header.csv"}) {
    SCOPED_TRACE(in);
    EXPECT_EQ(run(bin + " --import " + in + " --output cards.txt"), 1);
    EXPECT_EQ(ReadFile(dir + "/said.txt"), std::string("staffcards: no employees in '") + in + "'; nothing written\n");
    EXPECT_EQ(ReadFile(dir + "/cards.txt"), "kept\r\n\r\n1.1.1\r\n\r\n");
  }
  EXPECT_EQ(run(bin + " --import header.csv --output cards.XLSX"), 2);
  EXPECT_EQ(ReadFile(dir + "/said.txt"),
            "staffcards: the output of --import is the card file to write; to make a workbook, use --export\n"
            "Try 'staffcards --help'.\n");
  // A workbook on standard input, and one named in capitals.
  EXPECT_EQ(run(bin + " --export " + Quote(kFixture) + " --output staff.XLSX"), 0);
  EXPECT_EQ(run("cat staff.XLSX | " + bin + " --import - --output back.txt"), 0);
  EXPECT_EQ(ReadFile(dir + "/back.txt"), ReadFile(kFixture));
  // What a file is, its first bytes say, whatever its name: a workbook named
  // .csv, a CSV file named .xlsx, each from a file and through a pipe.
  EXPECT_EQ(run("cp staff.XLSX book.csv && " + bin + " --export " + Quote(kFixture) + " > text.xlsx"), 0);
  for (const char* in : {"book.csv", "text.xlsx"}) {
    SCOPED_TRACE(in);
    EXPECT_EQ(run(bin + " --import " + in + " --output named.txt"), 0);
    EXPECT_EQ(ReadFile(dir + "/named.txt"), ReadFile(kFixture));
    EXPECT_EQ(run("cat " + std::string(in) + " | " + bin + " --import /dev/stdin --output piped.txt"), 0);
    EXPECT_EQ(ReadFile(dir + "/piped.txt"), ReadFile(kFixture));
  }
}

}  // namespace

// What the export writes, as another program reads it: openpyxl gives each
// row of cells the card file's fields, as Python decodes code page 866.
TEST(Workbooks, TheExportReadsTheSameInOpenpyxl) {
  if (std::system("/usr/bin/python3 -c 'import openpyxl' 2> /dev/null") != 0)
    GTEST_SKIP() << "python3-openpyxl is not installed";
  ScratchDir scratch(E2E_PREFIX "dir-");
  const std::string dir = scratch.path();
  // Beside the fixture: what XML must escape, blanks at either end, empty
  // fields, box drawing and the last letters of the code page.
  const std::string awkward = cp866::FromUtf8("  Тест & <он> \"в\"\r\n\r\n-32768.0.32767\r\nадрес ╬═║ ёЁ№  \r\n"
                                              "\r\n\r\n0.0.0\r\n\r\n");
  EXPECT_TRUE(WriteFile(dir + "/awkward.txt", awkward));
  std::system(("cp " + Quote(kFixture) + " " + Quote(dir + "/staff60.txt")).c_str());
  const std::string script =
      "import openpyxl, sys\n"
      "lines = open(sys.argv[1], encoding='cp866', newline='').read().split('\\r\\n')[:-1]\n"
      "want = [['ФИО', 'Должность', 'Дата поступления', 'Адрес']]\n"
      "want += [lines[i:i + 4] for i in range(0, len(lines), 4)]\n"
      "ws = openpyxl.load_workbook(sys.argv[2]).active\n"
      "got = [['' if v is None else v for v in row] for row in ws.iter_rows(values_only=True)]\n"
      "text = all(c.number_format == '@' for row in ws.iter_rows() for c in row if c.value is not None)\n"
      "print(got == want, text, ws.freeze_panes, ws.auto_filter.ref, ws['A1'].font.b)\n";
  EXPECT_TRUE(WriteFile(dir + "/check.py", script));
  for (const char* card : {"staff60.txt", "awkward.txt"}) {
    SCOPED_TRACE(card);
    const std::string cmd = "cd " + Quote(dir) + " && " + STAFFCARDS_BIN + " --export " + card +
                            " --output out.xlsx && /usr/bin/python3 check.py " + card + " out.xlsx > said.txt";
    ASSERT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 0);
    const std::string rows = std::string(card) == "staff60.txt" ? "61" : "3";
    EXPECT_EQ(ReadFile(dir + "/said.txt"), "True True A2 A1:D" + rows + " True\n");
  }
}

}  // namespace e2e
