# Each layer of src/ sees only what it may use. A layer's headers are reached through an
# include root of its own in the build tree that holds just that layer (a link named
# after it), so that "core/x.h" resolves for everyone who links the core, while a core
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
