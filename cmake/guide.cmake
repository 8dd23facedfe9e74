# The guide (the Markdown pages of docs/ and their pictures), shipped with the window:
# Help, "Help contents" reads it from share/sylvora/help beside bin (Linux, and every
# build tree) or from help beside bin (the Windows installation).
file(GLOB SYLVORA_GUIDE_FILES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/docs/*.md ${CMAKE_SOURCE_DIR}/docs/*.png ${CMAKE_SOURCE_DIR}/docs/*.svg)
set(SYLVORA_GUIDE_BUILD_DIR ${CMAKE_BINARY_DIR}/share/sylvora/help)
set(stamp ${CMAKE_BINARY_DIR}/share/sylvora/help.stamp)
add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SYLVORA_GUIDE_BUILD_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${SYLVORA_GUIDE_FILES} ${SYLVORA_GUIDE_BUILD_DIR}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${SYLVORA_GUIDE_FILES}
    COMMENT "Copying the guide to ${SYLVORA_GUIDE_BUILD_DIR}")
add_custom_target(sylvora_guide ALL DEPENDS ${stamp})

if(WIN32)
    install(FILES ${SYLVORA_GUIDE_FILES} DESTINATION help)
else()
    include(GNUInstallDirs)
    install(FILES ${SYLVORA_GUIDE_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/sylvora/help)
endif()
