#include "core/cp866.hpp"

#include <langinfo.h>

#include <climits>
#include <cstring>
#include <cwchar>

namespace cp866 {

void AppendUtf8(std::string& out, char32_t u) {
  char bytes[4];
  out.append(bytes, EncodeUtf8(u, bytes));
}

std::string ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) AppendUtf8Of(out, static_cast<std::uint8_t>(c));
  return out;
}

namespace {
// Appends u in the locale's form; false when the locale has no such character.
bool AppendLocale(std::string& out, char32_t u, std::mbstate_t& st) {
  char buf[MB_LEN_MAX];
  const std::size_t n = std::wcrtomb(buf, static_cast<wchar_t>(u), &st);
  if (n == static_cast<std::size_t>(-1)) return false;
  out.append(buf, n);
  return true;
}
}  // namespace

bool LocaleEncodes(char32_t u) {
  std::string out;
  std::mbstate_t st{};
  return AppendLocale(out, u, st);
}

std::string ToLocale(std::string_view text) {
  std::string out;
  std::mbstate_t st{};
  for (const char c : text) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x80) out += c;
    else if (!AppendLocale(out, ToUnicode(b), st)) return {};
  }
  return out;
}

bool LocaleIsUtf8() {
  const char* set = ::nl_langinfo(CODESET);
  return set && (std::strcmp(set, "UTF-8") == 0 || std::strcmp(set, "utf8") == 0);
}

std::string LinesInLocale(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  const bool utf8 = LocaleIsUtf8();
  if (utf8) out.reserve(text.size() * 2);
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\n' && text[i] != '\f') continue;
    const std::string_view line = text.substr(at, i - at);
    if (utf8) {
      const std::size_t start = out.size();
      out.resize(start + line.size() * 3 + 4);
      char* p = out.data() + start;
      for (const char c : line) p = PutUtf8(p, static_cast<std::uint8_t>(c));
      out.resize(static_cast<std::size_t>(p - out.data()));
    } else {
      out += GlyphsInLocale(line);
    }
    if (i < text.size()) out += text[i];
    at = i + 1;
  }
  return out;
}

std::string GlyphsInLocale(std::string_view text) {
  std::string out;
  if (LocaleIsUtf8()) {
    out.resize(text.size() * 3 + 4);
    char* at = out.data();
    for (const char c : text) {
      const auto b = static_cast<std::uint8_t>(c);
      if (b >= 0x20 && b < 0x7F) *at++ = c;
      else at = PutUtf8(at, b);
    }
    out.resize(static_cast<std::size_t>(at - out.data()));
    return out;
  }
  std::mbstate_t st{};
  for (const char c : text) {
    const auto b = static_cast<std::uint8_t>(c);
    const char32_t u = b >= 0x20 && b < 0x7F ? b : ToUnicode(b);
    if (!AppendLocale(out, u, st)) out += '?';
  }
  return out;
}

bool FromLocale(std::string_view text, std::string& out) {
  out.clear();
  std::mbstate_t st{};
  for (std::size_t i = 0; i < text.size();) {
    wchar_t w = 0;
    const std::size_t n = std::mbrtowc(&w, text.data() + i, text.size() - i, &st);
    if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) return false;
    const int b = FromUnicode(static_cast<char32_t>(w));
    if (b < 0) return false;
    out += static_cast<char>(b);
    i += n == 0 ? 1 : n;
  }
  return true;
}

std::string FromUtf8(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const int b = FromUnicode(DecodeUtf8(text, i));
    if (b >= 0) out += static_cast<char>(b);
  }
  return out;
}

}  // namespace cp866
