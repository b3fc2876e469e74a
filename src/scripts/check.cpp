// check: what is wrong in a card file, a line each, as compilers say it.
#include <cstdio>

#include "core/check.hpp"
#include "select.hpp"

namespace scripts {

namespace {

struct MendWords {
  Mend mend;
  const char* says;  // after the field's name
};
constexpr MendWords kMendWords[] = {
    {Mend::kCut, "is longer than the field holds; reading cuts it"},
    {Mend::kZeroByte, "holds a zero byte; reading cuts it there"},
    {Mend::kNotDate, "is no date d.m.y; reading takes what it can of it"},
    {Mend::kClamped, "has a number outside -32768..32767; reading takes the nearest"},
    {Mend::kMissing, "is missing: the file ends inside the card; reading leaves the rest empty"},
    {Mend::kLeftOut, ""},
};
static_assert([] {
  for (std::size_t i = 0; i < sizeof kMendWords / sizeof kMendWords[0]; ++i)
    if (kMendWords[i].mend != static_cast<Mend>(i)) return false;
  return true;
}());

std::string DateText(const Date& d) {
  char out[24];
  FormatDate(out, d.dd, d.mm, d.yy);
  return out;
}

std::string Words(const Finding& f) {
  switch (f.kind) {
    case Finding::kMended:
      if (f.mend == Mend::kLeftOut)
        return "the cards from here on are past the " + std::to_string(kMaxRecords) +
               " a list holds; reading leaves them out";
      return std::string("the ") + Def(f.field).what + " " + kMendWords[static_cast<std::size_t>(f.mend)].says;
    case Finding::kDuplicate: return "the same card as on line " + std::to_string(f.first);
    case Finding::kTwoDigitYear:
      return "the date " + DateText(f.date) + " has a two-digit year: it is the year " + std::to_string(f.date.yy) +
             ", not " + std::to_string(f.date.yy + 1900) + " or " + std::to_string(f.date.yy + 2000);
    case Finding::kNoSuchDate: return "the date " + DateText(f.date) + " is no day of the calendar";
  }
  return {};
}

}  // namespace

int Check(const std::string& file) {
  CheckResult r;
  if (file == "-") {
    CardReader reader(STDIN_FILENO);
    r = CheckCards(reader);
  } else {
    r = CheckCardFile(file);
  }
  if (!r.result.ok()) {
    Say(Shown(file) + ": " + Explain(r.result));
    return 1;
  }
  const std::string where = file == "-" ? "standard input" : Masked(file);
  std::string out;
  for (const Finding& f : r.findings) out += where + ":" + std::to_string(f.line) + ": " + Words(f) + "\n";
  if (!out.empty() && !Deliver("-", out)) return 1;
  return r.findings.empty() ? 0 : 1;
}

}  // namespace scripts
