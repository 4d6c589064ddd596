# After CPack has packed a download, and before it takes the checksum: what
# CPack copies from the builder's disk is made the same for every builder.
# A tar.gz or a zip stores the builder's own user and group: pack the same
# entries again, owned by 0:0, in name order, dated from SOURCE_DATE_EPOCH.

function(repack package)
    set(entries_dir "${package}.entries")
    file(REMOVE_RECURSE "${entries_dir}")
    file(ARCHIVE_EXTRACT INPUT "${package}" DESTINATION "${entries_dir}")
    execute_process(COMMAND chmod -R u=rwX,go=rX "${entries_dir}" COMMAND_ERROR_IS_FATAL ANY)
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${entries_dir}" "${entries_dir}/*")
    list(SORT files)
    file(REMOVE "${package}")
    if(CPACK_GENERATOR STREQUAL "TGZ")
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
    file(REMOVE_RECURSE "${entries_dir}")
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
    repack("${package}")
endforeach()
