; Kestrel's Windows installer: a per-machine install into Program Files\Kestrel with Start-menu
; shortcuts, an Apps & features entry and an uninstaller.
;
; Built by the Windows CMake build (installer/CMakeLists.txt), which passes:
;   VERSION       the product version, "1.4"
;   VERSION_QUAD  the same as four numbers, "1.4.0.0"
;   SOURCE_DIR    the root of the source tree
;   FILES_NSH     the generated list of the program's files (macros KestrelInstallFiles and
;                 KestrelRemoveFiles, one list for both so that they cannot drift apart)
;   FINALIZE_NSH  the generated commands run on the uninstaller and on the setup once written:
;                 the uninstaller's own version strings, and the signatures when the build signs
;   OUTFILE       the setup program to write
;
; Silent use: Kestrel-1.4-setup.exe /S [/D=C:\Folder] installs; "uninstall.exe" /S removes.

; A 64-bit installer: the programs it installs are 64-bit, and a 32-bit one would land in
; Program Files (x86) and the 32-bit registry view.
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
; No file times in the setup: two builds of the same sources give the same setup program.
SetDateSave off

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

!define PRODUCT "Kestrel"
!define PUBLISHER "VORN-Marten"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrel"
!define START_MENU_FOLDER "$SMPROGRAMS\Kestrel"
; Windows' code for "the requested operation requires elevation".
!define ERROR_ELEVATION_REQUIRED 740

Name "${PRODUCT}"
Caption "${PRODUCT} ${VERSION} Setup"
UninstallCaption "${PRODUCT} ${VERSION} Uninstall"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Kestrel"
; A repeated install goes where the first one went, unless /D says otherwise.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show
BrandingText "${PRODUCT} ${VERSION}"

!define MUI_ICON "${SOURCE_DIR}/resources/kestrel.ico"
!define MUI_UNICON "${SOURCE_DIR}/resources/kestrel.ico"
!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TITLE "Welcome to the setup of ${PRODUCT} ${VERSION}"
!define MUI_WELCOMEPAGE_TEXT "${PRODUCT} downloads firmware block files (.blk) into VEK \
controllers, from its main dialog or unattended from a script.$\r$\n$\r$\nSetup installs \
${PRODUCT} for every user of this computer, with its help, a readme for operators, sample \
files and the standalone controller emulator.$\r$\n$\r$\nAn existing channel settings file \
(vekcom.ini) is kept as it is.$\r$\n$\r$\nClick Next to continue."
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\Readme.txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Show the readme for operators"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; The setup program's own version resource.
VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION_QUAD}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright (C) ${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "OriginalFilename" "Kestrel-${VERSION}-setup.exe"
; The uninstaller is built from this header; FINALIZE_NSH gives it its own description and
; file name (which must not be longer than the setup's), then both are signed.
!include "${FINALIZE_NSH}"

!include "${FILES_NSH}"

; Installing for every user writes to Program Files and HKLM. When the program runs without
; administrator rights (the elevation request was refused or could not be made), it says so
; and stops before it changes anything; silently, the exit code tells it.
!macro RequireAdministrator UN
Function ${UN}.onInit
    SetShellVarContext all
    SetRegView 64
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 != "Admin"
        MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} is installed for every user of this computer, \
which needs administrator rights, and this program runs without them.$\r$\n$\r$\nStart it \
again and accept the request for administrator rights, or ask your administrator to run it." \
            /SD IDOK
        SetErrorLevel ${ERROR_ELEVATION_REQUIRED}
        Quit
    ${EndIf}
FunctionEnd
!macroend
!insertmacro RequireAdministrator ""
!insertmacro RequireAdministrator "un"

Section "Kestrel" SecKestrel
    SectionIn RO
    !insertmacro KestrelInstallFiles

    ; The channel settings: the built-in emulated controller until the operator points the
    ; file at a real channel. A file that is already there is the operator's and stays.
    SetOutPath "$INSTDIR"
    SetOverwrite off
    File "${SOURCE_DIR}/installer/vekcom.ini"
    SetOverwrite on

    WriteUninstaller "$INSTDIR\uninstall.exe"

    CreateDirectory "${START_MENU_FOLDER}"
    CreateShortCut "${START_MENU_FOLDER}\Kestrel.lnk" "$INSTDIR\Kestrel.exe" "" \
        "$INSTDIR\Kestrel.exe" 0 SW_SHOWNORMAL "" "Download firmware into VEK controllers"
    CreateShortCut "${START_MENU_FOLDER}\Kestrel Help.lnk" "$INSTDIR\help\index.html" "" \
        "" 0 SW_SHOWNORMAL "" "Kestrel's help"
    CreateShortCut "${START_MENU_FOLDER}\Uninstall Kestrel.lnk" "$INSTDIR\uninstall.exe" "" \
        "$INSTDIR\uninstall.exe" 0 SW_SHOWNORMAL "" "Remove Kestrel from this computer"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Kestrel.exe"
    ; Apps & features links to the installed help.
    WriteRegStr HKLM "${UNINSTALL_KEY}" "HelpLink" "$INSTDIR\help\index.html"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "$INSTDIR\help\index.html"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Sets $R0 to 1 when the files $R1 and $R2 hold the same bytes, else to 0 (also when one of
; them cannot be opened).
Function un.SameContent
    StrCpy $R0 0
    ClearErrors
    FileOpen $R3 $R1 r
    ${If} ${Errors}
        Return
    ${EndIf}
    FileOpen $R4 $R2 r
    ${If} ${Errors}
        FileClose $R3
        Return
    ${EndIf}
    ${Do}
        ClearErrors
        FileReadByte $R3 $R5
        ${If} ${Errors}
            ; The first file ended: the same content when the second one ends here too.
            ClearErrors
            FileReadByte $R4 $R6
            ${If} ${Errors}
                StrCpy $R0 1
            ${EndIf}
            ${Break}
        ${EndIf}
        FileReadByte $R4 $R6
        ${If} ${Errors}
        ${OrIf} $R5 != $R6
            ${Break}
        ${EndIf}
    ${Loop}
    FileClose $R4
    FileClose $R3
FunctionEnd

Section "Uninstall"
    ; Only what the installer put down is removed, file by file: a folder that also holds the
    ; operator's own files stays with them.
    !insertmacro KestrelRemoveFiles

    ; The channel settings go only when they are still the installed ones.
    InitPluginsDir
    SetOutPath "$PLUGINSDIR"
    File "${SOURCE_DIR}/installer/vekcom.ini"
    StrCpy $R1 "$INSTDIR\vekcom.ini"
    StrCpy $R2 "$PLUGINSDIR\vekcom.ini"
    Call un.SameContent
    ${If} $R0 == 1
        Delete "$INSTDIR\vekcom.ini"
    ${ElseIf} ${FileExists} "$INSTDIR\vekcom.ini"
        DetailPrint "Kept $INSTDIR\vekcom.ini: it holds your channel settings."
    ${EndIf}

    Delete "${START_MENU_FOLDER}\Kestrel.lnk"
    Delete "${START_MENU_FOLDER}\Kestrel Help.lnk"
    Delete "${START_MENU_FOLDER}\Uninstall Kestrel.lnk"
    RMDir "${START_MENU_FOLDER}"

    DeleteRegKey HKLM "${UNINSTALL_KEY}"

    Delete "$INSTDIR\uninstall.exe"
    ; The install folder cannot be removed while it is the working folder.
    SetOutPath "$TEMP"
    RMDir "$INSTDIR"
SectionEnd
