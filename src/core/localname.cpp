/*
 * Converts a CP866 name to the locale's encoding through cp866::ToLocale.
 */
#include "core/localname.hpp"

#include "core/cp866.hpp"

std::string LocalFileName(const char* name) { return cp866::ToLocale(name); }
