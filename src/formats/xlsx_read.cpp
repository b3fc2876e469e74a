// Reading the first sheet of a workbook.
#include "formats/xlsx.hpp"

#include <expat.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/cp866.hpp"
#include "core/date.hpp"
#include "core/fdio.hpp"

namespace {

constexpr int kColumns = static_cast<int>(kFields.size());

// Element names as expat gives them with namespaces: "uri|local"; only the
// local part matters here (transitional and strict workbooks differ in
// their namespaces, not in their names).
std::string_view Local(const XML_Char* name) {
  std::string_view s = name;
  const auto bar = s.rfind('|');
  return bar == std::string_view::npos ? s : s.substr(bar + 1);
}

// What an element is to the reader: one of the workbook's own (in the
// namespaces of SpreadsheetML, transitional or strict, or of a package's
// relationships), mc:AlternateContent or its Fallback (read through, for
// what they hold), or anything else, whose whole subtree is passed over:
// extLst, mc:Choice, and the extensions of other namespaces, so that no row
// in them, and no row given twice as Choice and Fallback, is taken.
enum class Seen { kOurs, kThrough, kPassedOver };
Seen Classify(std::string_view name) {
  static constexpr std::string_view kOurs[] = {"http://schemas.openxmlformats.org/spreadsheetml/2006/main",
                                               "http://purl.oclc.org/ooxml/spreadsheetml/main",
                                               "http://schemas.openxmlformats.org/package/2006/relationships"};
  constexpr std::string_view kCompat = "http://schemas.openxmlformats.org/markup-compatibility/2006";
  const auto bar = name.rfind('|');
  if (bar == std::string_view::npos) return Seen::kOurs;  // no namespace: as old writers leave it
  const std::string_view ns = name.substr(0, bar), local = name.substr(bar + 1);
  if (ns == kCompat) return local == "AlternateContent" || local == "Fallback" ? Seen::kThrough : Seen::kPassedOver;
  if (std::find(std::begin(kOurs), std::end(kOurs), ns) == std::end(kOurs)) return Seen::kPassedOver;
  return local == "extLst" ? Seen::kPassedOver : Seen::kOurs;
}

const char* Attr(const XML_Char** atts, std::string_view local) {
  for (int i = 0; atts[i]; i += 2)
    if (Local(atts[i]) == local) return atts[i + 1];
  return nullptr;
}

// Limits that keep any workbook, however made, within a few tens of
// megabytes and seconds.
constexpr std::uint64_t kMaxInflated = std::uint64_t{256} << 20;  // XML read in all, whatever the zip declares
constexpr std::size_t kMaxToken = std::size_t{16} << 20;          // read with nothing parsed: one tag that long
constexpr int kMaxDepth = 64;                                      // elements open at once; a sheet needs 6

// A text as far as a message or a field can use it: more than any field
// holds (its characters of up to 3 bytes, and three more), cut at a
// character's end.
constexpr std::size_t kKeptBytes = 3 * (kLongestText + 3);
// A cell's value is kept longer, so that a number is read whole: as long
// as any number a writer writes, and bounded.
constexpr std::size_t kValueBytes = 4096;
struct Capped {
  std::string text;
  bool full = false;
  std::size_t limit = kKeptBytes;
  void Add(std::string_view s) {
    if (full) return;
    if (text.size() + s.size() <= limit) {
      text.append(s);
      return;
    }
    const std::size_t had = text.size();
    text.append(s.substr(0, limit - had));
    text.resize(had + cp866::CutAtCharacter(std::string_view(text).substr(had), limit - had).size());
    full = true;
  }
};

// A number as XML Schema writes an xsd:double in decimal: a sign, digits
// with a point or a point with digits, an exponent; no blanks, no hex, no
// INF or NaN (no card's number either).
bool IsDecimalNumber(std::string_view v) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
    return i - from;
  };
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
  std::size_t mantissa = digits();
  if (i < v.size() && v[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
    ++i;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == v.size();
}

// A whole number in decimal, nothing else; -1 when it is not one.
long WholeNumber(const char* s) {
  if (!s || !*s) return -1;
  long v = 0;
  for (const char* p = s; *p; ++p) {
    if (*p < '0' || *p > '9' || p - s >= 10) return -1;
    v = v * 10 + (*p - '0');
  }
  return v;
}

// A numeric attribute (a style or format number); 0 when absent or wrong.
int SmallNumber(const char* s) {
  const long v = WholeNumber(s);
  return v >= 0 && v <= 1 << 20 ? static_cast<int>(v) : 0;
}

// A SAX handler over one part of the archive.
struct Handler {
  virtual ~Handler() = default;
  virtual void Start(std::string_view name, const XML_Char** atts) = 0;
  virtual void End(std::string_view name) = 0;
  virtual void Text(std::string_view) {}
  bool stop = false;  // enough has been read: the rest of the part is passed over
};

// A part's name resolved against the directory of the part that names it
// ("xl/" for the workbook's own relationships), "." and ".." taken out.
std::string Resolve(const std::string& dir, const std::string& target) {
  const std::string path = !target.empty() && target[0] == '/' ? target.substr(1) : dir + target;
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    const std::string seg = path.substr(at, slash - at);
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    at = slash + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}
// The folder of a part name inside the archive, with its slash ("xl/"), or
// empty at the top: part names are no file system paths.
std::string FolderOf(const std::string& part) { return part.substr(0, part.rfind('/') + 1); }

// An archive's central directory as its end records give it (ZIP64's
// where they say so), read before libzip takes the whole directory into
// memory: more entries, or a larger directory, than any workbook has are
// refused unread. `read(at, n)` gives n bytes from offset at, or fewer.
constexpr std::uint64_t kMaxEntries = 10000, kMaxDirectory = 16u << 20;
using ReadAt = std::function<std::string(std::uint64_t at, std::size_t n)>;

std::uint64_t Le(std::string_view b, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

bool DirectoryFits(const ReadAt& read, std::uint64_t size, std::string& why) {
  constexpr std::size_t kEnd = 22, kLocator = 20, kEnd64 = 56;
  const std::uint64_t tail_at = size > kEnd + 0xFFFF ? size - kEnd - 0xFFFF : 0;
  const std::string tail = read(tail_at, static_cast<std::size_t>(size - tail_at));
  const std::size_t end = tail.size() >= kEnd ? tail.rfind(std::string_view("PK\x05\x06", 4), tail.size() - kEnd)
                                              : std::string::npos;
  if (end == std::string::npos) return true;  // no end record: libzip says what is wrong
  std::uint64_t entries = Le(tail, end + 10, 2), directory = Le(tail, end + 12, 4);
  if ((entries == 0xFFFF || directory == 0xFFFFFFFF) && end >= kLocator &&
      tail.compare(end - kLocator, 4, std::string_view("PK\x06\x07", 4)) == 0) {
    const std::string end64 = read(Le(tail, end - kLocator + 8, 8), kEnd64);
    if (end64.size() == kEnd64 && end64.compare(0, 4, std::string_view("PK\x06\x06", 4)) == 0) {
      entries = Le(end64, 32, 8);
      directory = Le(end64, 40, 8);
    }
  }
  if (entries > kMaxEntries || directory > kMaxDirectory) {
    why = "the archive has " + std::to_string(entries) + " parts in a directory of " + std::to_string(directory) +
          " bytes, far more than any workbook";
    return false;
  }
  return true;
}

// A part's elements, as expat gives them, to its handler: those of other
// namespaces, extLst and mc:Choice passed over with their subtrees, the
// nesting bounded, a document type refused (no workbook part has one, and
// entities come with it).
struct Sax {
  Handler& h;
  XML_Parser p;
  int depth = 0;
  int passing = 0;           // the depth of the element whose subtree is passed over; 0: none
  std::size_t unparsed = 0;  // bytes fed since the last callback
  const char* refused = nullptr;

  Sax(Handler& handler, XML_Parser parser) : h(handler), p(parser) {
    XML_SetUserData(p, this);
    XML_SetElementHandler(p, OnStart, OnEnd);
    XML_SetCharacterDataHandler(p, OnText);
    XML_SetStartDoctypeDeclHandler(p, OnDoctype);
  }
  void Check() {
    unparsed = 0;
    if (h.stop) XML_StopParser(p, XML_FALSE);
  }
  void Refuse(const char* why) {
    refused = why;
    XML_StopParser(p, XML_FALSE);
  }
  static void OnStart(void* u, const XML_Char* name, const XML_Char** atts) {
    auto& s = *static_cast<Sax*>(u);
    if (++s.depth > kMaxDepth) return s.Refuse("elements nested deeper than any workbook's");
    if (s.passing == 0) {
      const Seen seen = Classify(name);
      if (seen == Seen::kPassedOver) s.passing = s.depth;
      else if (seen == Seen::kOurs) s.h.Start(Local(name), atts);
    }
    s.Check();
  }
  static void OnEnd(void* u, const XML_Char* name) {
    auto& s = *static_cast<Sax*>(u);
    if (s.passing == 0 && Classify(name) == Seen::kOurs) s.h.End(Local(name));
    if (s.passing == s.depth) s.passing = 0;
    --s.depth;
    s.Check();
  }
  static void OnText(void* u, const XML_Char* text, int len) {
    auto& s = *static_cast<Sax*>(u);
    if (s.passing == 0) s.h.Text(std::string_view(text, static_cast<std::size_t>(len)));
    s.Check();
  }
  static void OnDoctype(void* u, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<Sax*>(u)->Refuse("a document type declaration, which no workbook has");
  }
};

class Archive {
 public:
  bool Open(std::string_view bytes, std::string& why) {
    if (bytes.empty()) return Empty(why);
    const ReadAt read = [&](std::uint64_t at, std::size_t n) {
      return at >= bytes.size() ? std::string() : std::string(bytes.substr(static_cast<std::size_t>(at), n));
    };
    if (!NoWorkbookSaid(read, bytes.size(), why) || !DirectoryFits(read, bytes.size(), why)) return false;
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
    if (src) zip_ = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!zip_ && src) zip_source_free(src);
    return Opened(err, why);
  }
  // The archive in a file; fd stays the caller's.
  bool Open(int fd, std::string& why) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size == 0) return Empty(why);
    const ReadAt read = [fd](std::uint64_t at, std::size_t n) {
      std::string out(n, '\0');
      const ssize_t got = ReadSomeAt(fd, out.data(), n, static_cast<off_t>(at));
      out.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
      return out;
    };
    if (st.st_size > 0 && (!NoWorkbookSaid(read, static_cast<std::uint64_t>(st.st_size), why) ||
                           !DirectoryFits(read, static_cast<std::uint64_t>(st.st_size), why)))
      return false;
    zip_error_t err;
    zip_error_init(&err);
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own >= 0) {
      int code = 0;
      ::lseek(own, 0, SEEK_SET);
      zip_ = zip_fdopen(own, ZIP_RDONLY, &code);
      if (!zip_) {
        ::close(own);
        zip_error_set(&err, code, errno);
      }
    } else {
      zip_error_set(&err, ZIP_ER_OPEN, errno);
    }
    return Opened(err, why);
  }
  ~Archive() {
    if (zip_) zip_discard(zip_);
  }
  bool Has(const std::string& part) const { return !part.empty() && zip_name_locate(zip_, part.c_str(), 0) >= 0; }
  // The first bytes of a part, at most n.
  std::string Start(const std::string& part, std::size_t n) const {
    std::string out(n, '\0');
    zip_file_t* f = zip_fopen(zip_, part.c_str(), 0);
    const zip_int64_t got = f ? zip_fread(f, out.data(), n) : -1;
    if (f) zip_fclose(f);
    out.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return out;
  }

  // Streams the part through expat into h; false with the reason.
  bool Parse(const std::string& part, Handler& h, std::string& why) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (!Has(part)) {
      why = "the workbook has no " + part;
      return false;
    }
    if (zip_stat(zip_, part.c_str(), 0, &st) == 0 && (st.valid & ZIP_STAT_ENCRYPTION_METHOD) &&
        st.encryption_method != ZIP_EM_NONE) {
      why = "the workbook is encrypted (" + part + "); save it without a password first";
      return false;
    }
    zip_file_t* f = zip_fopen(zip_, part.c_str(), 0);
    if (!f) {
      why = part + ": " + zip_error_strerror(zip_get_error(zip_));
      return false;
    }
    const XML_Parser p = XML_ParserCreateNS(nullptr, '|');
    Sax sax(h, p);
    const bool ok = Pump(f, part, sax, why);
    XML_ParserFree(p);
    zip_fclose(f);
    return ok;
  }

 private:
  // The part's bytes into the parser a block at a time, each bound kept.
  bool Pump(zip_file_t* f, const std::string& part, Sax& sax, std::string& why) {
    char buf[1 << 16];
    for (;;) {
      const zip_int64_t n = zip_fread(f, buf, sizeof buf);
      if (n < 0) {
        why = "the workbook is damaged: " + part + ": " + zip_file_strerror(f);
        return false;
      }
      inflated_ += static_cast<std::uint64_t>(n);
      if (inflated_ > kMaxInflated) {
        why = "the workbook's parts inflate to more than " + std::to_string(kMaxInflated >> 20) +
              " MB, more than any card list needs";
        return false;
      }
      const XML_Status status = XML_Parse(sax.p, buf, static_cast<int>(n), n == 0);
      if (sax.refused) {
        why = part + ": " + sax.refused;
        return false;
      }
      if (sax.h.stop) return true;
      if (status != XML_STATUS_OK) {
        why = part + ": " + XML_ErrorString(XML_GetErrorCode(sax.p)) + " at line " +
              std::to_string(XML_GetCurrentLineNumber(sax.p));
        return false;
      }
      sax.unparsed += static_cast<std::size_t>(n);
      if (sax.unparsed > kMaxToken) {
        why = part + ": a tag longer than " + std::to_string(kMaxToken >> 20) + " MB";
        return false;
      }
      if (n == 0) return true;
    }
  }
  static bool Empty(std::string& why) {
    why = "the file is empty";
    return false;
  }
  // What a file that is no zip archive at all is, said; false then.
  static bool NoWorkbookSaid(const ReadAt& read, std::uint64_t size, std::string& why) {
    const std::string head = read(0, kKindBytes);
    if (KindOf(head) == InputKind::kZip) return true;
    if (KindOf(head) != InputKind::kCompound) {
      why = "not an XLSX workbook: it does not begin as one";
      return false;
    }
    // An Office workbook saved with a password is a compound file of two
    // streams, EncryptionInfo and EncryptedPackage: their names, in UTF-16,
    // stand in its directory.
    static const std::string kName = [] {
      std::string n;
      for (const char c : std::string_view("EncryptedPackage")) n += c, n += '\0';
      return n;
    }();
    constexpr std::size_t kPiece = 1 << 20;
    constexpr std::uint64_t kMost = 64u << 20;
    bool encrypted = false;
    std::string carry;
    for (std::uint64_t at = 0; at < size && at < kMost && !encrypted; at += kPiece) {
      const std::string piece = carry + read(at, kPiece);
      encrypted = piece.find(kName) != std::string::npos;
      carry = piece.substr(piece.size() > kName.size() ? piece.size() - kName.size() : 0);
    }
    why = encrypted ? "the workbook is encrypted: save it without a password"
                    : "an .xls workbook (Excel 97-2003), not .xlsx: save it as .xlsx or CSV";
    return false;
  }
  bool Opened(zip_error_t& err, std::string& why) {
    if (!zip_) {
      why = zip_error_code_zip(&err) == ZIP_ER_NOZIP || zip_error_code_zip(&err) == ZIP_ER_INCONS
                ? std::string("the workbook is damaged: its archive is cut short or broken")
                : std::string("not an XLSX workbook: ") + zip_error_strerror(&err);
    }
    zip_error_fini(&err);
    if (!zip_) return false;
    // Two parts of one name: readers take one or the other, so neither.
    std::set<std::string> names;
    const zip_int64_t n = zip_get_num_entries(zip_, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
      const char* name = zip_get_name(zip_, static_cast<zip_uint64_t>(i), 0);
      if (name && !names.insert(name).second) {
        why = std::string("the workbook is damaged: two parts are named ") + name;
        return false;
      }
    }
    return true;
  }
  zip_t* zip_ = nullptr;
  std::uint64_t inflated_ = 0;
};

