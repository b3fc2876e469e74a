// A file's bytes, read or written whole, for the tests' fixtures and what
// the program wrote.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

// Empty when the file cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// True when all of bytes were written.
inline bool WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}
