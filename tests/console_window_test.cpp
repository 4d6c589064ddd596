#include "console_window.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(WaitsBeforeClosing, OnlyAfterAFailureInAWindowOfItsOwn) {
    struct Case {
        unsigned long console_processes;
        int status;
        bool waits;
    };
    // 0: no console (a pipe, a service); 1: the program's own window (a
    // double-click, a drop); 2 or more: cmd, a batch file, PowerShell.
    const Case cases[] = {
        {1, EXIT_FAILURE, true},  {0, EXIT_FAILURE, false}, {2, EXIT_FAILURE, false},
        {5, EXIT_FAILURE, false}, {1, EXIT_SUCCESS, false}, {0, EXIT_SUCCESS, false},
        {2, EXIT_SUCCESS, false},
    };
    for (const Case& test_case : cases) {
        EXPECT_EQ(romtweak::waits_before_closing(test_case.status, test_case.console_processes),
                  test_case.waits)
            << "status " << test_case.status << ", " << test_case.console_processes
            << " processes on the console";
    }
}

}  // namespace
