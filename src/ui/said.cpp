/*
 * Builds the one-line messages about journals and recoveries as strings and leaves printing to the
 * caller. Said chooses the wording by the recovery's kind, with When for times and ShellWord for
 * some of the names; SaidDiscarded puts a whole command into its line, so the file name in it has
 * to survive the shell.
 */
#include "ui/said.hpp"

#include <ctime>

#include "core/result.hpp"

std::string When(std::time_t t) {
  // The placeholder stays when localtime cannot convert the value and returns null.
  char when[32] = "an unknown time";
  if (const std::tm* tm = std::localtime(&t)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", tm);
  return when;
}

std::string ShellWord(const std::string& s) {
  // An empty name has no odd character either, but unquoted it would vanish from the command line;
  // it comes out as ''.
  if (!s.empty() && s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-./+:,@") ==
                        std::string::npos)
    return s;
  std::string out = "'";
  for (const char c : s) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and Cyrillic
    // names would turn into question marks. A quote closes the string, adds an escaped quote and
    // reopens it: it's becomes 'it'\''s'.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) out += '?';
    else if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

std::string SaidDiscarded(long changes, const std::string& cardfile) {
  std::string line = "staffcards: ";  // built by appends: GCC 12 warns wrongly of "text" + a temporary here
  line.append(std::to_string(changes)).append(changes == 1 ? " unsaved change" : " unsaved changes");
  line.append(" discarded; staffcards --recover --discarded");
  // With no file name the command ends at --discarded, rather than naming ''.
  if (!cardfile.empty()) line.append(" ").append(ShellWord(cardfile));
  return line.append(" gives ").append(changes == 1 ? "it" : "them").append(" back");
}

std::string Said(const Recovery& r) {
  const std::string file = "staffcards: " + r.path + ": ";
  switch (r.kind) {
    case Recovery::kRecovered:
      return "staffcards: recovered " + std::to_string(r.changes) + (r.changes == 1 ? " change of " : " changes of ") +
             When(r.time) + " to " + r.copy +
             (r.link_dir.empty() ? std::string()
                                 : " (" + r.link_dir + " is reached through a symbolic link now: nothing was written there)");
    case Recovery::kMovedAside: return file + Explain(r.unread) + "; moved aside to " + r.path + ".damaged";
    case Recovery::kLeftAlone: return file + Explain(r.unread) + ", not a journal to recover; left alone";
    case Recovery::kInUse: return file + "in use by pid " + std::to_string(r.pid) + "? left alone";
    case Recovery::kNotWritten: return file + "the unsaved list could not be written: " + ErrorWords(r.error);
    case Recovery::kOpen:
      return "staffcards: " + ShellWord(r.cardfile) + " is open with unsaved changes in staffcards " +
             (r.host.empty() ? "pid " + std::to_string(r.pid) : "on " + ShellWord(r.host)) + " since " + When(r.time) +
             "; saves will be merged";
  }
  // Reached only by a kind that has no case above.
  return file + "?";
}
