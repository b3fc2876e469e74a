#include "core/date.hpp"

#include <charconv>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One "%d" at s[i]: sign and digits. Returns false when no digit follows.
// The value saturates far outside the 16-bit range so that it cannot overflow.
bool ScanInt(std::string_view s, std::size_t& i, long& value) {
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  if (i >= s.size() || !IsDigit(s[i])) return false;
  long v = 0;
  while (i < s.size() && IsDigit(s[i])) {
    if (v < 1000000) v = v * 10 + (s[i] - '0');
    ++i;
  }
  value = neg ? -v : v;
  return true;
}

bool InRange(long v) { return v >= -32768 && v <= 32767; }

}  // namespace

int FormatDate(char* out, std::int16_t dd, std::int16_t mm, std::int16_t yy) {
  // "%d.%d.%d" without the cost of printf: saving writes one per record.
  char* p = out;
  const std::int16_t parts[3] = {dd, mm, yy};
  for (int k = 0; k < 3; ++k) {
    if (k) *p++ = '.';
    p = std::to_chars(p, out + 20, parts[k]).ptr;
  }
  *p = '\0';
  return static_cast<int>(p - out);
}

bool DateScan::Feed(std::string_view line) {
  std::size_t i = 0;
  while (step_ < 5) {
    if (step_ % 2 == 1) {
      if (i >= line.size() || line[i] != '.') return true;  // the line end is no point
      ++i;
      ++step_;
      continue;
    }
    while (i < line.size() && IsSpace(line[i])) ++i;
    if (i >= line.size()) return false;  // only white space yet: read on
    long v = 0;
    if (!ScanInt(line, i, v) || !InRange(v)) return true;
    vals_[count_++] = static_cast<std::int16_t>(v);
    ++step_;
  }
  return true;
}

DateLine ReadDateLine(std::string_view line) {
  DateLine d;
  std::int16_t vals[3] = {};
  std::size_t i = 0;
  int n = 0;
  for (; n < 3; ++n) {
    if (n > 0) {
      if (i >= line.size() || line[i] != '.') break;
      ++i;
    }
    const std::size_t before = i;
    while (i < line.size() && IsSpace(line[i])) ++i;
    d.plain &= i == before && (i >= line.size() || line[i] != '+');
    const std::size_t sign = i + (i < line.size() && (line[i] == '-' || line[i] == '+'));
    long v = 0;
    if (!ScanInt(line, i, v)) break;
    d.leading_zero |= i - sign > 1 && line[sign] == '0';
    if (!InRange(v)) {
      d.clamped = true;
      v = v < 0 ? -32768 : 32767;
    }
    vals[n] = static_cast<std::int16_t>(v);
  }
  d.exact = n == 3 && i == line.size() && !d.clamped;
  d.date = {vals[0], vals[1], vals[2]};
  return d;
}
