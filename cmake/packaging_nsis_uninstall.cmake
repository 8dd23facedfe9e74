# What the Windows installer adds beyond its files, and how its uninstaller takes it
# away again. Included by cmake/packaging.cmake for the NSIS package.
#
# The installer writes the uninstaller's entry (the key Uninstall\Sylvora), the folder it
# installed to (Software\Sylvora\Sylvora), the Start menu folder with its shortcuts and,
# when asked, bin on the PATH of all users or of the current one. CPack's uninstaller
# removes all of it but two things, removed here: the key Software\Sylvora above the
# folder's key (when nothing else is in it), and a user's PATH that held nothing but bin,
# which CPack's removal leaves as an empty value. The user's own files (Sylvora.ini,
# scenery) are never touched: the uninstaller deletes only the files it installed, by
# name. scripts/windows-installer-test.sh lists the registry and drive C: before the
# install and after the uninstall: they must be the same.
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "${CPACK_PACKAGE_INSTALL_DIRECTORY}")
string(APPEND CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "
  DeleteRegKey SHCTX 'Software\\${CPACK_PACKAGE_VENDOR}\\${CPACK_PACKAGE_INSTALL_REGISTRY_KEY}'
  DeleteRegKey /ifempty SHCTX 'Software\\${CPACK_PACKAGE_VENDOR}'
  Push '$INSTDIR\\bin'
  Call un.RemoveFromPath
  StrCmp $ADD_TO_PATH_CURRENT_USER '1' 0 sylvora_user_path_done
    ReadRegStr $0 HKCU 'Environment' 'PATH'
    StrCmp $0 '' 0 sylvora_user_path_done
      DeleteRegValue HKCU 'Environment' 'PATH'
  sylvora_user_path_done:")

# A silent install takes the "Install Options" page's choice from /PATH=all (bin on the
# PATH of all users) or /PATH=user (of the current user); without it, the PATH stays as
# it is. Any other value stops the install before it has changed anything (the folder
# made for it is removed again when empty; it cannot be while it is the current one).
# (The header's macros are called by !insertmacro: a CPack variable cannot hold the
# "${...}" form.)
string(APPEND CPACK_NSIS_EXTRA_PREINSTALL_COMMANDS "
  !include FileFunc.nsh
  !insertmacro GetParametersCall $R0
  ClearErrors
  !insertmacro GetOptionsCall $R0 '/PATH=' $R1
  IfErrors sylvora_path_done
  StrCmp $R1 'all' sylvora_path_all
  StrCmp $R1 'user' sylvora_path_user
    MessageBox MB_OK|MB_ICONSTOP '/PATH=$R1: use /PATH=all or /PATH=user' /SD IDOK
    SetOutPath $TEMP
    RMDir $INSTDIR
    Abort
  sylvora_path_all:
    !insertmacro MUI_INSTALLOPTIONS_WRITE 'NSIS.InstallOptions.ini' 'Field 2' 'State' '0'
    !insertmacro MUI_INSTALLOPTIONS_WRITE 'NSIS.InstallOptions.ini' 'Field 3' 'State' '1'
    !insertmacro MUI_INSTALLOPTIONS_WRITE 'NSIS.InstallOptions.ini' 'Field 4' 'State' '0'
    Goto sylvora_path_done
  sylvora_path_user:
    !insertmacro MUI_INSTALLOPTIONS_WRITE 'NSIS.InstallOptions.ini' 'Field 2' 'State' '0'
    !insertmacro MUI_INSTALLOPTIONS_WRITE 'NSIS.InstallOptions.ini' 'Field 3' 'State' '0'
    !insertmacro MUI_INSTALLOPTIONS_WRITE 'NSIS.InstallOptions.ini' 'Field 4' 'State' '1'
  sylvora_path_done:")
