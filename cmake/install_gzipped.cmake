# sylvora_install_gzipped(FILE DESTINATION NAME): installs FILE (a source file or one made
# by a custom command of the calling folder) as DESTINATION/NAME.gz. Manual pages and
# changelogs are installed so, as Debian's policy asks. gzip -n leaves the file's name
# and time out of the header, so the same text always gives the same bytes.
include_guard(GLOBAL)
find_program(SYLVORA_GZIP gzip REQUIRED)

function(sylvora_install_gzipped file destination name)
    set(gz ${CMAKE_CURRENT_BINARY_DIR}/gzipped/${name}.gz)
    add_custom_command(OUTPUT ${gz}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/gzipped
        COMMAND ${SYLVORA_GZIP} -9 -n -c ${file} > ${gz}
        DEPENDS ${file}
        COMMENT "Compressing ${name}" VERBATIM)
    add_custom_target(gzip-${name} ALL DEPENDS ${gz})
    install(FILES ${gz} DESTINATION ${destination})
endfunction()
