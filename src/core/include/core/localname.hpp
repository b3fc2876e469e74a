// Card file names as the user types them at the prompt, in CP866, and as
// the file system knows them, in the locale's character set.
#pragma once

#include <string>

// A name typed in CP866 as the locale spells it for the file system; empty
// when the locale cannot spell it (which opens nothing).
std::string LocalFileName(const char* cp866_name);
