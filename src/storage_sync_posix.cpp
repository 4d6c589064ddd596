#include "storage_sync.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace romtweak {

namespace {

// A place with no sync of its own (/dev/null, a FIFO, some special file
// systems), or a folder this user may not open: the bytes went as well as
// that place allows, so no failure.
bool sync_not_offered(int error) { return error == EINVAL || error == ENOTSUP; }

// A new file keeps its name after a power cut only once its folder's entry
// is on storage too.
bool sync_current_folder() {
    const int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return errno == EACCES || sync_not_offered(errno);
    }
    if (fsync(folder) != 0 && !sync_not_offered(errno) && errno != EACCES) {
        const int sync_error = errno;
        // The sync's failure is the one to report; the close's result is
        // looked at only so as not to hide it.
        (void)close(folder);
        errno = sync_error;
        return false;
    }
    return close(folder) == 0;
}

}  // namespace

bool sync_to_storage(std::FILE* file) {
    if (fsync(fileno(file)) != 0 && !sync_not_offered(errno)) {
        return false;
    }
    return sync_current_folder();
}

}  // namespace romtweak