// A part's relationships: where each points, and of which type.
struct RelsPart : Handler {
  struct Rel {
    std::string type, target;
  };
  std::map<std::string, Rel> by_id;
  void Start(std::string_view name, const XML_Char** atts) override {
    if (name != "Relationship") return;
    const char *id = Attr(atts, "Id"), *to = Attr(atts, "Target"), *type = Attr(atts, "Type");
    if (id && to && by_id.size() < 4096) by_id[id] = {type ? type : "", to};
  }
  void End(std::string_view) override {}
  // The target of the first relationship whose type ends in /kind.
  std::string OfType(std::string_view kind) const {
    for (const auto& [id, rel] : by_id) {
      const std::string_view t = rel.type;
      if (t.size() > kind.size() && t.substr(t.size() - kind.size()) == kind && t[t.size() - kind.size() - 1] == '/')
        return rel.target;
    }
    return {};
  }
};

// The workbook part: the first sheet's relationship, and the date system.
struct WorkbookPart : Handler {
  std::string first_sheet_rel;
  bool date1904 = false;
  void Start(std::string_view name, const XML_Char** atts) override {
    if (name == "workbookPr") {
      const char* v = Attr(atts, "date1904");
      date1904 = v && (std::strcmp(v, "1") == 0 || std::strcmp(v, "true") == 0);
    } else if (name == "sheet" && first_sheet_rel.empty()) {
      if (const char* id = Attr(atts, "id")) first_sheet_rel = id;
    }
  }
  void End(std::string_view) override {}
};

