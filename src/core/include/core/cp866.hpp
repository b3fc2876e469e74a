// Code page 866: the DOS Cyrillic code page in which every text of the program
// and of its card files is held. One table maps all 256 bytes to the glyph the
// DOS screen showed for them (so 0x01 is a smiley, not a control character);
// the way back is derived from it.
#pragma once

#include <array>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cp866 {

inline constexpr std::array<char32_t, 256> kToUnicode = {
    // 0x00-0x1F: the glyphs of the DOS screen font, not control characters.
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    U'А', U'Б', U'В', U'Г', U'Д', U'Е', U'Ж', U'З', U'И', U'Й', U'К', U'Л', U'М', U'Н', U'О', U'П',
    U'Р', U'С', U'Т', U'У', U'Ф', U'Х', U'Ц', U'Ч', U'Ш', U'Щ', U'Ъ', U'Ы', U'Ь', U'Э', U'Ю', U'Я',
    U'а', U'б', U'в', U'г', U'д', U'е', U'ж', U'з', U'и', U'й', U'к', U'л', U'м', U'н', U'о', U'п',
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'р', U'с', U'т', U'у', U'ф', U'х', U'ц', U'ч', U'ш', U'щ', U'ъ', U'ы', U'ь', U'э', U'ю', U'я',
    U'Ё', U'ё', U'Є', U'є', U'Ї', U'ї', U'Ў', U'ў', U'°', U'∙', U'·', U'√', U'№', U'¤', U'■', U'\u00A0',
};

constexpr char32_t ToUnicode(std::uint8_t b) { return kToUnicode[b]; }

// The way back from the table, for every code point up to the last glyph:
// ASCII as itself, then the letters and lines of 0x80-0xFF, then the glyphs
// of 0x01-0x1F and 0x7F (byte 0 shows a blank, which is 0x20 coming back).
inline constexpr char32_t kLastGlyph = 0x266B;  // ♫
inline constexpr auto kFromGlyph = [] {
  std::array<std::int16_t, kLastGlyph + 1> t{};
  for (auto& b : t) b = -1;
  t[kToUnicode[0x7F]] = 0x7F;
  for (int b = 0x1F; b >= 1; --b) t[kToUnicode[b]] = static_cast<std::int16_t>(b);
  for (int b = 0xFF; b >= 0x80; --b) t[kToUnicode[b]] = static_cast<std::int16_t>(b);
  for (int b = 0x20; b < 0x7F; ++b) t[static_cast<std::size_t>(b)] = static_cast<std::int16_t>(b);
  return t;  // a control code stays -1: no byte shows it
}();
static_assert([] {
  for (const char32_t u : kToUnicode)
    if (u > kLastGlyph) return false;
  return true;
}());

// The CP866 byte whose glyph is this code point, or -1 when the table has
// none (a control code has none: 0x1B is "←").
constexpr int FromGlyph(char32_t u) { return u <= kLastGlyph ? kFromGlyph[u] : -1; }

// The same for a two-byte UTF-8 sequence, straight from its bytes: a lead
// byte C2-DF and a continuation byte, which hold U+0080..U+07FF, where the
// code page's letters are; -1 for a code point the code page lacks. The
// caller checks the two bytes' forms.
inline constexpr auto kFromTwoBytes = [] {
  std::array<std::int16_t, 32 * 64> t{};
  for (std::size_t u = 0; u < t.size(); ++u) t[u] = u < 0x80 ? -1 : kFromGlyph[u];
  return t;
}();
constexpr int FromTwoBytes(unsigned char lead, unsigned char trail) {
  return kFromTwoBytes[static_cast<std::size_t>(lead & 0x1F) << 6 | (trail & 0x3F)];
}

// A two-byte sequence at p, which has `left` bytes: the CP866 byte it
// stands for, or -1 when it is no two-byte sequence or one the code page
// lacks. Most letters of text from outside come this way.
constexpr int FromTwoBytesAt(const unsigned char* p, std::size_t left) {
  return left >= 2 && p[0] - 0xC2u <= 0xDFu - 0xC2u && (p[1] & 0xC0) == 0x80 ? FromTwoBytes(p[0], p[1]) : -1;
}

