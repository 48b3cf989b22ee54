; The Windows installer: tolvar.exe under Program Files, a Start menu entry, an
; entry in "Apps and features" and an uninstaller. makensis is given VERSION,
; SOURCE_DIR (the repository), EXE (the built tolvar.exe) and OUTFILE.
Unicode true
SetCompressor /SOLID lzma
!include x64.nsh

Name "Tolvar"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Tolvar"
RequestExecutionLevel admin
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Tolvar"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Tolvar installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "MIT licence"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tolvar"

Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles
LicenseData "${SOURCE_DIR}\LICENSE"

Function .onInit
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Tolvar"
  SetOutPath "$INSTDIR"
  File "${EXE}"
  File /oname=README.md "${SOURCE_DIR}\README.md"
  File /oname=LICENSE.txt "${SOURCE_DIR}\LICENSE"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; For every user of the machine, as the program itself is.
  SetShellVarContext all
  CreateShortcut "$SMPROGRAMS\Tolvar.lnk" "$INSTDIR\tolvar.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Tolvar"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tolvar.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The user's jobs (%APPDATA%\Tolvar) stay: uninstalling a program never deletes
; what its user made with it.
Section "Uninstall"
  ; A copy that starts at log-on would find no program any more.
  DeleteRegValue HKCU "Software\Microsoft\Windows\CurrentVersion\Run" "tolvar"
  SetShellVarContext all
  Delete "$SMPROGRAMS\Tolvar.lnk"
  Delete "$INSTDIR\tolvar.exe"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
