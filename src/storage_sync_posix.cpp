#include "storage_sync.hpp"

#include <cerrno>

#include <unistd.h>

namespace romtweak {

namespace {

// A place with no sync of its own (/dev/null, a FIFO, some special file
// systems): the bytes went as well as that place allows, so no failure.
bool sync_not_offered(int error) { return error == EINVAL || error == ENOTSUP; }

// The file's own bytes are on storage already: a folder that has no sync, or
// that this user may not open, is no failure either.
bool folder_sync_excused(int error) { return error == EACCES || sync_not_offered(error); }

// A new file keeps its name after a power cut only once its folder's entry
// is on storage too. Opened as a stream, like the files: the program then
// asks the dynamic loader for no more of the C library than it must.
bool sync_current_folder() {
    std::FILE* folder = std::fopen(".", "r");
    if (folder == nullptr) {
        return folder_sync_excused(errno);
    }
    if (fsync(fileno(folder)) != 0 && !folder_sync_excused(errno)) {
        const int sync_error = errno;
        // The sync's failure is the one to report; the close's result is
        // looked at only so as not to hide it.
        (void)std::fclose(folder);
        errno = sync_error;
        return false;
    }
    return std::fclose(folder) == 0;
}

}  // namespace

bool sync_to_storage(std::FILE* file) {
    if (fsync(fileno(file)) != 0 && !sync_not_offered(errno)) {
        return false;
    }
    return sync_current_folder();
}

}  // namespace romtweak