// Built-in number formats that show a date (ECMA-376, 18.8.30), the
// East Asian ones included.
bool BuiltinDate(int id) { return (id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 36) || (id >= 50 && id <= 58); }

// A custom format shows a date when it has a day or a year outside quoted
// text, escapes and [colour] brackets.
bool FormatShowsDate(std::string_view code) {
  bool quoted = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') quoted = !quoted;
    else if (quoted) continue;
    else if (c == '\\') ++i;
    else if (c == '[') i = std::min(code.find(']', i), code.size());
    else if (c == 'd' || c == 'D' || c == 'y' || c == 'Y') return true;
  }
  return false;
}

// The styles part: which cell styles show dates.
struct StylesPart : Handler {
  std::map<int, bool> custom_date;  // numFmtId -> shows a date
  std::vector<int> xf_format;       // cellXfs, in order: their numFmtId
  bool in_cell_xfs = false;
  void Start(std::string_view name, const XML_Char** atts) override {
    if (name == "numFmt") {
      const char *id = Attr(atts, "numFmtId"), *code = Attr(atts, "formatCode");
      if (id && code && custom_date.size() < 4096) custom_date[SmallNumber(id)] = FormatShowsDate(code);
    } else if (name == "cellXfs") {
      in_cell_xfs = true;
    } else if (name == "xf" && in_cell_xfs && xf_format.size() < 65536) {
      xf_format.push_back(SmallNumber(Attr(atts, "numFmtId")));
    }
  }
  void End(std::string_view name) override {
    if (name == "cellXfs") in_cell_xfs = false;
  }
  bool IsDate(int style) const {
    if (style < 0 || static_cast<std::size_t>(style) >= xf_format.size()) return false;
    const int id = xf_format[static_cast<std::size_t>(style)];
    const auto c = custom_date.find(id);
    return c != custom_date.end() ? c->second : BuiltinDate(id);
  }
};

