// list: the cards the filters find, in the order asked, as a table, CSV,
// TSV or JSON.
#include "listing.hpp"
#include "select.hpp"

namespace scripts {

int List(const ListRequest& r) {
  const Filter filter = ParseSelection(r.select);
  const std::vector<SortKey> keys = ParseSortKeys(r.sort);
  const std::vector<Field> fields = ParseFields(r.fields);
  const auto format = FormatNamed(r.format.empty() ? "table" : r.format);
  if (!format) throw UsageProblem("--format: " + Quoted(r.format) + " is none of table, csv, tsv, json");
  CardList list;
  if (!ReadCards(r.file, list)) return 1;
  std::vector<const persone*> found;
  found.reserve(list.ById().size());
  for (const persone* p : list.ById())
    if (filter.Matches(*p)) found.push_back(p);
  SortForScripts(found, keys);
  if (!Deliver(r.output, Render(*format, found, fields, r.columns))) return 1;
  return found.empty() && !filter.empty() ? 1 : 0;
}

}  // namespace scripts
