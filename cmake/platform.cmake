# The row of packaging/platforms.txt that this build is for, found by its
# system and architecture: platform_preset, platform_toolchain,
# platform_emulator and platform_deb. A cross build runs its tests under the row's emulator,
# and must be made with the row's toolchain; a cross build without a row, or
# a row whose emulator is missing, fails here, naming what is missing.
set(platform_table ${PROJECT_SOURCE_DIR}/packaging/platforms.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${platform_table})
file(STRINGS ${platform_table} platform_rows REGEX "^[^#]")
set(platform_preset "")
foreach(row IN LISTS platform_rows)
    string(REGEX REPLACE "[ \t]+" ";" fields "${row}")
    list(GET fields 1 system)
    list(GET fields 2 architecture)
    if(system STREQUAL CMAKE_SYSTEM_NAME AND architecture STREQUAL CMAKE_SYSTEM_PROCESSOR)
        list(GET fields 0 platform_preset)
        list(GET fields 3 platform_toolchain)
        list(GET fields 4 platform_emulator)
        list(GET fields 5 platform_deb)
        list(GET fields 7 platform_packages)
        break()
    endif()
endforeach()

if(NOT platform_preset)
    if(CMAKE_CROSSCOMPILING OR ROMTWEAK_DOWNLOADS)
        message(FATAL_ERROR "no row of packaging/platforms.txt is for ${CMAKE_SYSTEM_NAME} "
                            "${CMAKE_SYSTEM_PROCESSOR}, which this build makes: add its row "
                            "(packaging/README.md, \"Adding a platform\")")
    endif()
    return()
endif()
set(platform_where "the row ${platform_preset} of packaging/platforms.txt")
if(CMAKE_CROSSCOMPILING)
    cmake_path(GET CMAKE_TOOLCHAIN_FILE FILENAME toolchain_used)
    if(NOT toolchain_used STREQUAL platform_toolchain)
        message(FATAL_ERROR "${platform_where} is made with cmake/${platform_toolchain}, "
                            "but this build with ${CMAKE_TOOLCHAIN_FILE}")
    endif()
    if(platform_emulator STREQUAL "-")
        message(FATAL_ERROR "${platform_where} names no emulator, under which its tests would run")
    endif()
    unset(platform_emulator_path CACHE)
    find_program(platform_emulator_path ${platform_emulator} NO_CACHE)
    if(NOT platform_emulator_path)
        # Where the row's packages are all in place, no install brings the
        # emulator: the column names a program that they do not hold.
        string(REPLACE "," ";" row_packages "${platform_packages}")
        execute_process(COMMAND dpkg-query -W -f=\${db:Status-Status}\n ${row_packages}
                        OUTPUT_VARIABLE package_states ERROR_QUIET)
        string(REGEX MATCHALL "installed\n" installed_states "${package_states}")
        list(LENGTH row_packages package_count)
        list(LENGTH installed_states installed_count)
        if(installed_count EQUAL package_count)
            message(FATAL_ERROR "${platform_where} runs its tests under ${platform_emulator}, a program "
                                "that none of its packages (${platform_packages}), all installed, holds: "
                                "name in its emulator column a program that they hold (dpkg -L PACKAGE)")
        endif()
        message(FATAL_ERROR "${platform_where} runs its tests under ${platform_emulator}, which "
                            "is not installed: bash .ci/install_packages.sh platforms")
    endif()
    set(CMAKE_CROSSCOMPILING_EMULATOR ${platform_emulator_path})
endif()
