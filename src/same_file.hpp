// Telling whether two names lead to one file takes a different call on each
// system; each has its own source file behind this one function.
#pragma once

#include <cstdio>

namespace romtweak {

// Whether `name` leads to the file open as `file`, by a hard or a symbolic
// link. False where `name` does not exist or cannot be looked up: opening it
// then tells why.
bool names_open_file(const char* name, std::FILE* file);

}  // namespace romtweak
