# The Windows programs' icon and version details. Included from the top-level
# CMakeLists.txt; does nothing elsewhere than on Windows.
#
# The icon is made at build time from packaging/linux/sylvora.svg, the one icon of the
# project: rsvg-convert (Debian's librsvg2-bin) draws it at each size Windows asks for,
# icotool (icoutils) packs the sizes into build/windows/sylvora.ico (256 as PNG, as
# Windows stores its large icons). The installer and its uninstaller use the same file.
#
#   sylvora_version_resource(TARGET DESCRIPTION)
# gives TARGET the icon and a version resource: file and product version from the
# project's version, product name, DESCRIPTION, and the copyright of LICENSE.
include_guard(GLOBAL)

if(NOT WIN32)
    function(sylvora_version_resource)
    endfunction()
    return()
endif()

find_program(SYLVORA_RSVG_CONVERT rsvg-convert)
find_program(SYLVORA_ICOTOOL icotool)
if(NOT SYLVORA_RSVG_CONVERT OR NOT SYLVORA_ICOTOOL)
    message(FATAL_ERROR "The Windows icon needs rsvg-convert and icotool: "
                        "apt-get install librsvg2-bin icoutils")
endif()

set(SYLVORA_ICON_FILE ${CMAKE_BINARY_DIR}/windows/sylvora.ico)
set(svg ${CMAKE_SOURCE_DIR}/packaging/linux/sylvora.svg)
set(pngs)
set(draw)
foreach(size 16 20 24 32 40 48 64 256)
    set(png ${CMAKE_BINARY_DIR}/windows/icon/sylvora-${size}.png)
    list(APPEND draw COMMAND ${SYLVORA_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${svg})
    if(size EQUAL 256)
        list(APPEND pngs --raw=${png})
    else()
        list(APPEND pngs ${png})
    endif()
endforeach()
add_custom_command(OUTPUT ${SYLVORA_ICON_FILE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/windows/icon
    ${draw}
    COMMAND ${SYLVORA_ICOTOOL} -c -o ${SYLVORA_ICON_FILE} ${pngs}
    DEPENDS ${svg}
    COMMENT "Making the Windows icon from sylvora.svg")
add_custom_target(sylvora_icon DEPENDS ${SYLVORA_ICON_FILE})

# The copyright line of LICENSE, for every program's version details.
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE SYLVORA_RC_COPYRIGHT REGEX "^Copyright" LIMIT_COUNT 1)
string(APPEND SYLVORA_RC_COPYRIGHT ", MIT licence")
set(SYLVORA_RC_COMPANY "The Sylvora developers")
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/LICENSE)

function(sylvora_version_resource target description)
    set(SYLVORA_RC_NAME ${target})
    set(SYLVORA_RC_DESCRIPTION "${description}")
    set(rc ${CMAKE_BINARY_DIR}/windows/${target}_version.rc)
    configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/version.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
    set_property(SOURCE ${rc} TARGET_DIRECTORY ${target} APPEND PROPERTY OBJECT_DEPENDS
                 ${SYLVORA_ICON_FILE})
    add_dependencies(${target} sylvora_icon)
endfunction()
