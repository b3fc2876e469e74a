#include "formats/csvwrite.hpp"

#include <cstring>

#include "core/cp866.hpp"

namespace {

// A field's CP866 bytes straight into CSV at out, which has room for 3 + 4
// bytes a byte of the field; returns the end. No glyph's UTF-8 holds an
// ASCII byte, so the bytes tell whether quotes are needed: the separator or a
// quote, or a blank at either end (no byte of a field is a line break or a
// Tab).
char* PutText(char* out, std::string_view text, char sep) {
  bool quote = !text.empty() && (text.front() == ' ' || text.back() == ' ');
  for (const char c : text) quote |= c == sep || c == '"';
  if (quote) *out++ = '"';
  for (const char c : text) {
    if (c == '"') *out++ = '"';
    out = cp866::PutUtf8(out, static_cast<std::uint8_t>(c));
  }
  if (quote) *out++ = '"';
  return out;
}

}  // namespace

void AppendCsvHeader(std::string& out, char sep, std::span<const Field> fields) {
  for (const Field f : fields) {
    if (f != fields.front()) out += sep;
    out += Def(f).header;
  }
  out += "\r\n";
}

void AppendCsvRow(std::string& out, const persone& p, char sep, std::span<const Field> fields) {
  // The row on the stack, then one append: each field at most the longest
  // a field can be, each byte at most a doubled quote or 3 of UTF-8.
  char row[kFields.size() * (3 + 4 * kLongestField) + 2];
  char* at = row;
  char date[24];
  for (const Field f : fields) {
    if (f != fields.front()) *at++ = sep;
    const std::string_view text = FieldBytes(p, Def(f), date);
    at = PutText(at, text.substr(0, kLongestField), sep);
  }
  *at++ = '\r';
  *at++ = '\n';
  out.append(row, static_cast<std::size_t>(at - row));
}

std::string ExportCsv(const CardList& list) {
  std::string out;
  out.reserve(static_cast<std::size_t>(list.count) * 128 + 64);
  AppendCsvHeader(out);
  for (const persone* p = list.beg.get(); p; p = p->next.get()) AppendCsvRow(out, *p);
  return out;
}
