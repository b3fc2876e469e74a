// add: one card, each field taken as the entry form takes it, appended and
// saved as the screen saves: the safe save under the lock, merged with what
// another program saved meanwhile, journalled until it is in place.
#include <iterator>
#include <memory>

#include "core/cardfile.hpp"
#include "core/change.hpp"
#include "core/date.hpp"
#include "select.hpp"

namespace scripts {

namespace {

// The text as the entry form would hold it: in the code page, no control
// code (a line break would split the card), no longer than the field.
void TakeText(persone& p, const FieldDef& f, const std::string& given) {
  const auto cp = InCodePage(given);
  const std::string option = std::string("--") + f.key;
  if (!cp) throw UsageProblem(option + ": " + Quoted(given) + " holds a character no card can hold");
  for (const char c : *cp)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      throw UsageProblem(option + ": " + Quoted(given) + " holds a control character");
  if (cp->size() > f.size - 1)
    throw UsageProblem(option + ": " + Quoted(given) + " is longer than the " + std::to_string(f.size - 1) +
                       " characters the " + f.what + " holds");
  cp->copy(f.text(p), cp->size());
}

// The date as the form reads it: three numbers d.m.y, each in -32768..32767.
void TakeDate(persone& p, const std::string& given) {
  const DateLine d = ReadDateLine(given);
  if (!d.exact) throw UsageProblem("--date: " + Quoted(given) + " is no date d.m.y");
  SetDate(p, d.date);
}

}  // namespace

int Add(const AddRequest& r) {
  auto card = std::make_unique<persone>();
  const std::string* given[] = {&r.name, &r.post, &r.date, &r.address};
  static_assert(std::size(given) == kFields.size());
  for (const FieldDef& f : kFields) {
    const std::string& value = *given[static_cast<std::size_t>(f.field)];
    if (f.IsDate()) TakeDate(*card, value);
    else TakeText(*card, f, value);
  }
  CardFile file;
  CardList list;
  // A new card file is made; one that cannot be read is left alone.
  if (!OpenToChange(r.file, r.places, file, list, true, "nothing added")) return 1;
  if (list.Full()) {
    Say(Shown(r.file) + ": the list holds " + std::to_string(kMaxRecords) + " employees, the most it can; nothing added");
    return 1;
  }
  list.AddItem(std::move(card));
  file.Changed(list, std::vector<Change>{Change::Added(*list.end)});
  const Result saved = file.Save(r.file, list);
  if (!saved.ok()) {
    Say(Shown(r.file) + ": " + Explain(saved));
    return 1;
  }
  return 0;
}

}  // namespace scripts
