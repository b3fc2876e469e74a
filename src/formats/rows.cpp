/*
 * Checks rows of UTF-8 text field by field and turns them into card records in code page 866. A
 * reader passes its rows in file order to Row, which fills one record through Text and DateField
 * and appends it to cards_ as card-file bytes. Error empties cards_; later rows are still checked,
 * for their messages, but no longer stored. MoveTo comes last: it parses the gathered bytes back
 * into a list and leaves the checker without rows.
 */
#include "formats/rows.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/cardformat.hpp"
#include "core/cp866.hpp"
#include "core/date.hpp"

namespace {

constexpr std::size_t kShownChars = 40;
constexpr int kNoFieldByte[] = {0, '\n', '\r', kEndOfFile};  // what a card file's line cannot hold

std::string Hex(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "\\x%02X", v & 0xFF);
  return b;
}

std::string CodePoint(char32_t u) {
  char b[16];
  std::snprintf(b, sizeof b, "U+%04X", static_cast<unsigned>(u));
  return b;
}

bool Control(char32_t u) { return u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0); }

}  // namespace

std::string Shown(std::string_view utf8) {
  std::string out = "\"";
  std::size_t chars = 0;
  for (std::size_t i = 0; i < utf8.size(); ++chars) {
    if (chars == kShownChars) {
      out += "…";
      break;
    }
    const std::size_t start = i;
    char32_t u = 0;
    if (!cp866::DecodeUtf8Strict(utf8, i, u)) {
      out += Hex(static_cast<unsigned char>(utf8[start]));
      // One byte is skipped wherever the decoder left i, so the text after a bad byte still shows.
      i = start + 1;
    } else if (Control(u)) {
      out += u < 0x80 ? Hex(static_cast<unsigned>(u)) : "\\u" + CodePoint(u).substr(2);
    } else {
      out.append(utf8.substr(start, i - start));
    }
  }
  return out + "\"";
}

bool IsHeader(std::span<const std::string> fields) {
  return fields.size() == kFields.size() &&
         std::equal(fields.begin(), fields.end(), kFields.begin(),
                    [](const std::string& s, const FieldDef& f) { return s == f.header; });
}

void RowChecker::Error(long line, std::string reason) {
  ++errors_;
  Drop();
  Say({line, std::move(reason), false});
}

// Nothing is written once a row is wrong: the records need not be kept.
void RowChecker::Drop() {
  // Swapping with a temporary gives the memory back; clear() would keep the capacity.
  std::string().swap(cards_);
  kept_ = 0;
}

void RowChecker::MoveTo(CardList& out) {
  CardReader reader(cards_.data(), cards_.size());
  CardList list;
  LoadCards(reader, list);
  out.Replace(std::move(list));
  Drop();
}

void RowChecker::Warning(long line, std::string reason) { Say({line, std::move(reason), true}); }

void RowChecker::Say(RowProblem p) {
  if (said_ < kMaxSaid) {
    ++said_;
    sink_(p);
  } else {
    ++unsaid_;
  }
}

// For a reader that caps its own messages: its unsaid errors count and drop the rows just as said
// ones do.
void RowChecker::Unsaid(long errors, long warnings) {
  errors_ += errors;
  if (errors) Drop();
  unsaid_ += errors + warnings;
}

