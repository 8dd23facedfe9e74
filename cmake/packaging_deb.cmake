# The Debian package of the Linux build: the window, the command line, the stand-in
# simulator, their manual pages, a desktop entry with its icon and AppStream metadata,
# under /usr; and sylvora-dbgsym with their debug information. Built in a Release tree
# with
#   cpack --config build/CPackConfig.cmake -G DEB -B build/package
# Its dependencies come from the programs themselves (dpkg-shlibdeps), so they name
# exactly the Qt, C++ runtime and libc packages the binaries were linked against.
# scripts/deb-test.sh checks it with lintian, desktop-file-validate and appstreamcli.
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/install_gzipped.cmake)
set(SYLVORA_LINUX_FILES ${CMAKE_SOURCE_DIR}/packaging/linux)
set(SYLVORA_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/sylvora)  # the package's name, not the project's

# The project's contact address, the one its commits carry.
set(SYLVORA_MAINTAINER "Sylvora developers <maintainers@users.noreply.c-seed-69869983.example>")
# The project has no web site yet: a reserved example address stands in for it as the
# AppStream homepage and the base of the screenshots' addresses (docs/ of this tree),
# and the AppStream id follows it. Both change when the project gets its own address.
set(SYLVORA_HOMEPAGE "https://sylvora.example.org")
set(SYLVORA_APPSTREAM_ID "org.example.sylvora")

# ---- The newest changelog entry: its version must be the project's ----
# The changelog is the one record of releases; the AppStream release takes its date.
file(STRINGS ${SYLVORA_LINUX_FILES}/changelog changelog_head LIMIT_COUNT 1)
file(STRINGS ${SYLVORA_LINUX_FILES}/changelog changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^sylvora \\(([^)]+)\\) ")
    message(FATAL_ERROR "packaging/linux/changelog: the first line is not an entry's head")
endif()
set(SYLVORA_RELEASE_VERSION ${CMAKE_MATCH_1})
if(NOT SYLVORA_RELEASE_VERSION STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "packaging/linux/changelog: the newest entry is ${SYLVORA_RELEASE_VERSION}, "
        "the project is ${PROJECT_VERSION}: add an entry for ${PROJECT_VERSION}")
endif()
if(NOT changelog_trailer MATCHES ">  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    message(FATAL_ERROR "packaging/linux/changelog: the newest entry has no date")
endif()
set(day ${CMAKE_MATCH_1})
set(year ${CMAKE_MATCH_3})
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${CMAKE_MATCH_2} month)
if(month LESS 0)
    message(FATAL_ERROR "packaging/linux/changelog: no month ${CMAKE_MATCH_2} in the newest entry's date")
endif()
math(EXPR month "${month} + 1")
if(month LESS 10)
    set(month 0${month})
endif()
if(day LESS 10)
    set(day 0${day})
endif()
set(SYLVORA_RELEASE_DATE ${year}-${month}-${day})

# ---- What the package holds beside the programs ----
if(TARGET sylvora-simstub)
    install(TARGETS sylvora-simstub RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    configure_file(${SYLVORA_LINUX_FILES}/sylvora-simstub.1.in ${CMAKE_BINARY_DIR}/man/sylvora-simstub.1 @ONLY)
    sylvora_install_gzipped(${CMAKE_BINARY_DIR}/man/sylvora-simstub.1 ${CMAKE_INSTALL_MANDIR}/man1 sylvora-simstub.1)
endif()
if(TARGET sylvora)
    configure_file(${SYLVORA_LINUX_FILES}/sylvora.1.in ${CMAKE_BINARY_DIR}/man/sylvora.1 @ONLY)
    sylvora_install_gzipped(${CMAKE_BINARY_DIR}/man/sylvora.1 ${CMAKE_INSTALL_MANDIR}/man1 sylvora.1)
    # The desktop's menus offer the window; software centres list it from its metainfo.
    install(FILES ${SYLVORA_LINUX_FILES}/sylvora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${SYLVORA_LINUX_FILES}/sylvora.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    configure_file(${SYLVORA_LINUX_FILES}/sylvora.metainfo.xml.in
                   ${CMAKE_BINARY_DIR}/${SYLVORA_APPSTREAM_ID}.metainfo.xml @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/${SYLVORA_APPSTREAM_ID}.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()
install(FILES ${SYLVORA_LINUX_FILES}/copyright DESTINATION ${SYLVORA_DOC_DIR})
sylvora_install_gzipped(${SYLVORA_LINUX_FILES}/changelog ${SYLVORA_DOC_DIR} changelog)

# ---- Debug information for sylvora-dbgsym ----
# Our code in the shipped programs is compiled with debug information as well (the
# machine code is the same as without it); CPack strips the installed programs and moves
# what it took into the dbgsym package, found by build id. The engine (core, platform,
# the stand-in) gets all of it (-g); the two front ends get functions and line tables
# (-g1: backtraces with file and line), because with -g their option, JSON and Qt
# templates take up to half as long again to compile (the command line's first unity
# source: 44 s, 69 s with -g, 43 s with -g1). Source paths in it are relative to the
# checkout, so checkouts share these compiles through ccache. Tests and benchmarks are
# left as they are.
function(sylvora_compile_with_debug_info target)
    get_target_property(imported ${target} IMPORTED)
    get_target_property(type ${target} TYPE)
    get_property(done TARGET ${target} PROPERTY SYLVORA_DEBUG_INFO)
    if(imported OR done)
        return()
    endif()
    set_property(TARGET ${target} PROPERTY SYLVORA_DEBUG_INFO ON)
    if(type STREQUAL INTERFACE_LIBRARY)
        get_target_property(libraries ${target} INTERFACE_LINK_LIBRARIES)
    else()
        get_target_property(folder ${target} SOURCE_DIR)
        file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${folder})
        if(folder MATCHES "^src/(cli|gui)(/|$)")
            set(level -g1)
        else()
            set(level -g)
        endif()
        set_property(TARGET ${target} APPEND PROPERTY COMPILE_OPTIONS
            ${level} -fdebug-prefix-map=${CMAKE_SOURCE_DIR}=.)
        get_target_property(libraries ${target} LINK_LIBRARIES)
    endif()
    foreach(library IN LISTS libraries)
        if(TARGET ${library})
            sylvora_compile_with_debug_info(${library})
        endif()
    endforeach()
endfunction()
foreach(program sylvora sylvora-cli sylvora-simstub)
    if(TARGET ${program})
        sylvora_compile_with_debug_info(${program})
    endif()
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_NAME sylvora)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SYLVORA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_dbgsym.cmake)
# Lines of at most 80 columns, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION
    "Reads the DXT1 ground textures of a photographic scenery folder, finds the\n\
dark vegetation, keeps clear of the water and writes each tile's autogen\n\
annotation file. Holds the window sylvora, the command line sylvora-cli and\n\
the stand-in simulator sylvora-simstub.")
# The window's Qt platform plugin is loaded at run time, so no linked library names it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
