; SPDX-License-Identifier: MIT
; The Windows installer of zelmo, built on Debian with makensis:
;   makensis -DVERSION=0.1.0 -DSTAGE=<folder with zelmo.exe and its DLLs> \
;            -DFILES=<files.nsh> -DICON=<zelmo.ico> -DOUTFILE=<setup.exe> desktop/zelmo.nsi
; ICON is the tomato the Windows build draws (build-windows/windows/zelmo.ico).
; FILES is made by scripts/test-windows from the staged folder: the File lines
; of the install and the Delete lines of the uninstall, so that the uninstaller
; removes what was installed and nothing else.
;
; Per user, without administrator rights, under %LOCALAPPDATA%\Programs\zelmo.
; It adds a Start-menu shortcut that carries the AppUserModelID of zelmo's
; toasts (Windows shows an unpackaged program's toasts by that shortcut) and
; the CLSID of their activator, whose registration it writes, an opt-in start
; at log-in, and an entry in "Apps & features". Uninstalling
; removes the program and keeps the user's data in %APPDATA%\zelmo-tray-timer.
;
; Silent: setup.exe /S [/AUTOSTART] [/D=folder]; uninstall.exe /S.

; A 64-bit installer for the 64-bit program (and Wine's wine64 runs it).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include LogicLib.nsh
!include FileFunc.nsh
!include MUI2.nsh

!define APP_ID "ZelmoApp"
; The toast activator's class (zelmo's TOAST_ACTIVATOR_CLSID): Windows starts
; its LocalServer32 command, or calls the running zelmo, for a toast clicked
; after its pop-up.
!define TOAST_CLSID "{8ADF3A5C-200D-4A1D-AA8A-A4135096AC8E}"
!define TOAST_SERVER_KEY "Software\Classes\CLSID\${TOAST_CLSID}\LocalServer32"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\zelmo"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"

Name "zelmo"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\zelmo"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "zelmo ${VERSION}"

; The installer and the uninstaller show the program's own tomato.
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\zelmo.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The language chosen at install is the uninstaller's too.
!define MUI_LANGDLL_REGISTRY_ROOT HKCU
!define MUI_LANGDLL_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MUI_LANGDLL_REGISTRY_VALUENAME "InstallerLanguage"
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "Japanese"
!insertmacro MUI_LANGUAGE "Russian"
!insertmacro MUI_LANGUAGE "French"
!insertmacro MUI_LANGUAGE "German"
; The installer's language, chosen at its start, picks these.
!include /CHARSET=UTF8 "zelmo_texts.nsh"
!insertmacro MUI_RESERVEFILE_LANGDLL

; Sets System.AppUserModel.ID on the shortcut $0 to APP_ID, and
; System.AppUserModel.ToastActivatorCLSID to TOAST_CLSID, through the shell's
; IShellLink, IPersistFile and IPropertyStore. Failing leaves a plain shortcut.
!macro SET_SHORTCUT_APP_ID
    System::Call 'ole32::CoCreateInstance(g "{00021401-0000-0000-C000-000000000046}", p 0, i 1, \
                  g "{000214F9-0000-0000-C000-000000000046}", *p .r1) i .r9'
    ${If} $9 = 0
        System::Call '$1->0(g "{0000010b-0000-0000-C000-000000000046}", *p .r2) i .r9'  ; IPersistFile
        ${If} $9 = 0
            System::Call '$2->5(w r0, i 2) i .r9'  ; Load(path, STGM_READWRITE)
            System::Call '$1->0(g "{886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99}", *p .r3) i .r9'  ; IPropertyStore
            ${If} $9 = 0
                ; PROPERTYKEY PKEY_AppUserModel_ID, and a PROPVARIANT of type VT_LPWSTR.
                System::Call '*(g "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}", i 5) p .r4'
                System::Call '*(&w32 "${APP_ID}") p .r5'
                System::Call '*(&i2 31, &i2 0, &i2 0, &i2 0, p r5, p 0) p .r6'
                System::Call '$3->6(p r4, p r6) i .r9'  ; SetValue
                ; PKEY_AppUserModel_ToastActivatorCLSID, and a PROPVARIANT of type VT_CLSID.
                System::Call '*(g "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}", i 26) p .r7'
                System::Call '*(g "${TOAST_CLSID}") p .r8'
                System::Call '*(&i2 72, &i2 0, &i2 0, &i2 0, p r8, p 0) p .R0'
                System::Call '$3->6(p r7, p R0) i .r9'  ; SetValue
                System::Call '$3->7() i .r9'  ; Commit
                System::Call '$2->6(p 0, i 1) i .r9'  ; Save(NULL, TRUE)
                System::Free $4
                System::Free $5
                System::Free $6
                System::Free $7
                System::Free $8
                System::Free $R0
                System::Call '$3->2()'
            ${EndIf}
            System::Call '$2->2()'
        ${EndIf}
        System::Call '$1->2()'
    ${EndIf}
!macroend

; Asks a running zelmo to quit and waits, 30 s at most, until its program file
; can go: the process outlives its answer while COM takes its class object back
; (seconds under Wine).
!macro END_RUNNING_ZELMO
    ${If} ${FileExists} "$INSTDIR\zelmoctl.exe"
        ExecWait '"$INSTDIR\zelmoctl.exe" quit'
        StrCpy $0 0
        ${Do}
            ClearErrors
            Delete "$INSTDIR\zelmo.exe"
            ${IfNot} ${Errors}
            ${AndIfNot} ${FileExists} "$INSTDIR\zelmo.exe"
                ${Break}
            ${EndIf}
            IntOp $0 $0 + 1
            ${If} $0 > 120
                ${Break}
            ${EndIf}
            Sleep 250
        ${Loop}
    ${EndIf}
!macroend

Section "zelmo" SecProgram
    SectionIn RO
    ; A running zelmo holds its files: it is asked to quit first.
    !insertmacro END_RUNNING_ZELMO
    SetOutPath "$INSTDIR"
    !define INSTALL_FILES
    !include "${FILES}"
    !undef INSTALL_FILES
    WriteUninstaller "$INSTDIR\uninstall.exe"

    CreateShortcut "$SMPROGRAMS\zelmo.lnk" "$INSTDIR\zelmo.exe" "" "$INSTDIR\zelmo.exe" 0
    StrCpy $0 "$SMPROGRAMS\zelmo.lnk"
    !insertmacro SET_SHORTCUT_APP_ID

    ; The installed copy's, also over one a portable zelmo wrote.
    WriteRegStr HKCU "${TOAST_SERVER_KEY}" "" '"$INSTDIR\zelmo.exe" -ToastActivated'

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "zelmo"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "zelmo"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\zelmo.exe,0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    ; Written here, as MUI writes it only after its pages, which a silent install skips.
    WriteRegStr HKCU "${MUI_LANGDLL_REGISTRY_KEY}" "${MUI_LANGDLL_REGISTRY_VALUENAME}" $LANGUAGE
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section /o "$(SEC_AUTOSTART)" SecAutostart
    WriteRegStr HKCU "${RUN_KEY}" "zelmo" '"$INSTDIR\zelmo.exe"'
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} $(DESC_PROGRAM)
    !insertmacro MUI_DESCRIPTION_TEXT ${SecAutostart} $(DESC_AUTOSTART)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
    !insertmacro MUI_LANGDLL_DISPLAY
    ; Silent installs choose the start at log-in with /AUTOSTART.
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/AUTOSTART" $1
    ${IfNot} ${Errors}
        SectionSetFlags ${SecAutostart} ${SF_SELECTED}
    ${EndIf}
FunctionEnd

Function un.onInit
    !insertmacro MUI_UNGETLANGUAGE
FunctionEnd

Section "Uninstall"
    !insertmacro END_RUNNING_ZELMO
    !define UNINSTALL_FILES
    !include "${FILES}"
    !undef UNINSTALL_FILES
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\zelmo.lnk"
    DeleteRegValue HKCU "${RUN_KEY}" "zelmo"
    ; The toasts' name and icon, which zelmo registers at its first toast.
    DeleteRegKey HKCU "Software\Classes\AppUserModelId\${APP_ID}"
    ; The activator's, unless another copy's has replaced it since.
    ReadRegStr $0 HKCU "${TOAST_SERVER_KEY}" ""
    ${If} $0 == '"$INSTDIR\zelmo.exe" -ToastActivated'
        DeleteRegKey HKCU "Software\Classes\CLSID\${TOAST_CLSID}"
    ${EndIf}
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    ; %APPDATA%\zelmo-tray-timer, the user's settings and history, stays.
SectionEnd
