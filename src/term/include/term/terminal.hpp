// The text console and the keyboard on a real terminal, through terminfo.
// Presents the console model before every blocking key read and turns what
// the terminal sends into the program's key codes.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "screen/console.hpp"
#include "screen/keyboard.hpp"
#include "term/painter.hpp"

// With no locale chosen at all (LC_ALL unset and LC_CTYPE "C" or "POSIX", as
// in many ssh sessions and containers), takes C.UTF-8 for the character type
// where the system has it, so that Cyrillic can be shown. Any locale the
// user chose, LC_ALL=C among them, stays.
void SetLocaleFromEnvironment();

// How many columns the terminal on fd has; 0 when fd is no terminal.
int OutputColumns(int fd);

// What the painter may send to a terminal of type `term`, from its terminfo
// entry (NO_COLOR heeded); nothing where terminfo does not know the type.
std::optional<TermCaps> CapsOf(const std::string& term);

class Terminal : public Keyboard {
 public:
  // Takes over the terminal; nullptr and a reason when there is none to use.
  static std::unique_ptr<Terminal> Open(std::string& error);
  ~Terminal() override;  // gives the terminal back as it was

  void Attach(const Console* con) { con_ = con; }
  // Throws EndRequest when a hangup or termination request came, or the
  // input ended.
  int ReadKey() override;

  struct Impl;
  // Only Open makes one: the constructor takes a token no one else can make.
  class OpenToken {
    OpenToken() = default;
    friend class Terminal;
  };
  Terminal(OpenToken, std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
  const Console* con_ = nullptr;
};