// Text of <t> elements of rich-text runs, but not of phonetic guides.
struct RichText {
  Capped text;
  bool in_t = false;
  int in_phonetic = 0;
  void Start(std::string_view name) {
    if (name == "rPh") ++in_phonetic;
    if (name == "t" && in_phonetic == 0) in_t = true;
  }
  void End(std::string_view name) {
    if (name == "rPh") --in_phonetic;
    if (name == "t") in_t = false;
  }
  void Text(std::string_view s) {
    if (in_t) text.Add(s);
  }
};

// The shared strings part: only the strings the sheet's cells name are kept.
struct SharedStringsPart : Handler {
  explicit SharedStringsPart(std::map<long, std::string>& w) : wanted(w) {}
  std::map<long, std::string>& wanted;  // index -> text, filled in here
  long count = 0;
  RichText si;
  void Start(std::string_view name, const XML_Char**) override {
    if (name == "si") si = {};
    si.Start(name);
  }
  void End(std::string_view name) override {
    si.End(name);
    if (name != "si") return;
    if (const auto w = wanted.find(count); w != wanted.end()) w->second = std::move(si.text.text);
    ++count;
    if (wanted.empty() || count > wanted.rbegin()->first) stop = true;  // nothing further is wanted
  }
  void Text(std::string_view s) override { si.Text(s); }
};

