; The Windows installer of pairs, for the current user (no administrator needed): the game, the
; toolkit's DLLs beside it, the bundled deck, a Start-menu entry and an uninstaller.
; scripts/build-windows makes it:
;   makensis -DVERSION=1.0 -DSTAGE=folder -DFILES=files.nsh -DOUTFILE=setup.exe pairs.nsi
; STAGE is the folder the zip holds; FILES the File and Delete lines for each file in it.
Unicode true
; The default stub is 32-bit; a 64-bit one matches the 64-bit game it installs.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
Icon "${ICON}"
UninstallIcon "${ICON}"

!define NAME "Pairs"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\pairs"

Name "${NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Pairs"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "${NAME}"
VIAddVersionKey "FileDescription" "${NAME} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "See THIRD-PARTY.txt"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Pairs"
  SetOutPath "$INSTDIR"
  !include "${FILES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The Start-menu entry starts the game in its folder, on the bundled deck there (the folder
  ; the files above were written to is the entry's working folder).
  CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\pairs.exe" "" "$INSTDIR\pairs.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\pairs.exe",0'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Removes what the installer put there, file by file, and nothing else.
Section "Uninstall"
  !define UNINSTALLING
  !include "${FILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${NAME}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
