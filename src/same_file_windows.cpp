#include "same_file.hpp"

#include <io.h>
#include <windows.h>

namespace romtweak {

namespace {

// A file is known by its volume's serial number and its index on the volume.
bool same_identity(const BY_HANDLE_FILE_INFORMATION& one, const BY_HANDLE_FILE_INFORMATION& other) {
    return one.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
           one.nFileIndexHigh == other.nFileIndexHigh && one.nFileIndexLow == other.nFileIndexLow;
}

}  // namespace

bool names_open_file(const char* name, std::FILE* file) {
    BY_HANDLE_FILE_INFORMATION open_info{};
    // The runtime hands the stream's handle over as an integer.
    const intptr_t os_handle = _get_osfhandle(_fileno(file));
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    const HANDLE open_handle = reinterpret_cast<HANDLE>(os_handle);
    if (open_handle == INVALID_HANDLE_VALUE ||
        GetFileInformationByHandle(open_handle, &open_info) == 0) {
        return false;
    }
    // No access rights are asked for: the handle only reads the identity.
    const HANDLE named_handle =
        CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named_handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION named_info{};
    const bool known = GetFileInformationByHandle(named_handle, &named_info) != 0;
    // A handle with no access has nothing to flush: its closing cannot lose data.
    CloseHandle(named_handle);
    return known && same_identity(open_info, named_info);
}

}  // namespace romtweak