// "A1" -> column 0.
int ColumnOf(const char* ref) {
  int col = 0;
  bool any = false;
  for (; *ref >= 'A' && *ref <= 'Z'; ++ref) {
    col = std::min(col * 26 + (*ref - 'A' + 1), 1 << 20);
    any = true;
  }
  return any ? col - 1 : -1;
}

// Days since the epoch of 1970 as a civil date (proleptic Gregorian).
void CivilFromDays(long z, long& y, int& m, int& d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = yoe + era * 400;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y += m <= 2;
}

// The serials a spreadsheet can show as a date: 1.1.1900 (or 1904) to
// 31.12.9999.
constexpr double kLastSerial = 2958465;

// A spreadsheet's date serial (within 0..kLastSerial) as d.m.yyyy. The 1900
// system counts 29.2.1900, which never was, as day 60.
std::string DateOfSerial(double serial, bool date1904) {
  const long day = static_cast<long>(std::floor(serial));
  long y;
  int m, d;
  if (!date1904 && day == 60) return "29.2.1900";
  // Days from 1970-01-01 to the epochs: 1899-12-31 (1900 system, day 1 is
  // 1.1.1900) and 1904-01-01 (day 0).
  const long from1970 = date1904 ? day - 24107 : day - 25568 - (day > 60 ? 1 : 0);
  CivilFromDays(from1970, y, m, d);
  return std::to_string(d) + "." + std::to_string(m) + "." + std::to_string(y);
}

