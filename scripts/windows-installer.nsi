; The installer of Zandora for Windows, made by scripts/windows-package:
;   makensis -INPUTCHARSET UTF8 -DVERSION=1.0.0 -DSTAGE=folder -DICON=zandora.ico
;            -DOUTFILE=zandora-setup-1.0.0.exe windows-installer.nsi
; STAGE is the portable package's folder: what it holds is what is installed.
; UNINSTALL is a file of Delete and RMDir lines for exactly those files, so
; that the uninstaller removes nothing it did not put there.
; For every user under Program Files (with administrator rights), or for the
; present user alone in their own programs folder, without them; silently
; with /S, /AllUsers or /CurrentUser choosing which.

; The programs are 64-bit, and so is the installer: a 64-bit Windows is needed
; anyway, and it runs where no 32-bit layer is installed.
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!define PRODUCT "Zandora"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zandora"
; «Открыть с помощью» for books, per user: the program is offered for these
; types, and none of them is taken over.
!define APP_KEY "Software\Classes\Applications\zandora.exe"

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_INSTDIR "Zandora"
!define MULTIUSER_USE_PROGRAMFILES64
!include MultiUser.nsh
!include MUI2.nsh
!include LogicLib.nsh

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1049 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1049 "FileDescription" "Установка Zandora: книга в мидлет для телефона"
VIAddVersionKey /LANG=1049 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "CompanyName" "${PRODUCT}"
VIAddVersionKey /LANG=1049 "LegalCopyright" "Zandora; лицензии библиотек — в папке LICENSES"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\zandora.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Запустить Zandora"

!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"

Function .onInit
  !insertmacro MULTIUSER_INIT
FunctionEnd

Function un.onInit
  !insertmacro MULTIUSER_UNINIT
FunctionEnd

Section "Zandora (окно и командная строка)" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  CreateDirectory "$SMPROGRAMS\Zandora"
  CreateShortcut "$SMPROGRAMS\Zandora\Zandora.lnk" "$INSTDIR\zandora.exe" "" "$INSTDIR\zandora.exe" 0 \
    SW_SHOWNORMAL "" "Книга в мидлет для телефона"
  ; A prompt in the program's folder, with its help shown.
  CreateShortcut "$SMPROGRAMS\Zandora\Zandora — командная строка.lnk" "$SYSDIR\cmd.exe" \
    '/k "cd /d "$INSTDIR" && zandora-cli.exe --help"' "$INSTDIR\zandora-cli.exe" 0 SW_SHOWNORMAL "" \
    "Командная строка в папке Zandora"
  CreateShortcut "$SMPROGRAMS\Zandora\Прочтите меня.lnk" "$INSTDIR\README.txt"
  CreateShortcut "$SMPROGRAMS\Zandora\Удалить Zandora.lnk" "$INSTDIR\Uninstall.exe" "/$MultiUser.InstallMode"

  WriteRegStr HKCU "${APP_KEY}" "FriendlyAppName" "Zandora"
  WriteRegStr HKCU "${APP_KEY}\shell\open" "FriendlyAppName" "Zandora"
  WriteRegStr HKCU "${APP_KEY}\shell\open\command" "" '"$INSTDIR\zandora.exe" "%1"'
  WriteRegStr HKCU "${APP_KEY}\SupportedTypes" ".fb2" ""
  WriteRegStr HKCU "${APP_KEY}\SupportedTypes" ".epub" ""
  WriteRegStr HKCU "${APP_KEY}\SupportedTypes" ".txt" ""
  WriteRegStr HKCU "Software\Classes\.fb2\OpenWithList\zandora.exe" "" ""
  WriteRegStr HKCU "Software\Classes\.epub\OpenWithList\zandora.exe" "" ""
  WriteRegStr HKCU "Software\Classes\.txt\OpenWithList\zandora.exe" "" ""

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "Zandora"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "Zandora"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\zandora.exe"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S /$MultiUser.InstallMode'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section /o "Ярлык на рабочем столе" SecDesktop
  CreateShortcut "$DESKTOP\Zandora.lnk" "$INSTDIR\zandora.exe"
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecMain} "Программы zandora.exe и zandora-cli.exe, шаблон читалки, ярлыки в меню «Пуск» и «Открыть с помощью» для книг .fb2, .epub и .txt."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecDesktop} "Ярлык Zandora на рабочем столе."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Section "Uninstall"
  ; Only the installed files and what the installer wrote: the folder
  ; itself goes only when nothing else is left in it.
  !include "${UNINSTALL}"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  ; A per-user install may have made the user's programs folder; it goes
  ; too when it is empty.
  ${If} $MultiUser.InstallMode == CurrentUser
    RMDir "$LOCALAPPDATA\Programs"
  ${EndIf}
  Delete "$DESKTOP\Zandora.lnk"
  RMDir /r "$SMPROGRAMS\Zandora"
  DeleteRegKey HKCU "${APP_KEY}"
  DeleteRegKey HKCU "Software\Classes\.fb2\OpenWithList\zandora.exe"
  DeleteRegKey HKCU "Software\Classes\.epub\OpenWithList\zandora.exe"
  DeleteRegKey HKCU "Software\Classes\.txt\OpenWithList\zandora.exe"
  DeleteRegKey /ifempty HKCU "Software\Classes\.fb2\OpenWithList"
  DeleteRegKey /ifempty HKCU "Software\Classes\.fb2"
  DeleteRegKey /ifempty HKCU "Software\Classes\.epub\OpenWithList"
  DeleteRegKey /ifempty HKCU "Software\Classes\.epub"
  DeleteRegKey /ifempty HKCU "Software\Classes\.txt\OpenWithList"
  DeleteRegKey /ifempty HKCU "Software\Classes\.txt"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
