// delete: the cards the filters find, saved as add saves; --one refuses
// unless exactly one is found. What goes is printed as diff prints it.
#include <algorithm>

#include "core/cardfile.hpp"
#include "core/cp866.hpp"
#include "core/change.hpp"
#include "select.hpp"

namespace scripts {

int Delete(const DeleteRequest& r) {
  if (r.one == r.all) throw UsageProblem("delete takes --one or --all");
  if (r.select.empty()) throw UsageProblem("delete needs a filter: --find, --where, --hired-from or --hired-to");
  const Filter filter = ParseSelection(r.select);
  CardFile file;
  CardList list;
  if (!OpenToChange(r.file, r.places, file, list, false, "nothing deleted")) return 1;
  std::vector<int> found;
  for (const persone* p : list.ById())
    if (filter.Matches(*p)) found.push_back(p->id);
  if (found.empty()) {
    Say("no card is found; nothing deleted");
    return 1;
  }
  if (r.one && found.size() > 1) {
    Say(std::to_string(found.size()) + " cards are found, and --one deletes one; nothing deleted");
    return 1;
  }
  // From the last, so that the ids found still name their cards.
  std::vector<Change> changes;
  std::string said;
  for (auto id = found.rbegin(); id != found.rend(); ++id) {
    changes.push_back(Change::Deleted(*list.Seek(*id)));
    if (!r.dry_run) list.Remove(*id);
  }
  std::reverse(changes.begin(), changes.end());
  for (const Change& c : changes) said += CardLine('-', c.card);
  if (!r.dry_run) {
    file.Changed(list, changes);
    const Result saved = file.Save(r.file, list);
    if (!saved.ok()) {
      Say(Shown(r.file) + ": " + Explain(saved));
      return 1;
    }
  }
  return Deliver("-", said) ? 0 : 1;
}

std::string CardLine(char mark, const std::string& card) {
  std::string line(1, mark);
  for (std::size_t at = 0; at < card.size();) {
    const std::size_t end = card.find("\r\n", at);
    if (at > 0) line += '\t';
    line += cp866::GlyphsInLocale(std::string_view(card).substr(at, end - at));
    at = end == std::string::npos ? card.size() : end + 2;
  }
  return line + "\n";
}

}  // namespace scripts
