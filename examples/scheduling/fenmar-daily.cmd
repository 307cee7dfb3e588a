@echo off
rem Fenmar's daily check for the Windows Task Scheduler (see fenmar-task.xml).
rem
rem WORKDIR holds fenmar.exe, fenmar.cfg (the watch list, rewritten by every
rem run) and fmreport.txt (the report of the last run); FEEDS is the folder
rem the names in the list are looked up in (PATH= lines in the list can
rem change it for the entries below them), with or without a backslash at
rem its end, blanks in it or a drive's root (D:\) alike. The console output
rem goes to fenmar.log in WORKDIR.
rem
rem Exit codes:
rem   0    every file was found            - nothing is sent
rem   1    at least one file is missing,   - fmreport.txt is mailed
rem        stale or too small
rem   2-6  the check itself failed         - fenmar.log is mailed
rem   4    also: WORKDIR holds no          - %TEMP%\fenmar.log is mailed
rem        fenmar.exe (nothing was checked)
rem   11-16  as 1-6, but the mail could not be sent (10 + Fenmar's code)
rem The script ends with one of these, which Task Scheduler shows as the
rem task's "Last Run Result" (0x1 when a file is missing, stale or too small, 0xB when
rem it is and the mail failed).
rem
rem Every exit code but 0 is also written to the Windows event log
rem (Application, source "Fenmar", registered once as WINDOWS.txt says), the
rem channel that works when mail does not: a warning for 1, an error for 2
rem to 6 and for a mail that could not be sent; the event ID is the exit
rem code, the text the report's first missing entries (1), the last line of
rem fenmar.log, which says why the check failed (2-6), or what the mail step
rem printed (11-16). PowerShell reads that text from the file itself, so no
rem name in the list ("a&b.log") ever passes through this script's parsing.
rem What the event step printed (the reason when it failed) is added to the
rem end of fenmar.log.
rem
rem Mail goes through PowerShell's Send-MailMessage to the SMTP server below,
rem the report read as UTF-8 (names in a list saved as UTF-8 show as they
rem are). Set MAILTO, MAILFROM and SMTPSERVER before the first run, and for a
rem server that wants it SMTPPORT (25, or 587 for submission) and SMTPTLS
rem (yes: STARTTLS). A server that wants a login gets it from SMTPCREDENTIAL,
rem a file beside this script (not in WORKDIR, so that a wrong WORKDIR is
rem still mailed) that the task's account makes once, in a PowerShell window
rem of its own (runas /user:DOMAIN\account powershell):
rem     Get-Credential | Export-Clixml C:\Fenmar\scheduling\smtp-credential.xml
rem Windows encrypts the password in it (DPAPI) so that only that account, on
rem this computer, can read it back; no password is ever written here. Without
rem the file the mail goes without a login. What the mail step printed (the
rem reason when it failed) and its exit code are added to the end of
rem fenmar.log, after the mail has been sent.

setlocal
set "WORKDIR=C:\Fenmar"
set "FEEDS=D:\feeds"
set "MAILTO=operator@example.com"
set "MAILFROM=fenmar@example.com"
set "SMTPSERVER=smtp.example.com"
set "SMTPPORT=25"
set "SMTPTLS=no"
set "SMTPCREDENTIAL=%~dp0smtp-credential.xml"

rem The folder goes to fenmar.exe in quotes. A backslash at its end is
rem doubled: the C runtime reads \" as a quote that belongs to the argument,
rem so "D:\feeds\" would arrive as D:\feeds" and every name be NOT FOUND.
set "FEEDSARG=%FEEDS%"
if "%FEEDSARG:~-1%"=="\" set "FEEDSARG=%FEEDSARG%\"

rem A wrong WORKDIR is a failure of the check like any other: exit code 4,
rem an event, and a mail of %TEMP%\fenmar.log, which says so.
if exist "%WORKDIR%\fenmar.exe" goto run
set "LOG=%TEMP%\fenmar.log"
> "%LOG%" echo Fenmar's daily script: WORKDIR "%WORKDIR%" holds no fenmar.exe; nothing was checked.
>> "%LOG%" echo Set WORKDIR at the top of "%~f0" to the folder of fenmar.exe and fenmar.cfg.
cd /d "%TEMP%"
set RC=4
set "EVENTTYPE=Error"
set "EVENTFROM=workdir"
set "EVENTFILE="
call :event
set "SUBJECT=Fenmar: the daily check could not start (exit code 4) on %COMPUTERNAME%"
set "BODYFILE=%LOG%"
goto send

