; The per-user installer of the Windows client: no administrator rights, the program under the
; user's local programs folder, a Start-menu shortcut carrying the application id, and an entry in
; the user's list of installed programs with a silent uninstall.
;
; makensis gets one definition, TOVI_DEFINES: a file that cmake/windows-installer.cmake generates
; with the product's identity from config/tovi.conf.json and the files to pack.
;
; Command line (NSIS options are upper case and separate):
;   /S         silent: no window, no question; what went wrong is told only by the exit code
;   /R         start the client when done; after a failed update, the old version again
;   /D=FOLDER  install into FOLDER (last on the line); by default the folder of an earlier install,
;              else $LOCALAPPDATA\Programs\INSTALL_FOLDER
; Exit code: 0 installed; 2 not installed, and an earlier version is left as it was (unless the
; message says its files could not all be put back); 3 installed, but the shortcut or the list
; entry could not all be written.
;
; An update runs the same way: the client starts the downloaded installer with /S /R and ends
; itself (it is given ten seconds to); any other program running from the install folder is ended.
; The new files are written beside the old ones under temporary names and only then swapped in,
; all together or not at all, each rename tried again for a few seconds while another program
; (a virus scanner, the indexer) holds the file. Whatever fails, /R starts the old client again.
;
; The uninstaller removes the files, the shortcut, the list entry, the notification registration,
; the passwords the client remembered in the Credential Manager and the web view's data folder
; (tried again for a few seconds while the web view's browser process, which outlives the client a
; moment, still holds a file there); the logs in the roaming data folder stay. Exit code: 0
; uninstalled; 3 uninstalled, but a password or the web view's data stayed, as a message says.

!include "${TOVI_DEFINES}"

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${TOVI_IDENTIFIER}"
!define APP_ID_KEY "Software\Classes\AppUserModelId\${TOVI_IDENTIFIER}"
!define SHORTCUT "$SMPROGRAMS\${TOVI_PRODUCT_NAME}.lnk"
!define HELPER "$PLUGINSDIR\setup-helper.exe"
!define UNINSTALLER "uninstall.exe"

Name "${TOVI_PRODUCT_NAME}"
OutFile "${TOVI_OUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\${TOVI_INSTALL_FOLDER}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${TOVI_PRODUCT_NAME} ${TOVI_VERSION}"
ShowInstDetails show
ShowUninstDetails show

; The release tool reads the version and the kind of release file from this resource, since the
; packed program is compressed out of sight.
PEAddResource "${TOVI_RELEASE_MARKER}" "#10" "#1"

!define MUI_ICON "${TOVI_ICON}"
!define MUI_UNICON "${TOVI_ICON}"
; The finish page's check box, on by default, starts the client: the update path of the client,
; which starts the installer without options.
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartClientFromFinishPage
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

VIProductVersion "${TOVI_VI_VERSION}"
VIFileVersion "${TOVI_VI_VERSION}"
VIAddVersionKey "ProductName" "${TOVI_PRODUCT_NAME}"
VIAddVersionKey "CompanyName" "${TOVI_PUBLISHER}"
VIAddVersionKey "FileDescription" "${TOVI_PRODUCT_NAME} 安装程序"
VIAddVersionKey "FileVersion" "${TOVI_VERSION}"
VIAddVersionKey "ProductVersion" "${TOVI_VERSION}"
VIAddVersionKey "LegalCopyright" "© ${TOVI_PUBLISHER}"

Var restart
Var partial

!macro TOVI_DELETE_FILE name
  Delete "$INSTDIR\${name}"
  Delete "$INSTDIR\${name}.tovi-new"
  Delete "$INSTDIR\${name}.tovi-old"
!macroend

; In its folder, as the Start-menu shortcut starts it.
!macro TOVI_START_CLIENT
  SetOutPath "$INSTDIR"
  Exec '"$INSTDIR\${TOVI_PROGRAM}"'
!macroend

; Also after a failed update: the client comes back as it was.
!macro TOVI_RESTART_CLIENT
  ${If} $restart == 1
  ${AndIf} ${FileExists} "$INSTDIR\${TOVI_PROGRAM}"
    !insertmacro TOVI_START_CLIENT
  ${EndIf}
!macroend

Function StartClientFromFinishPage
  ; With /R the section has started it already.
  ${If} $restart != 1
    !insertmacro TOVI_START_CLIENT
  ${EndIf}
FunctionEnd

!macro TOVI_END_PROGRAMS
  nsExec::ExecToLog '"${HELPER}" end-programs "$INSTDIR"'
  Pop $0
!macroend

Function .onInit
  SetShellVarContext current
  StrCpy $restart 0
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/R" $1
  ; "/R" alone, not the start of another option
  ${IfNot} ${Errors}
  ${AndIf} $1 == ""
    StrCpy $restart 1
  ${EndIf}
FunctionEnd

