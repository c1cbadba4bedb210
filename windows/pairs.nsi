; The Windows installer of pairs, for the current user (no administrator needed): the game and
; pairs-deck, the toolkit's DLLs beside them, the bundled deck, a Start-menu entry, Explorer's
; "Open with > Pairs" on photos, and an uninstaller.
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
; pairs-deck as Explorer's Open With knows it, under the user's own classes.
!define CLASSES "Software\Classes"
!define APPLICATION_KEY "${CLASSES}\Applications\pairs-deck.exe"

; Calls Macro with each photo type pairs-deck reads on Windows: the formats the toolkit reads
; itself and those of the image plugins the downloads carry.
!macro ForEachPhotoType Macro
  !insertmacro ${Macro} ".bmp"
  !insertmacro ${Macro} ".dib"
  !insertmacro ${Macro} ".gif"
  !insertmacro ${Macro} ".ico"
  !insertmacro ${Macro} ".jfif"
  !insertmacro ${Macro} ".jpe"
  !insertmacro ${Macro} ".jpeg"
  !insertmacro ${Macro} ".jpg"
  !insertmacro ${Macro} ".pbm"
  !insertmacro ${Macro} ".pgm"
  !insertmacro ${Macro} ".png"
  !insertmacro ${Macro} ".ppm"
  !insertmacro ${Macro} ".xbm"
  !insertmacro ${Macro} ".xpm"
!macroend

; Pairs offered in the type's Open With list, never made its default: the type's own key and its
; default program stay as they are.
!macro OfferForType Type
  WriteRegStr HKCU "${APPLICATION_KEY}\SupportedTypes" "${Type}" ""
  WriteRegStr HKCU "${CLASSES}\${Type}\OpenWithList\pairs-deck.exe" "" ""
!macroend

; Takes back what OfferForType wrote, and the type's keys it made only where nothing else is in
; them: another program's entries and values keep them.
!macro WithdrawFromType Type
  DeleteRegKey HKCU "${CLASSES}\${Type}\OpenWithList\pairs-deck.exe"
  DeleteRegKey /ifempty HKCU "${CLASSES}\${Type}\OpenWithList"
  DeleteRegKey /ifempty HKCU "${CLASSES}\${Type}"
!macroend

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

  ; Open With on photos: pairs-deck plays the photos chosen (all of them at once, in one run).
  WriteRegStr HKCU "${APPLICATION_KEY}" "FriendlyAppName" "${NAME}"
  WriteRegStr HKCU "${APPLICATION_KEY}\shell\open" "MultiSelectModel" "Player"
  WriteRegStr HKCU "${APPLICATION_KEY}\shell\open\command" "" \
    '"$INSTDIR\pairs-deck.exe" play -- "%1"'
  WriteRegStr HKCU "${APPLICATION_KEY}\DefaultIcon" "" '"$INSTDIR\pairs-deck.exe",0'
  !insertmacro ForEachPhotoType OfferForType
  ; Explorer reads the lists afresh.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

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
  !insertmacro ForEachPhotoType WithdrawFromType
  DeleteRegKey HKCU "${APPLICATION_KEY}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