std::string DecimalText(double v) {
  char b[40];
  if (std::isfinite(v) && std::fabs(v) < 1e15 && v == std::floor(v)) std::snprintf(b, sizeof b, "%.0f", v);
  else std::snprintf(b, sizeof b, "%.15g", v);
  return b;
}

// What the sheet said, in its order, kept until the shared strings its
// cells name have been read: a row (its texts, or the shared strings they
// are), an error or a warning.
struct SheetEvent {
  enum Kind { kRow, kError, kWarning } kind;
  long line;
  std::string reason;
  std::array<std::string, kColumns> text{};
  std::array<long, kColumns> shared = [] {
    std::array<long, kColumns> none;
    none.fill(-1);  // no shared string
    return none;
  }();
  int width = 0;
};

// The sheet, row by row. A row stops the reading once more rows hold
// values than a card list can take.
struct SheetPart : Handler {
  SheetPart(const StylesPart& st, bool d1904) : styles(st), date1904(d1904) {}
  const StylesPart& styles;
  bool date1904;

  std::vector<SheetEvent> events;
  std::map<long, std::string> wanted;  // the shared strings the cells name
  long value_rows = 0;
  long row = 0;
  bool in_row = false;
  SheetEvent current{SheetEvent::kRow, 0, {}};
  // The cell being read.
  int col = -1, style = 0;
  std::string type;
  Capped value;
  bool in_v = false, in_is = false, formula = false, has_v = false;
  RichText inline_text;

  // Problems are kept, in their places among the rows, only as many as
  // are said; the rest are counted.
  long kept_problems = 0, unkept_errors = 0, unkept_warnings = 0;
  void Problem(SheetEvent::Kind kind, std::string reason) {
    if (kept_problems == RowChecker::kMaxSaid) {
      ++(kind == SheetEvent::kError ? unkept_errors : unkept_warnings);
      return;
    }
    ++kept_problems;
    events.push_back({kind, row, std::move(reason)});
  }
  void Start(std::string_view name, const XML_Char** atts) override {
    if (name == "row") {
      const long r = WholeNumber(Attr(atts, "r"));
      row = r > 0 ? r : row + 1;
      current = {SheetEvent::kRow, row, {}};
      in_row = true;
      col = -1;
    } else if (name == "c") {
      const char *r = Attr(atts, "r"), *t = Attr(atts, "t");
      col = r ? ColumnOf(r) : col + 1;
      type = t ? t : "n";
      style = SmallNumber(Attr(atts, "s"));
      value = {};
      value.limit = kValueBytes;
      inline_text = {};
      formula = has_v = false;
    } else if (name == "v") {
      in_v = has_v = true;
    } else if (name == "f") {
      formula = true;
    } else if (name == "is") {
      in_is = true;
    } else if (in_is) {
      inline_text.Start(name);
    }
  }
  void Text(std::string_view s) override {
    if (in_v) value.Add(s);
    if (in_is) inline_text.Text(s);
  }
  void End(std::string_view name) override {
    if (name == "v") {
      in_v = false;
    } else if (name == "is") {
      in_is = false;
    } else if (in_is) {
      inline_text.End(name);
    } else if (name == "c") {
      if (!in_row) Problem(SheetEvent::kError, "a cell outside any row");
      else Cell();
    } else if (name == "row") {
      in_row = false;
      if (current.width == 0) return;
      if (current.width > kColumns) {
        Problem(SheetEvent::kError, "expected 4 fields, found " + std::to_string(current.width));
      } else {
        events.push_back(std::move(current));
      }
      // One row past what a list holds (beside a header) is enough to say so.
      if (++value_rows > kMaxRecords + 1) stop = true;
    }
  }

