#include "formats/transcode.hpp"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "core/cp866.hpp"

namespace {

// A code page as the code point of each byte, 0 where it has none; and
// the way back for the Basic Multilingual Plane, -1 where none.
struct CodePage {
  std::array<char32_t, 256> to{};
  std::vector<std::int16_t> from = std::vector<std::int16_t>(0x10000, -1);
};

// Each byte as iconv(3) reads it: the C library's knowledge of the code
// page, asked once a byte.
CodePage FromIconv(const char* name) {
  CodePage cp;
  const iconv_t cd = ::iconv_open("UTF-32LE", name);
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b);
    unsigned char out[4] = {};
    char* ip = &in;
    char* op = reinterpret_cast<char*>(out);
    std::size_t il = 1, ol = sizeof out;
    if (cd != reinterpret_cast<iconv_t>(-1) && ::iconv(cd, &ip, &il, &op, &ol) != static_cast<std::size_t>(-1))
      cp.to[static_cast<std::size_t>(b)] = out[0] | out[1] << 8 | out[2] << 16 | static_cast<char32_t>(out[3]) << 24;
  }
  if (cd != reinterpret_cast<iconv_t>(-1)) ::iconv_close(cd);
  return cp;
}

// The way back, the lowest byte for a code point that two bytes share.
CodePage WithWayBack(CodePage cp) {
  for (int b = 255; b >= 0; --b)
    if (const char32_t u = cp.to[static_cast<std::size_t>(b)]; (u != 0 || b == 0) && u < 0x10000)
      cp.from[u] = static_cast<std::int16_t>(b);
  return cp;
}

const CodePage& PageOf(CsvEncoding e) {
  static const CodePage cp1251 = [] {
    CodePage cp = FromIconv("CP1251");
    for (std::size_t b = 0; b < 0x80; ++b) cp.to[b] = static_cast<char32_t>(b);
    return WithWayBack(cp);
  }();
  // Code page 866 as the card file holds it: every byte its glyph (0x01 is
  // a smiley, as the screen shows it), but the line ends, which keep the
  // CSV's rows apart.
  static const CodePage cp866 = [] {
    CodePage cp;
    for (std::size_t b = 0; b < 256; ++b)
      cp.to[b] = b == '\n' || b == '\r' ? static_cast<char32_t>(b) : cp866::ToUnicode(static_cast<std::uint8_t>(b));
    cp.to[0] = 0;
    return WithWayBack(cp);
  }();
  return e == CsvEncoding::kCp1251 ? cp1251 : cp866;
}

}  // namespace

Transcoded FromUtf8To(CsvEncoding to, std::string_view utf8) {
  Transcoded t;
  if (to == CsvEncoding::kGuess || to == CsvEncoding::kUtf8) {
    t.bytes = utf8;
    return t;
  }
  const CodePage& cp = PageOf(to);
  t.bytes.reserve(utf8.size());
  long line = 1;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t at = i;
    const char32_t u = cp866::DecodeUtf8(utf8, i);
    const int b = u < 0x10000 ? cp.from[u] : -1;
    if (b < 0) {
      t.bad_line = line;
      t.bad_char = utf8.substr(at, i - at);
      t.bytes.clear();
      return t;
    }
    line += u == '\n';
    t.bytes += static_cast<char>(b);
  }
  return t;
}

ReadFn Utf8Reader(CsvEncoding from, ReadFn read) {
  if (from == CsvEncoding::kGuess || from == CsvEncoding::kUtf8) return read;
  const CodePage* cp = &PageOf(from);
  // What was read and converted but not yet handed over.
  auto pending = std::make_shared<std::string>();
  auto raw = std::make_shared<std::vector<char>>();
  return [cp, read, pending, raw](char* buf, std::size_t size) -> long {
    while (pending->empty()) {
      raw->resize(std::max<std::size_t>(size / 2, 1));
      const long n = read(raw->data(), raw->size());
      if (n <= 0) return n;
      for (long k = 0; k < n; ++k) {
        const char32_t u = cp->to[static_cast<unsigned char>((*raw)[static_cast<std::size_t>(k)])];
        cp866::AppendUtf8(*pending, u == 0 && (*raw)[static_cast<std::size_t>(k)] != 0 ? U'\uFFFD' : u);
      }
    }
    const std::size_t n = std::min(size, pending->size());
    std::memcpy(buf, pending->data(), n);
    pending->erase(0, n);
    return static_cast<long>(n);
  };
}
