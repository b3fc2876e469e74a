// The card file as vCard 4.0 (RFC 6350), for phones and mail clients: the
// name as FN and N, the position as TITLE, the address as ADR with its
// LABEL, and the date of hiring, which vCard has no property for, as
// X-STAFFCARDS-HIRED and in NOTE for people to see.
#include <string_view>
#include <vector>

#include "core/cp866.hpp"
#include "select.hpp"

namespace scripts {

namespace {

// A text value appended: backslash, comma and semicolon escaped (3.4); the
// glyphs hold no line break.
void Text(std::string& out, std::string_view cp866_text) {
  const std::size_t start = out.size();
  out.resize(start + cp866_text.size() * 4 + 4);  // an escape and 3 bytes of UTF-8 at most
  char* p = out.data() + start;
  for (const char c : cp866_text) {
    if (c == '\\' || c == ',' || c == ';') *p++ = '\\';
    p = cp866::PutUtf8(p, static_cast<std::uint8_t>(c));
  }
  out.resize(static_cast<std::size_t>(p - out.data()));
}

// A parameter value in quotes, ^ and " written as RFC 6868 has them.
void ParamValue(std::string& out, std::string_view cp866_text) {
  out += '"';
  for (const char c : cp866_text) {
    if (c == '^') out += "^^";
    else if (c == '"') out += "^'";
    else cp866::AppendUtf8Of(out, static_cast<std::uint8_t>(c));
  }
  out += '"';
}

// The content line folded onto out at 75 octets, never inside a
// character: each line after the first begins with a blank (3.2).
void Fold(std::string& out, std::string_view line) {
  std::size_t limit = 75;
  while (line.size() > limit) {
    const std::string_view part = cp866::CutAtCharacter(line, limit);
    out.append(part).append("\r\n ");
    line.remove_prefix(part.size());
    limit = 74;
  }
  out.append(line).append("\r\n");
}

// "Фамилия Имя Отчество" as family; given; additional names. Initials stay
// as written: "Иванов И.И." is the family name and the given "И.И.".
void Name(std::string& out, std::string_view name) {
  std::size_t word = 0;
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t space = std::min(name.find(' ', at), name.size());
    if (space > at) {
      if (word == 1 || word == 2) out += ';';
      else if (word > 2) out += ' ';
      Text(out, name.substr(at, space - at));
      ++word;
    }
    at = space + 1;
  }
  // Five parts in all, prefixes and suffixes empty: four semicolons.
  const std::size_t written = word == 0 ? 0 : std::min<std::size_t>(word, 3) - 1;
  out.append(4 - written, ';');
}

}  // namespace

int ExportVcard(const std::string& file, const std::string& output) {
  CardList list;
  if (!ReadCards(file, list)) return 1;
  std::string out;
  out.reserve(static_cast<std::size_t>(list.count) * 400);
  char date[24];
  std::string line;
  for (const persone* p : list.ById()) {
    const std::string_view name = FieldBytes(*p, Def(Field::kName), date);
    const std::string_view post = FieldBytes(*p, Def(Field::kDolgn), date);
    const std::string_view address = FieldBytes(*p, Def(Field::kAdres), date);
    const std::string_view hired = FieldBytes(*p, Def(Field::kDate), date);
    out += "BEGIN:VCARD\r\nVERSION:4.0\r\n";
    // Each line made in `line`, its memory kept from card to card, then folded.
    line.assign("FN:");
    Text(line, name);
    Fold(out, line);
    line.assign("N:");
    Name(line, name);
    Fold(out, line);
    if (!post.empty()) {
      line.assign("TITLE:");
      Text(line, post);
      Fold(out, line);
    }
    if (!address.empty()) {
      line.assign("ADR;LABEL=");
      ParamValue(line, address);
      line += ":;;";
      Text(line, address);
      line += ";;;;";
      Fold(out, line);
    }
    line.assign("NOTE:");
    Text(line, "Дата поступления: "_cp);
    Text(line, hired);
    Fold(out, line);
    line.assign("X-STAFFCARDS-HIRED:").append(hired);
    Fold(out, line);
    out += "END:VCARD\r\n";
  }
  return Deliver(output, out) ? 0 : 1;
}

}  // namespace scripts
