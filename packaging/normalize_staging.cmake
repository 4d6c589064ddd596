# Before each download is packed: folders and programs 755, other files 644,
# whatever the builder's umask made of them.
execute_process(COMMAND chmod -R u=rwX,go=rX "${CPACK_TEMPORARY_DIRECTORY}"
                COMMAND_ERROR_IS_FATAL ANY)
