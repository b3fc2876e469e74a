// The employee record and its four fields. kFields is the one list of them:
// the card file, CSV and XLSX, the forms, the table, search and sort all go
// over it, so a field is added or widened here and nowhere else.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/cp866.hpp"
#include "core/date.hpp"

// The name's bytes with its zero. A build may widen it (the tests build
// the card file, the formats and the sorts so, to show that nothing else
// holds a field's size).
#ifndef STAFFCARDS_NAME_BYTES
#define STAFFCARDS_NAME_BYTES 30
#endif

// One employee card. Text fields hold CP866 bytes, zero-terminated.
struct persone {
  std::int16_t id = 0;  // position in the list, 1..count; never stored in a file
  char name[STAFFCARDS_NAME_BYTES] = {};
  char dolgn[15] = {};
  std::int16_t dd = 0;
  std::int16_t mm = 0;
  std::int16_t yy = 0;
  char adres[30] = {};
  persone* prev = nullptr;
  std::unique_ptr<persone> next;  // the list owns its records through next
};

// A date into a record's three fields.
inline void SetDate(persone& p, const Date& d) {
  p.dd = d.dd;
  p.mm = d.mm;
  p.yy = d.yy;
}

// In the order of a card file's lines, of CSV and XLSX columns and of the
// table's columns.
enum class Field : std::uint8_t { kName, kDolgn, kDate, kAdres };

struct FieldDef {
  Field field;
  std::size_t size;         // bytes of the text with its zero; 0 for the date, kept in dd, mm, yy
  const char* caption;      // before its input area on the forms and the card (CP866)
  const char* header;       // the column's heading in CSV and XLSX (UTF-8)
  const char* what;         // what messages on the command line call it
  const char* key;          // its word in scripts: filters, sort keys, JSON
  int column, width;        // in the table: first screen column, and how many it shows
  int input;                // width of its input area on the forms
  char* (*text)(persone&);  // the text field; nullptr for the date
  bool IsDate() const { return text == nullptr; }
};

inline constexpr std::array<FieldDef, 4> kFields = {{
    {Field::kName, sizeof persone::name, "ФИО"_cp, "ФИО", "name", "name", 2, 30, 30, [](persone& p) -> char* { return p.name; }},
    {Field::kDolgn, sizeof persone::dolgn, "Должность"_cp, "Должность", "position", "post", 33, 15, 15,
     [](persone& p) -> char* { return p.dolgn; }},
    {Field::kDate, 0, "Дата поступления"_cp, "Дата поступления", "date", "date", 49, 14, 15, nullptr},
    {Field::kAdres, sizeof persone::adres, "Адрес"_cp, "Адрес", "address", "address", 64, 16, 30, [](persone& p) -> char* { return p.adres; }},
}};

// Each field stands at its own place in the table, so that Def() finds it.
static_assert([] {
  for (std::size_t i = 0; i < kFields.size(); ++i)
    if (kFields[i].field != static_cast<Field>(i)) return false;
  return true;
}());
constexpr const FieldDef& Def(Field f) { return kFields[static_cast<std::size_t>(f)]; }
// Every field in its order, for what takes a choice of them.
inline constexpr auto kAllFields = [] {
  std::array<Field, kFields.size()> all{};
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = kFields[i].field;
  return all;
}();

// The most bytes a text field holds, its zero not counted; and the most a
// field's bytes can be as the card file writes them (a date of three
// numbers of -32768..32767 takes 20).
inline constexpr std::size_t kLongestText = [] {
  std::size_t most = 0;
  for (const FieldDef& f : kFields)
    if (f.size > most + 1) most = f.size - 1;
  return most;
}();
inline constexpr std::size_t kLongestDate = 20;
inline constexpr std::size_t kLongestField = kLongestText > kLongestDate ? kLongestText : kLongestDate;

inline char* TextOf(persone& p, Field f) { return Def(f).text(p); }
inline const char* TextOf(const persone& p, Field f) { return Def(f).text(const_cast<persone&>(p)); }
// A text field's bytes, up to its zero.
inline std::size_t TextLength(const persone& p, Field f) { return strnlen(TextOf(p, f), Def(f).size); }

// A field's bytes as a card file holds them: the text, or the date as
// "%d.%d.%d", formatted into `date`.
inline std::string_view FieldBytes(const persone& p, const FieldDef& f, char (&date)[24]) {
  static_assert(sizeof date > kLongestDate);
  if (f.IsDate()) return {date, static_cast<std::size_t>(FormatDate(date, p.dd, p.mm, p.yy))};
  return {TextOf(p, f.field), TextLength(p, f.field)};
}
