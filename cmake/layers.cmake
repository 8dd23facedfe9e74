# Each layer of src/ sees only what it may use. A layer's headers are reached through an
# include root of its own in the build tree that holds just that layer (a link named
# after it), so that "cli/x.h" resolves for everyone who links the CLI, while a core
# file that includes "cli/..." or "platform/..." does not compile: those roots reach
# only the targets that link the CLI or the platform layer.
function(sylvora_layer_root target layer scope)
    set(root ${CMAKE_BINARY_DIR}/layers/${layer})
    if(NOT EXISTS ${root}/${layer})
        file(MAKE_DIRECTORY ${root})
        file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${layer} ${root}/${layer} SYMBOLIC)
    endif()
    target_include_directories(${target} ${scope} ${root})
endfunction()

# The core is split the same way into rooms (src/core/ROOM), each a library of its own,
# sylvora_core_ROOM, whose headers are reached as "core/ROOM/x.h" through a root that
# holds just that room. A room links the rooms it uses and sees nothing else: a tile
# file that includes "core/files/agn.h" does not compile. USES lists them, and is the
# one place that says which way the rooms depend.
function(sylvora_core_room room)
    cmake_parse_arguments(ARG "" "" "USES" ${ARGN})
    set(target sylvora_core_${room})
    set(root ${CMAKE_BINARY_DIR}/layers/core-${room})
    if(NOT EXISTS ${root}/core/${room})
        file(MAKE_DIRECTORY ${root}/core)
        file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/core/${room} ${root}/core/${room} SYMBOLIC)
    endif()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/core/${room}/*.cpp)
    if(sources)
        add_library(${target} STATIC ${sources})
        set(scope PUBLIC)
    else()
        add_library(${target} INTERFACE)
        set(scope INTERFACE)
    endif()
    target_include_directories(${target} ${scope} ${root})
    target_link_libraries(${target} ${scope} sylvora_options Threads::Threads)
    foreach(use ${ARG_USES})
        target_link_libraries(${target} ${scope} sylvora_core_${use})
    endforeach()
endfunction()
