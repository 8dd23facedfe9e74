# Packages built with CPack. Included from the end of the top-level CMakeLists.txt.
#
# Linux: a Debian package (cmake/packaging_deb.cmake).
#
# Windows: an NSIS installer (Debian's nsis package gives makensis), built in the cross
# build tree with
#   cpack --config build-windows/CPackConfig.cmake -B build-windows/package
# It installs, under the folder the user picks (by default Program Files\Sylvora):
#   bin\sylvora.exe                                the window (when the build has Qt)
#   bin\sylvora-cli.exe, bin\sylvora-simstub.exe   self-contained, no DLLs
#   README.md, licenses\                           the notices of what the programs hold
#   samples\                                       the sample textures of data/samples
# with a Start menu entry for the window, and can put bin on the PATH. Silent install: Sylvora-VERSION-win64.exe /S /D=C:\Folder
# (/D last, unquoted even with spaces).
set(CPACK_PACKAGE_NAME "Sylvora")
set(CPACK_PACKAGE_VENDOR "Sylvora")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Plants autogen trees on photographic flight-simulator scenery")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Sylvora")
set(CPACK_RESOURCE_FILE_README ${CMAKE_SOURCE_DIR}/README.md)

if(WIN32)
    if(TARGET sylvora)
        install(TARGETS sylvora RUNTIME DESTINATION bin)
        # The Start menu entry "Sylvora" opens the window.
        set(CPACK_PACKAGE_EXECUTABLES sylvora Sylvora)
    endif()
    install(TARGETS sylvora-cli RUNTIME DESTINATION bin)
    if(TARGET sylvora-simstub)
        install(TARGETS sylvora-simstub RUNTIME DESTINATION bin)
    endif()
    install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION .)
    # The programs carry Qt (LGPL-3.0, linked statically: the sources here let a user
    # relink sylvora.exe with another Qt), stb, CLI11, nlohmann-json and the MinGW-w64
    # runtime: their notices and licence texts, as the build machine's packages give them.
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/windows/THIRD-PARTY-NOTICES.txt DESTINATION licenses)
    foreach(notice
            "qt6-base-dev/copyright|Qt-copyright.txt"
            "libstb-dev/copyright|stb-copyright.txt"
            "libcli11-dev/copyright|CLI11-copyright.txt"
            "nlohmann-json3-dev/copyright|nlohmann-json-copyright.txt"
            "mingw-w64-common/copyright|mingw-w64-copyright.txt"
            "gcc-mingw-w64-base/copyright|gcc-runtime-copyright.txt")
        string(REPLACE "|" ";" notice "${notice}")
        list(GET notice 0 from)
        list(GET notice 1 to)
        if(EXISTS /usr/share/doc/${from})
            install(FILES /usr/share/doc/${from} DESTINATION licenses RENAME ${to})
        endif()
    endforeach()
    foreach(text LGPL-3 GPL-3)
        if(EXISTS /usr/share/common-licenses/${text})
            install(FILES /usr/share/common-licenses/${text} DESTINATION licenses RENAME ${text}.txt)
        endif()
    endforeach()
    install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/samples/ DESTINATION samples)

    set(CPACK_GENERATOR NSIS)
    set(CPACK_PACKAGE_FILE_NAME "Sylvora-${PROJECT_VERSION}-win64")
    set(CPACK_NSIS_PACKAGE_NAME "Sylvora ${PROJECT_VERSION}")
    set(CPACK_NSIS_DISPLAY_NAME "Sylvora ${PROJECT_VERSION}")
    set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
    # A 64-bit installer like the programs it holds (it also runs under a wine without
    # its 32-bit part), and a Unicode one, so that an install folder such as
    # C:\Users\José\Sylvora is taken as it is.
    set(CPACK_NSIS_DEFINES "Target amd64-unicode")
    # There is no license text to agree to: no license page (CPack would show its
    # generic placeholder).
    set(CPACK_NSIS_LICENSE_PAGE "; no license page")
    # The installer offers to put bin on the PATH, so that sylvora-cli runs from any
    # command prompt.
    set(CPACK_NSIS_MODIFY_PATH ON)
    set(CPACK_NSIS_EXECUTABLES_DIRECTORY bin)
    set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
    # A start-menu entry that opens a command prompt in the program folder, and the README.
    set(CPACK_NSIS_CREATE_ICONS_EXTRA
        "CreateShortCut '$SMPROGRAMS\\$STARTMENU_FOLDER\\Sylvora command line.lnk' '$SYSDIR\\cmd.exe' '/k cd /d \"$INSTDIR\\bin\" && sylvora-cli --help' '$INSTDIR\\bin\\sylvora-cli.exe' 0
  CreateShortCut '$SMPROGRAMS\\$STARTMENU_FOLDER\\README.lnk' '$INSTDIR\\README.md'")
    set(CPACK_NSIS_DELETE_ICONS_EXTRA
        "Delete '$SMPROGRAMS\\$MUI_TEMP\\Sylvora command line.lnk'
  Delete '$SMPROGRAMS\\$MUI_TEMP\\README.lnk'")

    # The icon: on the installer and the uninstaller, and on the entry of "Add or remove
    # programs" (the window's, else the command line's). The Start menu entries take
    # their programs' icons.
    set(CPACK_NSIS_MUI_ICON ${SYLVORA_ICON_FILE})
    set(CPACK_NSIS_MUI_UNIICON ${SYLVORA_ICON_FILE})
    if(TARGET sylvora)
        set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\sylvora.exe")
    else()
        set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\sylvora-cli.exe")
    endif()
    include(${CMAKE_CURRENT_LIST_DIR}/packaging_nsis_uninstall.cmake)
else()
    include(${CMAKE_CURRENT_LIST_DIR}/packaging_deb.cmake)
endif()

include(CPack)
