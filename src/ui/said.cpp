#include "ui/said.hpp"

#include <ctime>

#include "core/result.hpp"

namespace {

std::string When(std::time_t t) {
  char when[32] = "an unknown time";
  if (const std::tm* tm = std::localtime(&t)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", tm);
  return when;
}

}  // namespace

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
  }
  return file + "?";
}
