// What the program says on standard error of what its files went through,
// in the words of the command line: the core tells what happened, this
// says it.
#pragma once

#include <string>

#include "core/journal.hpp"

// One line for what a recovery did with one journal.
std::string Said(const Recovery& r);