Section
  SetOutPath "$INSTDIR"
  ; Beside the old files, under temporary names: cut short here, the install changes nothing.
  !insertmacro TOVI_EXTRACT_FILES
  WriteUninstaller "$INSTDIR\${UNINSTALLER}.tovi-new"
  InitPluginsDir
  File "/oname=${HELPER}" "${TOVI_HELPER}"

  !insertmacro TOVI_END_PROGRAMS
  ${If} $0 != 0
    !insertmacro TOVI_DELETE_NEW_FILES
    Delete "$INSTDIR\${UNINSTALLER}.tovi-new"
    ; The client that asked for the update has ended itself: it comes back as it was.
    !insertmacro TOVI_RESTART_CLIENT
    MessageBox MB_OK|MB_ICONSTOP "无法关闭正在运行的${TOVI_PRODUCT_NAME}，请退出后重新安装。" /SD IDOK
    Abort
  ${EndIf}

  nsExec::ExecToLog '"${HELPER}" swap "$INSTDIR" ${TOVI_FILE_NAMES} "${UNINSTALLER}"'
  Pop $0
  ${If} $0 == 2
    MessageBox MB_OK|MB_ICONSTOP "无法替换程序文件，原有文件也未能全部恢复，请重新运行安装程序。$\r$\n$INSTDIR" /SD IDOK
    Abort
  ${ElseIf} $0 != 0
    !insertmacro TOVI_DELETE_NEW_FILES
    Delete "$INSTDIR\${UNINSTALLER}.tovi-new"
    !insertmacro TOVI_RESTART_CLIENT
    MessageBox MB_OK|MB_ICONSTOP "无法替换程序文件，原有版本保持不变。" /SD IDOK
    Abort
  ${EndIf}

  StrCpy $partial 0
  ClearErrors
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${TOVI_PRODUCT_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${TOVI_VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${TOVI_PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${TOVI_PROGRAM}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $1 $2 $3
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $1
  CreateShortCut "${SHORTCUT}" "$INSTDIR\${TOVI_PROGRAM}"
  ${If} ${Errors}
    StrCpy $partial 1
  ${Else}
    nsExec::ExecToLog '"${HELPER}" app-id "${SHORTCUT}" "${TOVI_IDENTIFIER}"'
    Pop $0
    ${If} $0 != 0
      StrCpy $partial 1
    ${EndIf}
  ${EndIf}

  !insertmacro TOVI_RESTART_CLIENT
  ${If} $partial == 1
    MessageBox MB_OK|MB_ICONEXCLAMATION "${TOVI_PRODUCT_NAME}已安装，但开始菜单快捷方式或程序列表条目未能全部写入。" /SD IDOK
    SetErrorLevel 3
  ${EndIf}
SectionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Uninstall"
  InitPluginsDir
  File "/oname=${HELPER}" "${TOVI_HELPER}"
  !insertmacro TOVI_END_PROGRAMS
  ${If} $0 != 0
    MessageBox MB_OK|MB_ICONSTOP "无法关闭正在运行的${TOVI_PRODUCT_NAME}，请退出后重新卸载。" /SD IDOK
    Abort
  ${EndIf}

  ClearErrors
  !insertmacro TOVI_DELETE_FILES
  !insertmacro TOVI_DELETE_FILE "${UNINSTALLER}"
  ; A file that stays keeps the entry, so that the uninstall can be run again.
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONSTOP "部分文件无法删除，请关闭占用它们的程序后重新卸载。$\r$\n$INSTDIR" /SD IDOK
    Abort
  ${EndIf}
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; Written by the client at every start for its toasts.
  DeleteRegKey HKCU "${APP_ID_KEY}"
  ; What the client kept for this user goes too, but for its logs (the roaming data folder): the
  ; passwords it remembered and the web view's data.
  nsExec::ExecToLog '"${HELPER}" remove-folder "$LOCALAPPDATA\${TOVI_IDENTIFIER}\EBWebView"'
  Pop $1
  RMDir "$LOCALAPPDATA\${TOVI_IDENTIFIER}"
  nsExec::ExecToLog '"${HELPER}" forget-passwords "${TOVI_IDENTIFIER}"'
  Pop $0
  ${If} $0 != 0
    MessageBox MB_OK|MB_ICONEXCLAMATION "${TOVI_PRODUCT_NAME}已卸载，但保存在凭据管理器中的密码未能全部删除。" /SD IDOK
    SetErrorLevel 3
  ${EndIf}
  ${If} $1 != 0
    MessageBox MB_OK|MB_ICONEXCLAMATION "${TOVI_PRODUCT_NAME}已卸载，但网页数据未能全部删除，请关闭占用它的程序后手动删除此文件夹：$\r$\n$LOCALAPPDATA\${TOVI_IDENTIFIER}\EBWebView" /SD IDOK
    SetErrorLevel 3
  ${EndIf}
SectionEnd