bool RowChecker::Text(long line, const std::string& value, const FieldDef& f, persone& rec) {
  const std::size_t limit = f.size - 1;
  const char* what = f.what;
  char* out = f.text(rec);
  const auto fail = [&](const std::string& why) {
    Error(line, std::string(what) + ": " + why + ": " + Shown(value));
    return false;
  };
  std::size_t n = 0;  // bytes of the field; those past the limit are counted, not kept
  const auto put = [&](int b) {
    if (n < limit) out[n] = static_cast<char>(b);
    ++n;
  };
  const auto* const bytes = reinterpret_cast<const unsigned char*>(value.data());
  const std::size_t size = value.size();
  for (std::size_t i = 0; i < size;) {
    const unsigned char c = bytes[i];
    // Unsigned wrap lets one comparison test both ends: 0x1F becomes huge and fails, 0x7E gives
    // 0x5E and passes, 0x7F gives 0x5F and fails.
    if (c - 0x20u < 0x7Fu - 0x20u) {  // most of what comes: printable ASCII, itself
      put(c);
      ++i;
      continue;
    }
    // Then two-byte letters and lines, which land on bytes 0x80 and up:
    // none of those is a control character or a byte a line cannot hold.
    if (const int b = cp866::FromTwoBytesAt(bytes + i, size - i); b >= 0x80) {
      put(b);
      i += 2;
      continue;
    }
    const std::size_t start = i;
    char32_t u = 0;
    if (!cp866::DecodeUtf8Strict(value, i, u)) {
      // A file in another encoding is said once, with a guess at which.
      if (said_encoding_) {
        // Counted in errors_ but not in unsaid_: the row fails without a further message.
        ++errors_;
        Drop();
        return false;
      }
      said_encoding_ = true;
      // CP1251 has its Russian capitals and small letters from 0xC0 up, where UTF-8 has lead
      // bytes: "Пр" is CF F0, a lead byte with no continuation after it.
      const bool lone =
          c >= 0xC0 && (start + 1 >= value.size() || !cp866::IsContinuation(static_cast<unsigned char>(value[start + 1])));
      return fail("not UTF-8 (byte " + Hex(c) + ")" +
                  (lone ? "; it looks like CP1251: save the file as CSV UTF-8" : "; save the file as CSV UTF-8"));
    }
    if (u == '\r' || u == '\n') return fail("a line break inside the field");
    if (Control(u)) return fail("a control character " + CodePoint(u));
    const int b = cp866::FromGlyph(u);
    const auto character = [&] { return value.substr(start, i - start) + " (" + CodePoint(u) + ")"; };
    if (b < 0) return fail("character " + character() + " is not in code page 866");
    if (b < 0x20 && std::find(std::begin(kNoFieldByte), std::end(kNoFieldByte), b) != std::end(kNoFieldByte))
      return fail("character " + character() + " stands for byte " + std::to_string(b) +
                  ", which a line of a card file cannot hold");
    put(b);
  }
  // n counts code page bytes, one a character: ten Cyrillic letters are 10 here, though 20 bytes
  // in UTF-8. Tested after the loop, so a bad character is reported rather than the length.
  if (n > limit) {
    std::memset(out, 0, limit);
    Error(line, std::string(what) + " is longer than " + std::to_string(limit) + " characters: " + Shown(value));
    return false;
  }
  return true;
}

bool RowChecker::DateField(long line, const std::string& value, persone& rec) {
  // As this program writes dates: three numbers with points, nothing else.
  const DateLine d = ReadDateLine(value);
  // Tested before the shape, so that a plain date with too large a number is told its range, not
  // that it is no date.
  if (d.clamped && d.plain) {
    Error(line, "date: a number outside -32768..32767: " + Shown(value));
    return false;
  }
  if (!d.exact || !d.plain) {
    Error(line, "date is not d.m.y: " + Shown(value));
    return false;
  }
  if (d.leading_zero)
    Warning(line, "warning: date " + value + " looks rewritten by a spreadsheet; check the year");
  SetDate(rec, d.date);
  return true;
}

void RowChecker::Row(long line, std::span<const std::string> fields) {
  const bool first = first_;
  first_ = false;
  if (IsHeader(fields)) {
    if (!first) Error(line, "a header row in the middle of the file");
    return;
  }
  // Header rows are not counted. Only the first row past the limit is an error; those after it are
  // passed over in silence.
  if (++count_ > kMaxRecords) {
    if (count_ == kMaxRecords + 1) Error(line, "more than " + std::to_string(kMaxRecords) + " rows");
    return;
  }
  if (fields.size() != kFields.size()) {
    if (first && fields.size() == 1 && fields[0].find(';') != std::string::npos)
      Error(line, "fields are separated by ';': save the file with commas, or keep the header row");
    else
      Error(line, "expected " + std::to_string(kFields.size()) + " fields, found " + std::to_string(fields.size()));
    return;
  }
  persone rec;
  bool ok = true;
  for (std::size_t k = 0; k < kFields.size(); ++k)
    ok &= kFields[k].IsDate() ? DateField(line, fields[k], rec) : Text(line, fields[k], kFields[k], rec);
  if (!ok || errors_ > 0) return;
  outfile(cards_, rec);
  ++kept_;
}
