; The Windows installer of pairs, for the current user (no administrator needed): the game, its
; companion pairs-deck, the toolkit's DLLs beside them, the bundled deck, a Start-menu entry,
; "Open with > Pairs" for photos and an uninstaller. scripts/build-windows makes it:
;   makensis -DVERSION=1.0 -DSTAGE=folder -DFILES=files.nsh -DOUTFILE=setup.exe pairs.nsi
; STAGE is the folder the zip holds; FILES the File and Delete lines for each file in it.
Unicode true
; The default stub is 32-bit; a 64-bit one matches the 64-bit game it installs.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include LogicLib.nsh

!define NAME "Pairs"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\pairs"
!define PHOTO_CLASS "pairs.photos"
!define CLASSES "Software\Classes"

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

; The photo types pairs-deck reads on Windows, each offered "Open with > Pairs" through its
; open-with list: added to the choices, never made the type's default program.
!macro ForEachPhotoType MACRO
  !insertmacro ${MACRO} ".jpg"
  !insertmacro ${MACRO} ".jpeg"
  !insertmacro ${MACRO} ".png"
  !insertmacro ${MACRO} ".bmp"
  !insertmacro ${MACRO} ".gif"
!macroend
!macro OfferForPhotos EXTENSION
  WriteRegStr HKCU "${CLASSES}\${EXTENSION}\OpenWithProgids" "${PHOTO_CLASS}" ""
  WriteRegStr HKCU "${CLASSES}\Applications\pairs-deck.exe\SupportedTypes" "${EXTENSION}" ""
!macroend
!macro WithdrawFromPhotos EXTENSION
  DeleteRegValue HKCU "${CLASSES}\${EXTENSION}\OpenWithProgids" "${PHOTO_CLASS}"
  DeleteRegKey /ifempty HKCU "${CLASSES}\${EXTENSION}\OpenWithProgids"
  DeleteRegKey /ifempty HKCU "${CLASSES}\${EXTENSION}"
!macroend

Section "Pairs"
  SetOutPath "$INSTDIR"
  !include "${FILES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The Start-menu entry starts the game on the player's own deck, else on the bundled one.
  CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\pairs-deck.exe" "play" "$INSTDIR\pairs.exe" 0

  WriteRegStr HKCU "${CLASSES}\${PHOTO_CLASS}" "" "Photos for a game of Pairs"
  WriteRegStr HKCU "${CLASSES}\${PHOTO_CLASS}" "FriendlyTypeName" "Photos for a game of Pairs"
  WriteRegStr HKCU "${CLASSES}\${PHOTO_CLASS}\DefaultIcon" "" '"$INSTDIR\pairs.exe",0'
  WriteRegStr HKCU "${CLASSES}\${PHOTO_CLASS}\shell\open" "FriendlyAppName" "${NAME}"
  WriteRegStr HKCU "${CLASSES}\${PHOTO_CLASS}\shell\open" "MultiSelectModel" "Player"
  WriteRegStr HKCU "${CLASSES}\${PHOTO_CLASS}\shell\open\command" "" '"$INSTDIR\pairs-deck.exe" play "%1"'
  WriteRegStr HKCU "${CLASSES}\Applications\pairs-deck.exe" "FriendlyAppName" "${NAME}"
  WriteRegStr HKCU "${CLASSES}\Applications\pairs-deck.exe\shell\open\command" "" '"$INSTDIR\pairs-deck.exe" play "%1"'
  !insertmacro ForEachPhotoType OfferForPhotos

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\pairs.exe",0'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Removes what the installer put there, file by file; the player's own deck in
; %LOCALAPPDATA%\pairs is theirs and stays.
Section "Uninstall"
  !define UNINSTALLING
  !include "${FILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${NAME}.lnk"
  !insertmacro ForEachPhotoType WithdrawFromPhotos
  DeleteRegKey HKCU "${CLASSES}\${PHOTO_CLASS}"
  DeleteRegKey HKCU "${CLASSES}\Applications\pairs-deck.exe"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
