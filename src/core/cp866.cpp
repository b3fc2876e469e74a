/*
 * Carries text between the code page's single bytes, UTF-8 and the multibyte encoding of the
 * current C locale. Output for the locale goes through AppendLocale one character at a time, with
 * one conversion state kept for the whole text. The functions part ways over a character with no
 * counterpart: ToLocale and FromLocale give up on the whole text, GlyphsInLocale writes a question
 * mark, and FromUtf8 drops it.
 */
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
  AppendGlyphs(out, text);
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
    // One byte the locale cannot show empties the whole result, which then looks the same as that
    // of an empty text.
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
  // Runs one step past the end so that the last line is converted too: "ab\ncd" is cut at i = 2
  // and at i = 5. The separators are copied as they are, not passed through GlyphsInLocale.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\n' && text[i] != '\f') continue;
    out += GlyphsInLocale(text.substr(at, i - at));
    if (i < text.size()) out += text[i];
    at = i + 1;
  }
  return out;
}

std::string GlyphsInLocale(std::string_view text) {
  std::string out;
  if (LocaleIsUtf8()) {  // the glyphs of 0x20-0x7E are those bytes
    AppendGlyphs(out, text);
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
    // -1 is an invalid sequence, -2 one cut short by the end of the text.
    if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) return false;
    const int b = FromUnicode(static_cast<char32_t>(w));
    if (b < 0) return false;
    out += static_cast<char>(b);
    // mbrtowc returns 0 for a zero character, which still takes up one byte; without the 1 the
    // loop would never move on.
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
