# The field libraries of the vector layers, as one INTERFACE target,
# sylvora_vector_libraries, that only the core's vector room links.
#
# Header-only: libosmium (libosmium2-dev) and protozero (libprotozero-dev) read
# OpenStreetMap files, Boost.Geometry (libboost-dev) gives the R-tree, nlohmann-json
# (nlohmann-json3-dev) reads GeoJSON. Their folders are linked into the build tree and
# only that folder is put on the include path, never /usr/include itself, so that a
# cross build still finds the target's own C library headers; the Windows build takes
# the same headers.
#
# Compiled: zlib and expat. Linux links Debian's (zlib1g-dev, libexpat1-dev); the
# Windows cross build finds static ones built from Debian's sources
# (scripts/vector-mingw.sh, passed as SYLVORA_VECTOR_MINGW to the toolchain file).
set(SYLVORA_VECTOR_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(SYLVORA_VECTOR_HEADERS ${CMAKE_BINARY_DIR}/vector-headers)
foreach(header osmium/osm.hpp protozero/pbf_reader.hpp boost/geometry.hpp nlohmann/json.hpp)
    get_filename_component(folder ${header} DIRECTORY)
    find_path(SYLVORA_VECTOR_${folder}_INCLUDE_DIR ${header}
        PATHS /usr/include /usr/local/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
    if(NOT SYLVORA_VECTOR_${folder}_INCLUDE_DIR)
        message(FATAL_ERROR "${header} not found: install libosmium2-dev, libprotozero-dev, "
            "libboost-dev and nlohmann-json3-dev (scripts/setup.sh does)")
    endif()
    if(NOT EXISTS ${SYLVORA_VECTOR_HEADERS}/${folder})
        file(MAKE_DIRECTORY ${SYLVORA_VECTOR_HEADERS})
        file(CREATE_LINK ${SYLVORA_VECTOR_${folder}_INCLUDE_DIR}/${folder}
            ${SYLVORA_VECTOR_HEADERS}/${folder} SYMBOLIC)
    endif()
endforeach()

find_package(ZLIB REQUIRED)
find_package(EXPAT REQUIRED)

add_library(sylvora_vector_libraries INTERFACE)
target_include_directories(sylvora_vector_libraries SYSTEM INTERFACE ${SYLVORA_VECTOR_HEADERS})
target_link_libraries(sylvora_vector_libraries INTERFACE ZLIB::ZLIB EXPAT::EXPAT Threads::Threads)
if(WIN32)
    # expat's header declares its functions as DLL imports unless told it is static.
    target_compile_definitions(sylvora_vector_libraries INTERFACE XML_STATIC)
endif()

# The built-in rules of the vector layers, data/vector/default-rules.txt, become the
# text of core/vector/default_rules.h in FOLDER (one file, read by the program and
# printed by `sylvora-cli rules`).
function(sylvora_default_rules_header folder)
    get_filename_component(rules ${SYLVORA_VECTOR_CMAKE_DIR}/../data/vector/default-rules.txt ABSOLUTE)
    file(READ ${rules} SYLVORA_DEFAULT_RULES)
    file(CONFIGURE OUTPUT ${folder}/core/vector/default_rules.h
         CONTENT "// Made by the build from data/vector/default-rules.txt.\n#pragma once\n\n#include <string_view>\n\nnamespace sylvora {\ninline constexpr std::string_view kDefaultRulesText = R\"sylvora_rules(@SYLVORA_DEFAULT_RULES@)sylvora_rules\";\n}  // namespace sylvora\n"
         @ONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${rules})
endfunction()
