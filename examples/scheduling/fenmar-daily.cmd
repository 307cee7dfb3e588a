@echo off
rem Fenmar's daily check for the Windows Task Scheduler (see fenmar-task.xml).
rem
rem WORKDIR holds fenmar.exe, fenmar.cfg (the watch list, rewritten by every
rem run) and fmreport.txt (the report of the last run); FEEDS is the folder
rem the names in the list are looked up in (PATH= lines in the list can
rem change it for the entries below them). The console output goes to
rem fenmar.log in WORKDIR.
rem
rem Exit codes:
rem   0    every file was found            - nothing is sent
rem   1    at least one file is missing,   - fmreport.txt is mailed
rem        stale or too small
rem   2-6  the check itself failed         - fenmar.log is mailed
rem   11-16  as 1-6, but the mail could not be sent (10 + Fenmar's code)
rem The script ends with one of these, which Task Scheduler shows as the
rem task's "Last Run Result" (0x1 when a file is missing or stale, 0xB when
rem it is and the mail failed).
rem
rem Mail goes through PowerShell's Send-MailMessage to the SMTP server below.
rem Set MAILTO, MAILFROM and SMTPSERVER before the first run, and for a
rem server that wants it SMTPPORT (25, or 587 for submission) and SMTPTLS
rem (yes: STARTTLS). A server that wants a login gets it from SMTPCREDENTIAL,
rem a file that the task's account makes once, in a PowerShell window of its
rem own (runas /user:DOMAIN\account powershell):
rem     Get-Credential | Export-Clixml C:\Fenmar\smtp-credential.xml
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
set "SMTPCREDENTIAL=%WORKDIR%\smtp-credential.xml"

rem A wrong WORKDIR ends the script as a missing fenmar.cfg would, with 4.
if not exist "%WORKDIR%\fenmar.exe" exit /b 4
cd /d "%WORKDIR%"
"%WORKDIR%\fenmar.exe" "%FEEDS%" > fenmar.log 2>&1
set RC=%ERRORLEVEL%

if "%RC%"=="0" goto done
if "%RC%"=="1" goto missing
set "SUBJECT=Fenmar: check failed (exit code %RC%) on %COMPUTERNAME%"
set "BODYFILE=fenmar.log"
goto send

:missing
set "SUBJECT=Fenmar: files missing or stale on %COMPUTERNAME%"
set "BODYFILE=fmreport.txt"

:send
rem The body is read before anything is added to fenmar.log; the mail
rem step's output goes to mail.log first and then to the end of fenmar.log.
powershell -NoProfile -ExecutionPolicy Bypass -Command ^
  "try { $mail = @{ To = '%MAILTO%'; From = '%MAILFROM%'; SmtpServer = '%SMTPSERVER%'; Port = [int]'%SMTPPORT%'; UseSsl = ('%SMTPTLS%' -eq 'yes'); Subject = '%SUBJECT%'; Body = (Get-Content -Raw '%BODYFILE%') }; if (Test-Path -LiteralPath '%SMTPCREDENTIAL%') { $mail.Credential = Import-Clixml -LiteralPath '%SMTPCREDENTIAL%' }; Send-MailMessage @mail -ErrorAction Stop; exit 0 } catch { Write-Output $_.Exception.Message; exit 1 }" > mail.log 2>&1
set MAILRC=%ERRORLEVEL%
>> fenmar.log echo.
>> fenmar.log echo Mail "%SUBJECT%" to %MAILTO%: exit code %MAILRC%
type mail.log >> fenmar.log
del mail.log
if not "%MAILRC%"=="0" set /a RC=RC+10

:done
exit /b %RC%
