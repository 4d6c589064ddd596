#include "console_window.hpp"

namespace romtweak {

// A terminal outlives the programs run in it: there is nothing to wait for.
void wait_before_closing(int /*status*/) {}

}  // namespace romtweak
