#include "storage_sync.hpp"

#include <io.h>

namespace romtweak {

// _commit is FlushFileBuffers. Its runtime reports a device's errors as
// EINVAL too, so every failure counts. A folder's entries need no sync here.
bool sync_to_storage(std::FILE* file) { return _commit(_fileno(file)) == 0; }

}  // namespace romtweak
