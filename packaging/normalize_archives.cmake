# The one way every download's archive is packed, so that it is the same for
# every builder: the entries owned by 0:0, folders and programs 755 and other
# files 644, in name order, dated from SOURCE_DATE_EPOCH. A tar.gz or a zip
# would otherwise store the builder's own user, group, umask and clock.
#
# Run by CPack after it has packed a download, and before it takes the
# checksum: each of CPACK_PACKAGE_FILES is packed again from its entries.
# Or run as cmake -DENTRIES=... -DPACKAGE=... -DROMTWEAK_SOURCE_DIR=...
# -P normalize_archives.cmake, which zips the folder ENTRIES into PACKAGE.

function(pack entries_dir package generator)
    execute_process(COMMAND chmod -R u=rwX,go=rX "${entries_dir}" COMMAND_ERROR_IS_FATAL ANY)
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${entries_dir}" "${entries_dir}/*")
    list(SORT files)
    file(REMOVE "${package}")
    if(generator STREQUAL "TGZ")
        execute_process(
            COMMAND tar --create --format=gnu --owner=0 --group=0 --numeric-owner
                    "--mtime=@$ENV{SOURCE_DATE_EPOCH}" --no-recursion -C "${entries_dir}" ${files}
            COMMAND gzip -9n
            OUTPUT_FILE "${package}"
            COMMAND_ERROR_IS_FATAL ANY)
    else()
        # zip takes each date from the disk, in local time (TZ is UTC here).
        execute_process(
            COMMAND find "${entries_dir}" -exec touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" {} +
            COMMAND_ERROR_IS_FATAL ANY)
        execute_process(COMMAND zip -q -X -D "${package}" ${files}
                        WORKING_DIRECTORY "${entries_dir}" COMMAND_ERROR_IS_FATAL ANY)
    endif()
endfunction()

if(DEFINED ENTRIES)
    set(romtweak_source_dir "${ROMTWEAK_SOURCE_DIR}")
    include("${CMAKE_CURRENT_LIST_DIR}/source_date.cmake")
    pack("${ENTRIES}" "${PACKAGE}" ZIP)
    return()
endif()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
    set(entries_dir "${package}.entries")
    file(REMOVE_RECURSE "${entries_dir}")
    file(ARCHIVE_EXTRACT INPUT "${package}" DESTINATION "${entries_dir}")
    pack("${entries_dir}" "${package}" "${CPACK_GENERATOR}")
    file(REMOVE_RECURSE "${entries_dir}")
endforeach()
