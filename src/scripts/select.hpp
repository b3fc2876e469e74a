// What the script commands share: their words read into the model's terms,
// the card file read, and what they say.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cardfile.hpp"
#include "core/cardlist.hpp"
#include "core/query.hpp"
#include "formats/names.hpp"
#include "scripts/scripts.hpp"

namespace scripts {

// The field a script names: name, post, date or address.
std::optional<Field> FieldNamed(std::string_view word);
Filter ParseSelection(const Selection& s);
std::vector<SortKey> ParseSortKeys(const std::string& keys);
std::vector<Field> ParseFields(const std::string& list);
// A date given as d.m.y or y-m-d; what an option calls it, for the error.
std::optional<Date> ParseDate(std::string_view text);
// A text of the command line, in the locale's encoding, as CP866.
std::optional<std::string> InCodePage(std::string_view text);

// "staffcards: " and the line, on standard error.
void Say(const std::string& line);
// A file's name as said: quoted, or "standard input".
std::string Shown(const std::string& path);

// The card file read whole ("-": standard input); false, said, when it
// could not be. A damaged file is read as the screen reads it, and said.
bool ReadCards(const std::string& path, CardList& list);
// The card file opened to be changed and saved through `file`, as the
// screen opens it; false, said with what was not done ("nothing added"),
// when it cannot be read or reading would mend it. A missing file is an
// empty list where `may_be_new`.
bool OpenToChange(const std::string& path, const Places& places, CardFile& file, CardList& list, bool may_be_new,
                  const char* not_done);

// Bytes to standard output (empty or "-") or by the safe save to a file.
bool Deliver(const std::string& output, const std::string& bytes);

}  // namespace scripts
