# Included where a download is packed, with romtweak_source_dir set: every
# date in a download is the one source_date.sh gives (SOURCE_DATE_EPOCH, the
# commit's or the source archive's), or a fixed one for a plain copy. Told in
# UTC: a zip stores local time.
execute_process(
    COMMAND sh "${romtweak_source_dir}/packaging/source_date.sh"
    OUTPUT_VARIABLE source_date OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE source_date_failed ERROR_QUIET)
if(source_date_failed OR NOT source_date MATCHES "^[0-9]+$")
    set(source_date 1796083200)  # 2026-12-01 00:00:00 UTC
endif()
set(ENV{SOURCE_DATE_EPOCH} ${source_date})
set(ENV{TZ} UTC0)
