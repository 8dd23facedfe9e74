# Run by CPack after it made the Debian packages (CPACK_POST_BUILD_SCRIPTS, set in
# cmake/packaging_deb.cmake). CPack's debug symbols package (sylvora-dbgsym_*.ddeb, CMake
# 3.25) lists the build machine's absolute paths in its md5sums, installs the debug files
# as programs and has no /usr/share/doc entry, so lintian rejects it. This makes it again
# as Debian's own dbgsym packages are: md5sums of the paths it installs, files 0644, the
# debug sections compressed, /usr/share/doc/sylvora-dbgsym a link to sylvora (whose
# copyright and changelog cover it, as it depends on sylvora of the same version).
find_program(SYLVORA_OBJCOPY objcopy REQUIRED)
find_program(SYLVORA_DPKG_DEB dpkg-deb REQUIRED)

foreach(ddeb IN LISTS CPACK_PACKAGE_FILES)
    if(NOT ddeb MATCHES "\\.ddeb$")
        continue()
    endif()
    set(dir ${ddeb}.tree)
    file(REMOVE_RECURSE ${dir})
    execute_process(COMMAND ${SYLVORA_DPKG_DEB} --raw-extract ${ddeb} ${dir} COMMAND_ERROR_IS_FATAL ANY)

    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${dir} ${dir}/usr/*)
    list(SORT files)
    set(md5sums "")
    set(kibibytes 0)
    foreach(file IN LISTS files)
        execute_process(COMMAND ${SYLVORA_OBJCOPY} --compress-debug-sections ${dir}/${file}
                        COMMAND_ERROR_IS_FATAL ANY)
        file(CHMOD ${dir}/${file} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
        file(MD5 ${dir}/${file} sum)
        string(APPEND md5sums "${sum}  ${file}\n")
        file(SIZE ${dir}/${file} size)
        math(EXPR kibibytes "${kibibytes} + (${size} + 1023) / 1024")
    endforeach()
    file(WRITE ${dir}/DEBIAN/md5sums "${md5sums}")

    file(READ ${dir}/DEBIAN/control control)
    if(NOT control MATCHES "(^|\n)Package: ([^\n]+)")
        message(FATAL_ERROR "${ddeb}: no Package field")
    endif()
    set(package ${CMAKE_MATCH_2})
    if(NOT control MATCHES "\nDepends: ([^ \n,]+)")
        message(FATAL_ERROR "${ddeb}: no Depends field")
    endif()
    set(main_package ${CMAKE_MATCH_1})
    file(MAKE_DIRECTORY ${dir}/usr/share/doc)
    file(CREATE_LINK ${main_package} ${dir}/usr/share/doc/${package} SYMBOLIC)

    # The size as dpkg counts it: each file in whole KiB, one for each folder and link.
    file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${dir} ${dir}/usr/*)
    list(LENGTH files file_count)
    list(LENGTH entries entry_count)
    math(EXPR kibibytes "${kibibytes} + ${entry_count} - ${file_count} + 1")
    string(REGEX REPLACE "\nInstalled-Size: [0-9]+" "\nInstalled-Size: ${kibibytes}" control "${control}")
    file(WRITE ${dir}/DEBIAN/control "${control}")

    # In place: CPack copies it from there into the output folder.
    execute_process(COMMAND ${SYLVORA_DPKG_DEB} --root-owner-group --build ${dir} ${ddeb}
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE ${dir})
endforeach()
