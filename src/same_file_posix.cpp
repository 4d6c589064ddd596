/*
 * Compares the device and inode numbers of the open stream and of whatever the name leads to,
 * following symbolic links.
 */
#include "same_file.hpp"

#include <sys/stat.h>

namespace romtweak {

bool names_open_file(const char* name, std::FILE* file) {
    struct stat open_status = {};
    struct stat named_status = {};
    return fstat(fileno(file), &open_status) == 0 && stat(name, &named_status) == 0 &&
           open_status.st_dev == named_status.st_dev && open_status.st_ino == named_status.st_ino;
}

}  // namespace romtweak
