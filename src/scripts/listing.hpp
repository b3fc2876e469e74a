// Cards as a script reads them: an aligned table, CSV, TSV or JSON.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/cardlist.hpp"

namespace scripts {

enum class Format { kTable, kCsv, kTsv, kJson };
std::optional<Format> FormatNamed(const std::string& word);

// The cards, in this order, of these fields. The table's columns are as
// wide as their longest value, cut to fit `columns` when that is not 0;
// table and TSV are in the locale's encoding, CSV and JSON in UTF-8.
std::string Render(Format format, const std::vector<const persone*>& cards, std::span<const Field> fields,
                   int columns);

}  // namespace scripts