// Letters for finding and ordering from scripts. The code page holds 66
// Russian letters, 6 Ukrainian and Belarusian ones and the Latin ones, all in
// fixed places, so one table each does what a Unicode library would for
// them, and the card files hold nothing else to fold.
//
// kFold: the byte a search compares, case folded, Ё and ё as е.
inline constexpr auto kFold = [] {
  std::array<std::uint8_t, 256> t{};
  for (std::size_t b = 0; b < 256; ++b) t[b] = static_cast<std::uint8_t>(b);
  for (std::size_t b = 'A'; b <= 'Z'; ++b) t[b] = static_cast<std::uint8_t>(b + 0x20);
  for (std::size_t b = 0x80; b <= 0x8F; ++b) t[b] = static_cast<std::uint8_t>(b + 0x20);  // А-П
  for (std::size_t b = 0x90; b <= 0x9F; ++b) t[b] = static_cast<std::uint8_t>(b + 0x50);  // Р-Я
  t[0xF0] = t[0xF1] = 0xA5;                                                                // Ё ё
  for (std::size_t b = 0xF2; b <= 0xF6; b += 2) t[b] = static_cast<std::uint8_t>(b + 1);  // Є Ї Ў
  return t;
}();
// kCollate: a byte's rank in Russian alphabetical order, case folded: ASCII
// first (as folded), then а..е, ё, ж..я, then the rest of the code page.
inline constexpr auto kCollate = [] {
  std::array<std::uint8_t, 256> t{};
  int rank = 0;
  const auto place = [&](std::size_t b) { t[b] = static_cast<std::uint8_t>(rank++); };
  for (std::size_t b = 0; b < 0x80; ++b)
    if (b < 'A' || b > 'Z') place(b);
  for (std::size_t b = 0xA0; b <= 0xA5; ++b) place(b);  // а..е
  place(0xF1);                                          // ё
  for (std::size_t b = 0xA6; b <= 0xAF; ++b) place(b);  // ж..п
  for (std::size_t b = 0xE0; b <= 0xEF; ++b) place(b);  // р..я
  for (std::size_t b = 0xB0; b <= 0xDF; ++b) place(b);
  for (std::size_t b = 0xF3; b <= 0xFF; ++b)
    if (b != 0xF4 && b != 0xF6) place(b);
  // Capitals share their small letters' ranks.
  for (std::size_t b = 'A'; b <= 'Z'; ++b) t[b] = t[b + 0x20];
  for (std::size_t b = 0x80; b <= 0x8F; ++b) t[b] = t[b + 0x20];
  for (std::size_t b = 0x90; b <= 0x9F; ++b) t[b] = t[b + 0x50];
  t[0xF0] = t[0xF1];
  t[0xF2] = t[0xF3];
  t[0xF4] = t[0xF5];
  t[0xF6] = t[0xF7];
  return t;
}();

// Whether b continues a UTF-8 sequence rather than beginning one.
constexpr bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }
// How long the sequence that a lead byte begins is (1 for ASCII and for a
// byte that begins none).
constexpr std::size_t SequenceLength(unsigned char lead) {
  return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}
// The characters of UTF-8 text: the bytes that begin one.
constexpr std::size_t Characters(std::string_view utf8) {
  std::size_t n = 0;
  for (const char c : utf8) n += !IsContinuation(static_cast<unsigned char>(c));
  return n;
}
// UTF-8 longer than `bytes` cut to at most that many, at a character's end.
constexpr std::string_view CutAtCharacter(std::string_view utf8, std::size_t bytes) {
  if (utf8.size() <= bytes) return utf8;
  std::string_view cut = utf8.substr(0, bytes);
  std::size_t lead = cut.size();
  while (lead > 0 && IsContinuation(static_cast<unsigned char>(cut[lead - 1]))) --lead;
  if (lead > 0 && lead - 1 + SequenceLength(static_cast<unsigned char>(cut[lead - 1])) > cut.size())
    cut = cut.substr(0, lead - 1);
  return cut;
}

// The CP866 byte for a code point, or -1 when the code page lacks it. Control
// codes map to themselves (a typed Ctrl key), everything else through the table.
constexpr int FromUnicode(char32_t u) {
  if (u < 0x20 || u == 0x7F) return static_cast<int>(u);
  return FromGlyph(u);
}

