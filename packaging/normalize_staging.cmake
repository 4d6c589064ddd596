# Before each download is packed: folders and programs 755, other files 644,
# whatever the builder's umask made of them. CPack itself dates every entry
# from SOURCE_DATE_EPOCH, and the .deb's entries belong to root.
execute_process(COMMAND chmod -R u=rwX,go=rX "${CPACK_TEMPORARY_DIRECTORY}"
                COMMAND_ERROR_IS_FATAL ANY)
