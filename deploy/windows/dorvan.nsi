; The launcher's per-user installer: no administrator rights, into the user's own programs folder,
; where dorvan.exe, ZUL_Dorvan.ini and the viewer live together and stay writable.
; makensis -DVERSION=... -DSTAGE=<folder with the installed files> -DOPERATOR=<operator's ini>
;          -DOUTFILE=... dorvan.nsi
Unicode true
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

Name "Dorvan"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Dorvan"
InstallDirRegKey HKCU "Software\Dorvan" "InstallDir"
BrandingText "Dorvan ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1042 "ProductName" "Dorvan"
VIAddVersionKey /LANG=1042 "FileDescription" "Dorvan 설치"
VIAddVersionKey /LANG=1042 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1042 "ProductVersion" "${VERSION}"

!include "MUI2.nsh"
!define MUI_ICON "${STAGE}\dorvan.ico"
!define MUI_UNICON "${STAGE}\dorvan.ico"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Korean"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Dorvan"

; The operator's keys into the user's settings file: written at every install, so a new server,
; a rotated release key or TLS turned on reaches the user with the next installer; every other
; line of the file (the installed viewer's Ver among them) stays as it is.
!macro OperatorKey SECTION KEY
  ReadINIStr $0 "$PLUGINSDIR\operator.ini" "${SECTION}" "${KEY}"
  ${If} $0 != ""
    WriteINIStr "$INSTDIR\ZUL_Dorvan.ini" "${SECTION}" "${KEY}" "$0"
  ${EndIf}
!macroend

!include "LogicLib.nsh"

Section "Dorvan"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  ; The list of files is made from the staged folder, so the uninstaller removes exactly these.
  !include "${STAGE}\files.nsh"
  InitPluginsDir
  File "/oname=$PLUGINSDIR\operator.ini" "${OPERATOR}"
  !insertmacro OperatorKey "SERVER" "SERVER"
  !insertmacro OperatorKey "SERVER" "TLS"
  !insertmacro OperatorKey "SERVER" "TLSPin"
  !insertmacro OperatorKey "FTP" "Host"
  !insertmacro OperatorKey "FTP" "Port"
  !insertmacro OperatorKey "FTP" "User"
  !insertmacro OperatorKey "FTP" "Password"
  !insertmacro OperatorKey "Update" "PublicKey"

  CreateShortcut "$SMPROGRAMS\Dorvan.lnk" "$INSTDIR\dorvan.exe" "" "$INSTDIR\dorvan.exe" 0 \
    SW_SHOWNORMAL "" "Dorvan"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKCU "Software\Dorvan" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Dorvan"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Dorvan"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\dorvan.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Removes the launcher's own files only: the settings file, the viewer and whatever the updates
; unpacked, the logs and the update folder stay, and so does the folder that holds them.
Section "Uninstall"
  SetShellVarContext current
  !include "${STAGE}\unfiles.nsh"
  Delete "$INSTDIR\uninstall.exe"
  Delete "$SMPROGRAMS\Dorvan.lnk"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "Software\Dorvan"
SectionEnd
