# Read by CPack before each generator runs.

# The tar.gz takes its own component, one folder, which is no part of a plain
# cmake --install.
if(CPACK_GENERATOR STREQUAL "TGZ")
    set(CPACK_COMPONENTS_ALL tarball)
    set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)

set(romtweak_source_dir "${CPACK_ROMTWEAK_SOURCE_DIR}")
include(${CPACK_ROMTWEAK_SOURCE_DIR}/packaging/source_date.cmake)
