// What the program says on standard error of what its files went through,
// in the words of the command line: the core tells what happened, this
// says it.
#pragma once

#include <ctime>
#include <string>

#include "core/journal.hpp"

// A time as the lines say it: 2026-12-26 06:41:00, local time.
std::string When(std::time_t t);

// One line for what a recovery did with one journal.
std::string Said(const Recovery& r);

// The line for a list given up unsaved and kept: how many changes, and the
// command that gives them back.
std::string SaidDiscarded(long changes, const std::string& cardfile);

// A file name as the shell takes it back: quoted where it must be, control
// bytes masked.
std::string ShellWord(const std::string& s);
