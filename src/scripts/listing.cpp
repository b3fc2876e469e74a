#include "listing.hpp"

#include <algorithm>
#include <cstdio>

#include "core/cp866.hpp"
#include "core/query.hpp"
#include "formats/csvwrite.hpp"

namespace scripts {

namespace {

struct FormatName {
  Format format;
  const char* word;
};
constexpr FormatName kFormatNames[] = {
    {Format::kTable, "table"}, {Format::kCsv, "csv"}, {Format::kTsv, "tsv"}, {Format::kJson, "json"}};

std::string_view FieldText(const persone& p, Field f, char (&date)[24]) { return FieldBytes(p, Def(f), date); }

// A date of the calendar in ISO 8601, or nothing.
std::optional<std::string> Iso(const persone& p) {
  const Date d = DateOf(p);
  if (!IsCalendarDate(d)) return std::nullopt;
  char out[24];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d", d.yy, d.mm, d.dd);
  return std::string(out);
}

// JSON text in quotes. The code page's glyphs hold no control code, so a
// quote and a backslash are all that need escapes.
void AppendJsonString(std::string& out, std::string_view cp866_text) {
  out += '"';
  for (const char c : cp866_text) {
    if (c == '"' || c == '\\') out += '\\';
    cp866::AppendUtf8Of(out, static_cast<std::uint8_t>(c));
  }
  out += '"';
}

std::string Json(const std::vector<const persone*>& cards, std::span<const Field> fields) {
  std::string out = "[";
  char date[24];
  for (const persone* p : cards) {
    out += out.size() == 1 ? "\n  {" : ",\n  {";
    out += "\"n\": " + std::to_string(p->id);
    for (const Field f : fields) {
      out += ", \"";
      out += Def(f).key;
      out += "\": ";
      AppendJsonString(out, FieldText(*p, f, date));
      if (Def(f).IsDate()) {
        out += ", \"hired\": ";
        const auto iso = Iso(*p);
        out += iso ? "\"" + *iso + "\"" : std::string("null");
      }
    }
    out += "}";
  }
  out += cards.empty() ? "]\n" : "\n]\n";
  return out;
}

// TSV: a header of the fields' words, then a line a card. A tab, a line
// break or a backslash in a value would be written \t, \n, \r, \\; the
// glyphs hold none but the backslash.
void AppendTsvValue(std::string& out, const std::string& text) {
  for (const char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
}

std::string Tsv(const std::vector<const persone*>& cards, std::span<const Field> fields) {
  std::string out;
  for (const Field f : fields) out += std::string(f == fields.front() ? "" : "\t") + Def(f).key;
  out += '\n';
  char date[24];
  for (const persone* p : cards) {
    for (const Field f : fields) {
      if (f != fields.front()) out += '\t';
      AppendTsvValue(out, cp866::GlyphsInLocale(FieldText(*p, f, date)));
    }
    out += '\n';
  }
  return out;
}

// The table: the fields' headings, then a line a card, columns two blanks
// apart, as wide as their longest value; cut to fit the terminal's width.
// Every glyph of the code page takes one column.
std::string Table(const std::vector<const persone*>& cards, std::span<const Field> fields, int columns) {
  if (cards.empty()) return {};  // as grep: nothing found, nothing shown
  std::vector<std::string> headings;
  std::vector<std::size_t> width;
  for (const Field f : fields) {
    headings.push_back(cp866::FromUtf8(Def(f).header));
    width.push_back(headings.back().size());
  }
  char date[24];
  for (const persone* p : cards)
    for (std::size_t k = 0; k < fields.size(); ++k) width[k] = std::max(width[k], FieldText(*p, fields[k], date).size());
  if (columns > 0) {
    const auto total = [&] {
      std::size_t sum = 2 * (fields.size() - 1);
      for (const std::size_t w : width) sum += w;
      return sum;
    };
    // The widest column gives up a column at a time, down to one each.
    while (total() > static_cast<std::size_t>(columns)) {
      auto widest = std::max_element(width.begin(), width.end());
      if (*widest <= 1) break;
      --*widest;
    }
  }
  std::string out;
  const auto line = [&](const auto& text_of) {
    std::string row;
    for (std::size_t k = 0; k < fields.size(); ++k) {
      std::string_view text = text_of(k);
      text = text.substr(0, width[k]);
      row += text;
      if (k + 1 < fields.size()) row.append(width[k] - text.size() + 2, ' ');
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    out += cp866::GlyphsInLocale(row);
    out += '\n';
  };
  line([&](std::size_t k) { return std::string_view(headings[k]); });
  for (const persone* p : cards) line([&](std::size_t k) { return FieldText(*p, fields[k], date); });
  return out;
}

}  // namespace

std::optional<Format> FormatNamed(const std::string& word) {
  for (const FormatName& f : kFormatNames)
    if (word == f.word) return f.format;
  return std::nullopt;
}

std::string Render(Format format, const std::vector<const persone*>& cards, std::span<const Field> fields,
                   int columns) {
  switch (format) {
    case Format::kJson: return Json(cards, fields);
    case Format::kTsv: return Tsv(cards, fields);
    case Format::kCsv: {
      std::string out;
      AppendCsvHeader(out, ',', fields);
      for (const persone* p : cards) AppendCsvRow(out, *p, ',', fields);
      return out;
    }
    case Format::kTable: break;
  }
  return Table(cards, fields, columns);
}

}  // namespace scripts
