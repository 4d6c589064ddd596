#include "console_window.hpp"

#include <conio.h>
#include <windows.h>
#include <cstdio>

namespace romtweak {

namespace {

// GetConsoleProcessList came with Windows XP: looked up where the program
// runs, so that it still starts on Windows 2000, where it never waits.
unsigned long console_process_count() {
    using ProcessList = DWORD(WINAPI*)(LPDWORD, DWORD);
    const HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    if (kernel32 == nullptr) {
        return 0;
    }
    // Through the generic function type, which the compiler lets any take.
    const auto generic =
        reinterpret_cast<void (*)()>(GetProcAddress(kernel32, "GetConsoleProcessList"));
    if (generic == nullptr) {
        return 0;
    }
    const auto process_list = reinterpret_cast<ProcessList>(generic);
    // Room for two is enough to tell one from more: a list that does not fit
    // is not filled, but its length is returned all the same.
    DWORD ids[2] = {};
    return process_list(ids, 2);
}

}  // namespace

void wait_before_closing(int status) {
    if (!waits_before_closing(status, console_process_count())) {
        return;
    }
    // Nothing can be done about a prompt that cannot be shown, nor a key that
    // cannot be read: the status stays the failure's.
    (void)std::fputs("Press any key to close this window.\n", stderr);
    (void)_getch();
}

}  // namespace romtweak
