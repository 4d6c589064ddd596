// Making written bytes survive a pulled stick or a power cut takes a different
// call on each system; each has its own source file behind this one function.
#pragma once

#include <cstdio>

namespace romtweak {

// Hands everything written to `file`, a stream whose own buffer is already
// flushed, over to storage, and where the system needs it the current
// folder's entry for it too. False, with errno set, where storage refused.
bool sync_to_storage(std::FILE* file);

}  // namespace romtweak
