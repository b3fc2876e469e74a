// Card lists as CSV for scripts: RFC 4180 (comma, quotes where needed,
// CR LF), UTF-8, four columns under the header
// "ФИО,Должность,Дата поступления,Адрес". Text goes through the code page's
// own table both ways, so every byte a field can hold comes back as it was.
#pragma once

#include <cstddef>
#include <functional>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/cardlist.hpp"
#include "formats/csvwrite.hpp"
#include "formats/rows.hpp"


// Reads CSV as it comes: `read` fills a buffer and returns how many bytes
// it put there, 0 at the end, or -1 on an error (errno set). Rows go to
// `rows` with the physical line they begin on (LF, CR LF and a lone CR each
// end a line); a byte-order mark, a header row and, when the header says so,
// ';' between fields are fine. Memory stays bounded whatever comes: no row
// is kept longer than a card's fields can be. False on a read error.
using ReadFn = std::function<long(char* buf, std::size_t size)>;
bool ReadCsv(const ReadFn& read, RowChecker& rows, std::size_t block = std::size_t{1} << 16);

// The same over bytes in memory, with every problem returned; the list is
// replaced only when there is no error.
// The bytes are handed over at most `piece` at a time, as a pipe may bring
// them; the result must not depend on it.
std::vector<RowProblem> ImportCsv(std::string_view csv, CardList& list, std::size_t piece = SIZE_MAX);
