; The Windows installer: a per-user installation without administrator rights under
; %LOCALAPPDATA%\Programs, so that the program's data beside it stays writable; a
; Start-menu entry; an uninstaller that removes the program and asks before removing
; the data (a silent uninstall keeps it).
;
; makensis -DBUILD_DIR=<folder with zodaraziz.exe and zodaraziz-cli.exe>
;          -DOUT_FILE=<installer.exe> -DVERSION=1.1.0.0 zodaraziz.nsi

; A 64-bit installer for the 64-bit program (Unicode).
Target amd64-unicode
!include "MUI2.nsh"
!include "LogicLib.nsh"

!ifndef VERSION
  !define VERSION "1.1.0.0"
!endif
!define PRODUCT "Zu Rodidaziz Uzovavu"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ZuRodidazizUzovavu"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"

Name "${PRODUCT}"
OutFile "${OUT_FILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
SetCompressor /SOLID lzma
ManifestDPIAware true
VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Zu Rodidaziz Team"

!define MUI_ICON "${SOURCE_DIR}\resources\zodaraziz.ico"
!define MUI_UNICON "${SOURCE_DIR}\resources\zodaraziz.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\zodaraziz.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Program"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "${BUILD_DIR}\zodaraziz.exe"
  File "${BUILD_DIR}\zodaraziz-cli.exe"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\zodaraziz.exe" "" "$INSTDIR\zodaraziz.exe" 0
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\zodaraziz.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  ; The program ends first: a running one would keep its files.
  nsExec::Exec 'taskkill /IM zodaraziz.exe /F'
  Pop $0
  Delete "$INSTDIR\zodaraziz.exe"
  Delete "$INSTDIR\zodaraziz-cli.exe"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  ; The autostart entry, when the settings window wrote one for this copy.
  ReadRegStr $0 HKCU "${RUN_KEY}" "${PRODUCT}"
  ${If} $0 == '"$INSTDIR\zodaraziz.exe"'
  ${OrIf} $0 == "$INSTDIR\zodaraziz.exe"
    DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
  ${EndIf}
  ; The blocklists (which the firewall may still read) and the settings: only when asked.
  MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 \
    "Remove the blocklists and the settings too?$\r$\n$\r$\n$INSTDIR" /SD IDNO IDNO keepData
    RMDir /r "$INSTDIR\blocklists"
    RMDir /r "$INSTDIR\temp"
    Delete "$INSTDIR\settings.dat"
    Delete "$INSTDIR\versions.zusf"
    Delete "$INSTDIR\settings.dat.lock"
    Delete "$INSTDIR\check.lock"
  keepData:
  Delete "$INSTDIR\uninstall.exe"
  ; Gone only when empty: kept data keeps its folder.
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
