// The emergency copy: where an unsaved list goes when the program is ended
// from outside, never in place of another file.
#pragma once

#include <string>

#include "core/safesave.hpp"

// Where an unsaved list goes when the program is ended from outside: beside
// the card file last opened or saved as NAME.save (staffcards.save in the
// current directory when there was none), as NAME.save.1, .2 ... when that
// name is taken, and in home under the same name when the directory cannot
// be written; where those cannot be made (a name too long), staffcards.save
// in the current directory, then in home. The copy has the card file's
// permission bits (owner-only for a new list) and is owner-only while it is
// written.
struct EmergencyCopy {
  std::string path;  // the copy written; empty when none could be
  Result result;     // then the first real reason (EEXIST when every name was taken)
};
EmergencyCopy SaveEmergencyCopy(const std::string& bytes, const std::string& cardfile, const char* home,
                                FileOps& ops = RealFileOps());