// Decodes one UTF-8 sequence at s[i], advancing i past it; false for bytes
// that are no UTF-8 (a stray continuation byte, a lead byte F5-FF or C0-C1,
// an overlong form, a surrogate, a sequence cut short), i then past the bad
// byte.
constexpr bool DecodeUtf8Strict(std::string_view s, std::size_t& i, char32_t& u) {
  const auto b0 = static_cast<unsigned char>(s[i++]);
  if (b0 < 0x80) {
    u = b0;
    return true;
  }
  const int extra = b0 >= 0xF5 ? -1 : b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC2 ? 1 : -1;
  if (extra < 0) return false;
  constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  char32_t v = b0 & (0x3F >> extra);
  std::size_t j = i;
  for (int k = 0; k < extra; ++k, ++j) {
    if (j >= s.size() || (static_cast<unsigned char>(s[j]) & 0xC0) != 0x80) return false;
    v = (v << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
  }
  if (v < kLeast[extra] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
  i = j;
  u = v;
  return true;
}

// The same, leniently: a bad sequence is one U+FFFD, i past its first byte.
constexpr char32_t DecodeUtf8(std::string_view s, std::size_t& i) {
  char32_t u = 0;
  return DecodeUtf8Strict(s, i, u) ? u : 0xFFFD;
}

// A code point (up to U+10FFFF) in UTF-8 into out; returns how many bytes.
constexpr std::size_t EncodeUtf8(char32_t u, char (&out)[4]) {
  if (u < 0x80) {
    out[0] = static_cast<char>(u);
    return 1;
  }
  const std::size_t n = u < 0x800 ? 2 : u < 0x10000 ? 3 : 4;
  constexpr unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
  for (std::size_t k = n - 1; k > 0; --k, u >>= 6) out[k] = static_cast<char>(0x80 | (u & 0x3F));
  out[0] = static_cast<char>(kLead[n] | u);
  return n;
}

// Each byte's glyph in UTF-8, for writing text fast: its bytes (three at most) and how many.
struct Utf8Glyph {
  char bytes[4];
  std::uint8_t size;
};
inline constexpr auto kUtf8Of = [] {
  std::array<Utf8Glyph, 256> t{};
  for (std::size_t b = 0; b < 256; ++b) {
    Utf8Glyph& g = t[b];
    g.size = static_cast<std::uint8_t>(EncodeUtf8(kToUnicode[b], g.bytes));
  }
  return t;
}();
inline void AppendUtf8Of(std::string& out, std::uint8_t b) { out.append(kUtf8Of[b].bytes, kUtf8Of[b].size); }
// The byte's glyph in UTF-8 at out, which has room for 4 bytes (one store of
// them all, what is past the glyph to be written over next); returns its end.
inline char* PutUtf8(char* out, std::uint8_t b) {
  std::memcpy(out, kUtf8Of[b].bytes, sizeof kUtf8Of[b].bytes);
  return out + kUtf8Of[b].size;
}

// Each byte's glyph in UTF-8 after what out holds: text of the card files
// as UTF-8, written in place.
inline void AppendGlyphs(std::string& out, std::string_view cp866_text) {
  const std::size_t start = out.size();
  out.resize(start + cp866_text.size() * 3 + sizeof kUtf8Of[0].bytes);  // PutUtf8 stores 4 bytes at once
  char* at = out.data() + start;
  for (const char c : cp866_text) at = PutUtf8(at, static_cast<std::uint8_t>(c));
  out.resize(static_cast<std::size_t>(at - out.data()));
}

// The locale's multibyte form (LC_CTYPE). Whether the locale has a character
// for this code point; and a CP866 text as the locale spells it, ASCII bytes
// as themselves, empty when the locale lacks a character of it.
bool LocaleEncodes(char32_t u);
// Whether the locale's character set is UTF-8: then the glyphs' own UTF-8
// is its form, without a conversion call a byte.
bool LocaleIsUtf8();
std::string ToLocale(std::string_view cp866_text);
// Every byte as the glyph the screen shows for it (0x1B as "←", never a
// control code), in the locale's encoding; '?' where the locale has none.
// For text that goes to a terminal or a pipe from the command line.
std::string GlyphsInLocale(std::string_view text);
// The same for lines of such text: the line ends and form feeds between
// them stay themselves.
std::string LinesInLocale(std::string_view text);

// Text in the locale's encoding (a command line's words) as CP866; false
// when it is no text of the locale or holds a character CP866 lacks.
bool FromLocale(std::string_view text, std::string& cp866_text);

// UTF-8 <-> CP866 for whole texts. FromUtf8 drops what CP866 lacks.
std::string ToUtf8(std::string_view cp866_text);
std::string FromUtf8(std::string_view utf8_text);
void AppendUtf8(std::string& out, char32_t u);

// A UTF-8 string literal usable as a template argument.
template <std::size_t N>
struct Utf8Literal {
  char text[N]{};
  constexpr Utf8Literal(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

template <Utf8Literal S>
constexpr std::size_t EncodedLength() {
  std::size_t n = 0;
  for (std::size_t i = 0; i < S.view().size(); ++n) DecodeUtf8(S.view(), i);
  return n;
}

template <Utf8Literal S>
constexpr auto Encode() {
  std::array<char, EncodedLength<S>() + 1> out{};
  std::size_t i = 0, k = 0;
  while (i < S.view().size()) {
    const int b = FromUnicode(DecodeUtf8(S.view(), i));
    if (b < 0) throw "character missing from code page 866";  // compile-time error
    out[k++] = static_cast<char>(b);
  }
  return out;
}

template <Utf8Literal S>
inline constexpr auto kEncoded = Encode<S>();

}  // namespace cp866

// "Файл"_cp: the program's own texts, written readably and stored as CP866,
// zero-terminated, converted at compile time.
template <cp866::Utf8Literal S>
constexpr const char* operator""_cp() {
  return cp866::kEncoded<S>.data();
}
