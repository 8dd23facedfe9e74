# The Debian package of the Linux build: the window, the command line, the stand-in
# simulator, a desktop entry and an icon, under /usr. Built in a Release tree with
#   cpack --config build/CPackConfig.cmake -G DEB -B build/package
# Its dependencies come from the programs themselves (dpkg-shlibdeps), so they name
# exactly the Qt, C++ runtime and libc packages the binaries were linked against.
if(TARGET sylvora-simstub)
    include(GNUInstallDirs)
    install(TARGETS sylvora-simstub RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_NAME sylvora)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Sylvora developers <sylvora@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DESCRIPTION
    "Reads the DXT1 ground textures of a photographic scenery folder, finds the dark\n\
vegetation, keeps clear of the water and writes each tile's autogen annotation file.")
# The window's Qt platform plugin is loaded at run time, so no linked library names it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
