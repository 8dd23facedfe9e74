# On Windows every program of ours carries packaging/windows/sylvora.manifest, which
# makes UTF-8 its ANSI code page (Windows 10 1903 and later; wine honours it too): the
# command line, fopen and every other narrow-character call of the C runtime then take
# and give UTF-8, as they do on Linux. Elsewhere this does nothing.
include_guard(GLOBAL)

function(sylvora_use_utf8_manifest target)
    if(NOT WIN32)
        return()
    endif()
    set(SYLVORA_MANIFEST_FILE ${CMAKE_SOURCE_DIR}/packaging/windows/sylvora.manifest)
    set(rc ${CMAKE_BINARY_DIR}/windows/sylvora_manifest.rc)
    # MinGW builds have the resource compiler (windres) enabled with C++.
    configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/manifest.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
    # The resource compiler reads the manifest: a change to it must relink the program.
    set_property(SOURCE ${rc} TARGET_DIRECTORY ${target} APPEND PROPERTY OBJECT_DEPENDS
        ${SYLVORA_MANIFEST_FILE})
endfunction()