  void Cell() {
    std::string text;
    const std::string& v = value.text;
    if (col >= kColumns) {  // beyond a card's four fields: counted, not read
      if (has_v || !inline_text.text.text.empty()) current.width = std::max(current.width, col + 1);
      return;
    }
    const std::string what = Name();
    // A formula's value is what <v> holds: an empty text is one (LibreOffice
    // saves ="" as t="str" and <v></v>), an empty number none (openpyxl
    // writes <v></v> where nothing was computed), no <v> none either.
    if (formula && type != "inlineStr" && (!has_v || (v.empty() && type != "str"))) {
      Problem(SheetEvent::kError, what + ": a formula without a stored value: save the workbook from a spreadsheet "
                                         "that computes it, or keep the text as text");
      return;
    }
    if (type == "s") {
      const long i = WholeNumber(v.c_str());
      if (i < 0) {
        Problem(SheetEvent::kError, what + ": a cell names a shared string by " + Shown(v) + ", not by its number");
        return;
      }
      if (col < 0) return Problem(SheetEvent::kError, "a cell without a column");
      if (col < kColumns) {
        current.shared[static_cast<std::size_t>(col)] = i;
        wanted.emplace(i, std::string());
      }
      current.width = std::max(current.width, col + 1);  // the text is seen once the strings are read
      return;
    } else if (type == "inlineStr") {
      text = inline_text.text.text;
    } else if (type == "str") {
      text = v;
    } else if (type == "d") {
      // An ISO 8601 date cell: yyyy-mm-dd, perhaps with a time.
      int y = 0, m = 0, d = 0;
      if (std::sscanf(v.c_str(), "%5d-%2d-%2d", &y, &m, &d) != 3) {
        Problem(SheetEvent::kError, what + ": not a date: " + Shown(v));
        return;
      }
      text = std::to_string(d) + "." + std::to_string(m) + "." + std::to_string(y);
    } else if (type == "e") {
      Problem(SheetEvent::kError, what + ": the cell holds the formula error " + Shown(v));
      return;
    } else if (v.empty()) {
      return;  // a cell with a style and nothing in it
    } else if (type == "b") {
      text = v == "1" ? "TRUE" : "FALSE";
      Problem(SheetEvent::kWarning, "warning: the " + what + " is a truth value in the workbook, taken as " + text);
    } else {
      const double number = IsDecimalNumber(v) && !value.full ? std::strtod(v.c_str(), nullptr) : NAN;
      if (!std::isfinite(number)) {
        Problem(SheetEvent::kError, what + ": not a number: " + Shown(v));
        return;
      }
      if (col >= 0 && col < kColumns && kFields[static_cast<std::size_t>(col)].IsDate() && styles.IsDate(style)) {
        if (!(number >= 0 && number <= kLastSerial)) {
          Problem(SheetEvent::kError, what + ": not a date a spreadsheet can show: " + Shown(v));
          return;
        }
        text = DateOfSerial(number, date1904);
        if (!date1904 && number < 61)
          Problem(SheetEvent::kWarning, "warning: the date " + text +
                                            " is before 1.3.1900, where spreadsheets count a day apart; check it");
      } else {
        text = DecimalText(number);
        Problem(SheetEvent::kWarning, "warning: the " + what + " is a number in the workbook, taken as " + text);
      }
    }
    if (text.empty()) return;
    if (col < 0) {
      Problem(SheetEvent::kError, "a cell without a column");
      return;
    }
    if (col < kColumns) current.text[static_cast<std::size_t>(col)] = std::move(text);
    current.width = std::max(current.width, col + 1);  // beyond the fourth column: only counted
  }
  std::string Name() const { return col >= 0 && col < kColumns ? kFields[static_cast<std::size_t>(col)].what : "cell"; }
};

