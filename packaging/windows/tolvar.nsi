; The Windows installer: tolvar.exe and its console companion tolvar.com under
; Program Files, a Start menu entry, an entry in "Apps and features" and an
; uninstaller. makensis is given VERSION, SOURCE_DIR (the repository), EXE (the
; built tolvar.exe), COM (the built tolvar.com), NOTICES (the built
; THIRD-PARTY-NOTICES.txt) and OUTFILE.
;
; A 64-bit installer for a 64-bit program: 32-bit Windows refuses to start it,
; with its own message ("This app can't run on your PC"), before any of its code
; could run.
Target amd64-unicode
SetCompressor /SOLID lzma
!include LogicLib.nsh

Name "Tolvar"
Icon "${SOURCE_DIR}\packaging\windows\tolvar.ico"
UninstallIcon "${SOURCE_DIR}\packaging\windows\tolvar.ico"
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
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"

; Tolvar's own licence, then the notices of what tolvar.exe contains. There is
; no directory page: the program keeps its users' jobs in their own folders only
; when it runs from Program Files, so that is where it goes.
PageEx license
  LicenseData "${SOURCE_DIR}\LICENSE"
PageExEnd
PageEx license
  LicenseText "tolvar.exe and tolvar.com contain the third-party components below. Their notices are also installed as THIRD-PARTY-NOTICES.txt." "Next >"
  LicenseData "${NOTICES}"
PageExEnd
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  ; Not even /D moves it elsewhere.
  StrCpy $INSTDIR "$PROGRAMFILES64\Tolvar"
FunctionEnd

Section "Tolvar"
  SetOutPath "$INSTDIR"
  File "${EXE}"
  File "${COM}"
  File /oname=README.md "${SOURCE_DIR}\README.md"
  File /oname=LICENSE.txt "${SOURCE_DIR}\LICENSE"
  File /oname=THIRD-PARTY-NOTICES.txt "${NOTICES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; For every user of the machine, as the program itself is.
  SetShellVarContext all
  CreateShortcut "$SMPROGRAMS\Tolvar.lnk" "$INSTDIR\tolvar.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Tolvar"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The Tolvar developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tolvar.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Removes the value "tolvar" under the Run key of one user's registry (ROOT\KEY,
; KEY empty or ending with a backslash) when it starts this installation's
; tolvar.exe, quoted or not: a copy that started at log-on would find no program
; any more. A portable copy's value stays.
!macro RemoveRunValue ROOT KEY
  ReadRegStr $R1 ${ROOT} "${KEY}${RUN_KEY}" "tolvar"
  ${If} $R1 == '"$INSTDIR\tolvar.exe"'
  ${OrIf} $R1 == "$INSTDIR\tolvar.exe"
    DeleteRegValue ${ROOT} "${KEY}${RUN_KEY}" "tolvar"
  ${EndIf}
!macroend

; The user's jobs (%APPDATA%\Tolvar) stay: uninstalling a program never deletes
; what its user made with it.
Section "Uninstall"
  ; A running copy holds its executable open, and Windows refuses to delete it:
  ; nothing is removed until it has ended, by the user's own "Shut Down", which
  ; saves the jobs. A silent uninstall ends there, with exit code 2.
  retry:
  ClearErrors
  Delete "$INSTDIR\tolvar.exe"
  ${If} ${Errors}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "Tolvar is running. End it with $\"Shut Down$\" in the menu of its icon in the notification area, then choose Retry." \
      /SD IDCANCEL IDRETRY retry
    Abort "Tolvar is running: nothing was uninstalled."
  ${EndIf}

  ; The user who started the uninstaller may not be the account it runs as:
  ; every user whose registry is loaded (whoever is logged on) loses the value.
  !insertmacro RemoveRunValue HKCU ""
  StrCpy $R0 0
  ${Do}
    EnumRegKey $R2 HKU "" $R0
    ${If} $R2 == ""
      ${Break}
    ${EndIf}
    !insertmacro RemoveRunValue HKU "$R2\"
    IntOp $R0 $R0 + 1
  ${Loop}

  ; A file held open by another program goes at the next restart, and the
  ; uninstaller then says that a restart finishes the job.
  SetShellVarContext all
  Delete /REBOOTOK "$SMPROGRAMS\Tolvar.lnk"
  Delete /REBOOTOK "$INSTDIR\tolvar.com"
  Delete /REBOOTOK "$INSTDIR\README.md"
  Delete /REBOOTOK "$INSTDIR\LICENSE.txt"
  Delete /REBOOTOK "$INSTDIR\THIRD-PARTY-NOTICES.txt"
  Delete /REBOOTOK "$INSTDIR\uninstall.exe"
  RMDir /REBOOTOK "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

Function un.onUninstSuccess
  ${If} ${RebootFlag}
    MessageBox MB_OK "Tolvar is uninstalled once Windows has restarted: some of its files were in use." /SD IDOK
  ${EndIf}
FunctionEnd
