// A program started by a double-click, or by dropping a file on it, gets a
// console window of its own, which closes the moment the program ends: a
// failure reported there would be gone before anyone could read it.
#pragma once

#include <cstdlib>

namespace romtweak {

// Whether a run that ends with `status` must wait for a key before its window
// closes. `console_processes` is how many processes share the console: 1 when
// the window is this program's alone; more under cmd, a batch file or
// PowerShell, whose window stays; 0 with no console at all.
constexpr bool waits_before_closing(int status, unsigned long console_processes) {
    return status != EXIT_SUCCESS && console_processes == 1;
}

// After a failure in a window of the program's own, asks for a key on standard
// error and waits for it; elsewhere returns at once.
void wait_before_closing(int status);

}  // namespace romtweak
