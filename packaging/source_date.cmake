# Included where a download is packed, with romtweak_source_dir set: every
# date in a download is the commit's (or a fixed one, for a source with no
# git), unless SOURCE_DATE_EPOCH already names one. Told in UTC: a zip stores
# local time.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(
        COMMAND git -C "${romtweak_source_dir}" log -1 --format=%ct
        OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE git_failed ERROR_QUIET)
    if(git_failed OR NOT commit_time MATCHES "^[0-9]+$")
        set(commit_time 1796083200)  # 2026-12-01 00:00:00 UTC
    endif()
    set(ENV{SOURCE_DATE_EPOCH} ${commit_time})
endif()
set(ENV{TZ} UTC0)
