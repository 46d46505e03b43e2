; Contoso Suite: a per-user, silent-capable installer that stamps its settings
; with filltemplate. Build: makensis -DFILLTEMPLATE=path\to\filltemplate.exe installer.nsi
; Silent install: contoso-setup.exe /S /D=C:\Path\Without\Quotes
Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user

!define VERSION "2.5.1"
!ifndef FILLTEMPLATE
  !define FILLTEMPLATE "filltemplate.exe"
!endif

Name "Contoso Suite"
OutFile "contoso-setup.exe"
InstallDir "$LOCALAPPDATA\Programs\Contoso Suite"

!include "LogicLib.nsh"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Runs filltemplate on one installed file, with FILLTEMPLATE_ENCODING set for
; that run alone. On any status but 0 the install log says which file failed,
; the installer's exit code becomes the tool's status and the install stops.
!macro FillTemplate FILE VALUE ENCODING
  System::Call 'Kernel32::SetEnvironmentVariable(t "FILLTEMPLATE_ENCODING", t "${ENCODING}")'
  ClearErrors
  ExecWait '"$PLUGINSDIR\filltemplate.exe" "$INSTDIR\${FILE}" "${VALUE}"' $0
  ${If} ${Errors}
    StrCpy $0 "not started"
  ${EndIf}
  System::Call 'Kernel32::SetEnvironmentVariable(t "FILLTEMPLATE_ENCODING", p 0)'
  ${If} $0 != 0
    FileOpen $1 "$INSTDIR\install.log" a
    FileSeek $1 0 END
    FileWrite $1 "setup: ${FILE}: filltemplate status $0, install stopped$\r$\n"
    FileClose $1
    ${If} $0 == "not started"
      StrCpy $0 1
    ${EndIf}
    SetErrorLevel $0
    Abort "${FILE}: filltemplate status $0"
  ${EndIf}
!macroend

Section "Contoso Suite"
  SetOutPath "$INSTDIR"
  File "readme.txt"
  File "app.ini"
  File "app.reg"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  InitPluginsDir
  File "/oname=$PLUGINSDIR\filltemplate.exe" "${FILLTEMPLATE}"
  ; The tool's one-line report of each fill goes to the install log.
  System::Call 'Kernel32::SetEnvironmentVariable(t "FILLTEMPLATE_REPORT", t "$INSTDIR\install.log")'
  ; UTF-8 settings: the install folder, written as UTF-8 whatever its characters.
  !insertmacro FillTemplate "app.ini" "$INSTDIR" "utf-8"
  ; A UTF-16 LE registry export: its strings double each backslash, so it
  ; takes the version rather than a path.
  !insertmacro FillTemplate "app.reg" "${VERSION}" "utf-16"
  System::Call 'Kernel32::SetEnvironmentVariable(t "FILLTEMPLATE_REPORT", p 0)'
SectionEnd

Section "Uninstall"
  Delete "$INSTDIR\readme.txt"
  Delete "$INSTDIR\app.ini"
  Delete "$INSTDIR\app.reg"
  Delete "$INSTDIR\install.log"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
