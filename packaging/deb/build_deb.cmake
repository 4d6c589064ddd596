# Makes the .deb with Debian's own tools, run as
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DARCHITECTURE=... -DVERSION=... [-DHOMEPAGE=...]
#         -P build_deb.cmake
# It installs the deb component into a staging folder, gives every entry one
# mode and one date whatever the builder's umask and clock, asks dpkg-shlibdeps
# for the Depends that the program's own C library calls for (that of the
# target, for a cross build), and packs it with dpkg-deb, owned by root. The
# .deb and its SHA-256 land in BUILD_DIR.
cmake_minimum_required(VERSION 3.25)
set(romtweak_source_dir "${SOURCE_DIR}")
include(${SOURCE_DIR}/packaging/source_date.cmake)

set(staging "${BUILD_DIR}/packaging/deb-root")
set(package "romtweak_${VERSION}_${ARCHITECTURE}.deb")
file(REMOVE_RECURSE "${staging}")
execute_process(
    COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --component deb --prefix "${staging}/usr"
            --strip
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

# dpkg-shlibdeps finds the package's root by its DEBIAN folder, and reads the
# package's name from a debian/control of its own.
file(MAKE_DIRECTORY "${staging}/DEBIAN")
set(shlibs_dir "${BUILD_DIR}/packaging/deb-shlibs")
file(WRITE "${shlibs_dir}/debian/control" "Source: romtweak\n\nPackage: romtweak\nArchitecture: any\n")
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${ARCHITECTURE}
            dpkg-shlibdeps -O "${staging}/usr/bin/romtweak"
    WORKING_DIRECTORY "${shlibs_dir}"
    OUTPUT_VARIABLE substitutions COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "shlibs:Depends=([^\n]*)" depends_line "${substitutions}")
if(NOT depends_line)
    message(FATAL_ERROR "dpkg-shlibdeps named no dependency for ${staging}/usr/bin/romtweak")
endif()
set(depends "${CMAKE_MATCH_1}")

# In KiB, file by file, as dpkg counts it; the folders' own sizes vary with the
# file system, so they are left out.
file(GLOB_RECURSE payload LIST_DIRECTORIES false RELATIVE "${staging}" "${staging}/usr/*")
list(SORT payload)
set(installed_size 0)
set(md5sums "")
foreach(entry IN LISTS payload)
    file(SIZE "${staging}/${entry}" size)
    math(EXPR installed_size "${installed_size} + (${size} + 1023) / 1024")
    file(MD5 "${staging}/${entry}" md5)
    string(APPEND md5sums "${md5}  ${entry}\n")
endforeach()
if(HOMEPAGE)
    set(homepage_field "Homepage: ${HOMEPAGE}\n")
endif()
configure_file("${SOURCE_DIR}/packaging/deb/control.in" "${staging}/DEBIAN/control" @ONLY)
file(WRITE "${staging}/DEBIAN/md5sums" "${md5sums}")
# One mode for every entry, whatever the builder's umask: dpkg-deb refuses a
# control folder that others may not read, as umask 077 makes it.
execute_process(COMMAND chmod -R u=rwX,go=rX "${staging}" COMMAND_ERROR_IS_FATAL ANY)
execute_process(
    COMMAND find "${staging}" -exec touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" {} +
    COMMAND_ERROR_IS_FATAL ANY)

# One compressor thread: the same bytes however many cores the builder has.
execute_process(
    COMMAND dpkg-deb --root-owner-group -Zxz --threads-max=1 --build "${staging}"
            "${BUILD_DIR}/${package}"
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(SHA256 "${BUILD_DIR}/${package}" checksum)
file(WRITE "${BUILD_DIR}/${package}.sha256" "${checksum}  ${package}\n")
