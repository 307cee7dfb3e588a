/* A stand-in for PowerShell in the tests of the daily script under Wine,
 * whose PowerShell is a stub: put first on PATH as powershell.exe, it
 * appends to the file FENMAR_CALLS one record of each call (its command
 * line, then the settings that the script hands over in the environment,
 * one NAME=value a line, then a line "end"), all in UTF-8, prints one line
 * and ends with FENMAR_MAIL_RC for a mail (a command line that sends one)
 * and FENMAR_EVENT_RC for anything else (0 when unset). */
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <windows.h>

static void put(FILE* out, const wchar_t* text) {
    char bytes[65536];
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof bytes, NULL, NULL);
    if (length > 0) fputs(bytes, out);
}

int main(void) {
    static const wchar_t* const names[] = {L"EVENTTYPE", L"EVENTID",   L"EVENTFROM", L"EVENTFILE",
                                           L"SUBJECT",   L"BODYFILE",  L"MAILTO",    L"SMTPPORT",
                                           L"SMTPTLS",   L"SMTPCREDENTIAL", L"WORKDIR"};
    const wchar_t* line = GetCommandLineW();
    const wchar_t* calls = _wgetenv(L"FENMAR_CALLS");
    if (calls != NULL) {
        FILE* out = _wfopen(calls, L"ab");
        if (out != NULL) {
            fputs("call ", out);
            put(out, line);
            fputs("\n", out);
            for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
                const wchar_t* value = _wgetenv(names[i]);
                put(out, names[i]);
                fputs("=", out);
                if (value != NULL) put(out, value);
                fputs("\n", out);
            }
            fputs("end\n", out);
            fclose(out);
        }
    }
    const wchar_t* code = _wgetenv(wcsstr(line, L"Send-MailMessage") != NULL ? L"FENMAR_MAIL_RC" : L"FENMAR_EVENT_RC");
    int rc = code != NULL ? _wtoi(code) : 0;
    printf("stand-in: exit code %d\n", rc);
    return rc;
}