// The workbook's first sheet into rows: its parts found through the
// package's relationships, as every reader finds them.
bool ReadArchive(Archive& zip, RowChecker& rows, std::string& why) {
  // An OpenDocument file is a zip too, named by its first part.
  if (zip.Has("mimetype") && zip.Start("mimetype", 64).rfind("application/vnd.oasis.opendocument", 0) == 0) {
    why = "an OpenDocument file (.ods), not .xlsx: save it as .xlsx or CSV";
    return false;
  }
  std::string book = "xl/workbook.xml";
  if (zip.Has("_rels/.rels")) {
    RelsPart package;
    if (!zip.Parse("_rels/.rels", package, why)) return false;
    const std::string target = package.OfType("officeDocument");
    if (!target.empty()) book = Resolve("", target);
  }
  WorkbookPart workbook;
  if (!zip.Parse(book, workbook, why)) return false;
  const std::string dir = FolderOf(book);
  const std::string rels_name = dir + "_rels/" + book.substr(dir.size()) + ".rels";
  RelsPart rels;
  if (!zip.Parse(rels_name, rels, why)) return false;
  const auto sheet_rel = rels.by_id.find(workbook.first_sheet_rel);
  if (sheet_rel == rels.by_id.end() || sheet_rel->second.target.empty()) {
    why = "the workbook has no sheet";
    return false;
  }
  // A part its relationships do not name is looked for where the writers
  // put it.
  const auto named = [&](std::string_view kind, const char* usual) {
    const std::string target = rels.OfType(kind);
    return Resolve(dir, target.empty() ? usual : target);
  };
  StylesPart styles;
  const std::string styles_name = named("styles", "styles.xml");
  if (zip.Has(styles_name) && !zip.Parse(styles_name, styles, why)) return false;
  SheetPart sheet(styles, workbook.date1904);
  if (!zip.Parse(Resolve(dir, sheet_rel->second.target), sheet, why)) return false;
  long strings = 0;
  if (!sheet.wanted.empty()) {
    const std::string shared_name = named("sharedStrings", "sharedStrings.xml");
    SharedStringsPart shared(sheet.wanted);
    if (zip.Has(shared_name) && !zip.Parse(shared_name, shared, why)) return false;
    strings = shared.stop ? std::numeric_limits<long>::max() : shared.count;
  }
  for (SheetEvent& e : sheet.events) {
    if (e.kind == SheetEvent::kError) {
      rows.Error(e.line, std::move(e.reason));
      continue;
    }
    if (e.kind == SheetEvent::kWarning) {
      rows.Warning(e.line, std::move(e.reason));
      continue;
    }
    bool ok = true;
    for (std::size_t c = 0; c < kColumns && ok; ++c) {
      if (e.shared[c] < 0) continue;
      if (e.shared[c] >= strings) {
        rows.Error(e.line, std::string(kFields[c].what) + ": a cell names shared string " + std::to_string(e.shared[c]) +
                               ", which the workbook does not have");
        ok = false;
      } else {
        e.text[c] = sheet.wanted[e.shared[c]];
      }
    }
    if (ok) rows.Row(e.line, e.text);
  }
  rows.Unsaid(sheet.unkept_errors, sheet.unkept_warnings);
  return true;
}

}  // namespace

bool ReadXlsx(std::string_view bytes, RowChecker& rows, std::string& why) {
  Archive zip;
  return zip.Open(bytes, why) && ReadArchive(zip, rows, why);
}

bool ReadXlsxFile(int fd, RowChecker& rows, std::string& why) {
  Archive zip;
  return zip.Open(fd, why) && ReadArchive(zip, rows, why);
}