:run
cd /d "%WORKDIR%"
set "LOG=%CD%\fenmar.log"
"%WORKDIR%\fenmar.exe" "%FEEDSARG%" > fenmar.log 2>&1
set RC=%ERRORLEVEL%

if "%RC%"=="0" goto done
if "%RC%"=="1" goto missing
set "EVENTTYPE=Error"
set "EVENTFROM=log"
set "EVENTFILE=%LOG%"
call :event
set "SUBJECT=Fenmar: check failed (exit code %RC%) on %COMPUTERNAME%"
set "BODYFILE=%LOG%"
goto send

:missing
set "EVENTTYPE=Warning"
set "EVENTFROM=report"
set "EVENTFILE=%CD%\fmreport.txt"
call :event
set "SUBJECT=Fenmar: files missing, stale or too small on %COMPUTERNAME%"
set "BODYFILE=%CD%\fmreport.txt"

:send
rem The body is read before anything more is added to fenmar.log; the mail
rem step's output goes to mail.log first and then to the end of fenmar.log.
rem Every setting reaches PowerShell as an environment variable.
powershell -NoProfile -ExecutionPolicy Bypass -Command "try { $mail = @{ To = $env:MAILTO; From = $env:MAILFROM; SmtpServer = $env:SMTPSERVER; Port = [int]$env:SMTPPORT; UseSsl = ($env:SMTPTLS -eq 'yes'); Subject = $env:SUBJECT; Body = (Get-Content -Raw -Encoding UTF8 -LiteralPath $env:BODYFILE); Encoding = [System.Text.Encoding]::UTF8 }; if (Test-Path -LiteralPath $env:SMTPCREDENTIAL) { $mail.Credential = Import-Clixml -LiteralPath $env:SMTPCREDENTIAL }; Send-MailMessage @mail -ErrorAction Stop; exit 0 } catch { Write-Output $_.Exception.Message; exit 1 }" > mail.log 2>&1
set MAILRC=%ERRORLEVEL%
>> "%LOG%" echo.
>> "%LOG%" echo Mail "%SUBJECT%" to %MAILTO%: exit code %MAILRC%
type mail.log >> "%LOG%"
if "%MAILRC%"=="0" goto mailed
set /a RC=RC+10
set "EVENTTYPE=Error"
set "EVENTFROM=mail"
set "EVENTFILE=%CD%\mail.log"
call :event
:mailed
del mail.log

:done
exit /b %RC%

rem One event in the Application log: type EVENTTYPE, ID RC, its text read
rem by PowerShell from EVENTFILE as EVENTFROM says (report: the lines with
rem "***", the first 10; log: its last line that is not empty; mail: what
rem the mail step printed; workdir: the folder that holds no fenmar.exe).
:event
set "EVENTID=%RC%"
powershell -NoProfile -ExecutionPolicy Bypass -Command "try { $from = $env:EVENTFROM; $text = ''; if ($from -eq 'report') { $lines = @(Get-Content -Encoding UTF8 -LiteralPath $env:EVENTFILE | Where-Object { $_.Contains('***') }); $text = @($lines | Select-Object -First 10) -join [Environment]::NewLine; if ($lines.Count -gt 10) { $text += [Environment]::NewLine + '... and ' + ($lines.Count - 10) + ' more' } } elseif ($from -eq 'log') { $text = @(Get-Content -Encoding UTF8 -LiteralPath $env:EVENTFILE | Where-Object { $_.Trim() -ne '' } | Select-Object -Last 1) -join '' } elseif ($from -eq 'mail') { $text = 'The mail to ' + $env:MAILTO + ' could not be sent: ' + (@(Get-Content -Encoding UTF8 -LiteralPath $env:EVENTFILE) -join ' ') } else { $text = 'WORKDIR ' + $env:WORKDIR + ' holds no fenmar.exe; nothing was checked.' }; if (-not $text) { $text = 'Fenmar ended with exit code ' + $env:EVENTID }; [System.Diagnostics.EventLog]::WriteEntry('Fenmar', $text, $env:EVENTTYPE, [int]$env:EVENTID); exit 0 } catch { Write-Output ('Event log: ' + $_.Exception.Message); exit 1 }" >> "%LOG%" 2>&1
exit /b 0
