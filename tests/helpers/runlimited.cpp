// Starts a command line as a standard user would: with the limited twin of
// this process's token (what a member of Administrators runs with before it
// consents, and all a standard user ever has). Waits for it and exits with
// its exit code; 0xFFFFFFFE when it could not be started, with the reason on
// standard error. The system still elevates a program whose manifest asks
// for it, as it does for a standard user's double-click.
//   runlimited COMMAND LINE...
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

const DWORD NOT_STARTED = 0xFFFFFFFEu;

DWORD fail(const char* what)
{
    fprintf(stderr, "runlimited: %s (error %lu)\n", what, (unsigned long)GetLastError());
    return NOT_STARTED;
}

// The rest of this program's command line after its own name.
const wchar_t* arguments()
{
    const wchar_t* line = GetCommandLineW();
    bool quoted = false;
    for (; *line && (quoted || (*line != L' ' && *line != L'\t')); ++line)
        if (*line == L'"') quoted = !quoted;
    while (*line == L' ' || *line == L'\t') ++line;
    return line;
}

std::wstring self()
{
    wchar_t path[32768];
    DWORD n = GetModuleFileNameW(nullptr, path, 32768);
    return n > 0 && n < 32768 ? std::wstring(path, n) : std::wstring();
}

} // namespace

int main()
{
    const wchar_t* rest = arguments();
    if (!*rest) {
        fprintf(stderr, "usage: runlimited COMMAND LINE...\n");
        return int(NOT_STARTED);
    }
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return int(fail("the process token"));
    TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
    DWORD size = 0;
    HANDLE limited = nullptr;
    if (!GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size))
        return int(fail("the token's elevation type"));
    if (type == TokenElevationTypeFull) {
        TOKEN_LINKED_TOKEN linked = {};
        if (!GetTokenInformation(token, TokenLinkedToken, &linked, sizeof linked, &size))
            return int(fail("the limited twin of the token"));
        limited = linked.LinkedToken;
    }
    CloseHandle(token);
    std::wstring line = rest;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // From a full token, this program starts itself again with the limited
    // twin; that one (or this one, when it is limited already) starts the
    // command as any program is started, so that the system elevates what
    // asks for it.
    std::wstring again = std::wstring(L"\"") + self() + L"\" " + rest;
    BOOL started = limited ? CreateProcessAsUserW(limited, nullptr, &again[0], nullptr, nullptr, TRUE, 0, nullptr,
                                                  nullptr, &si, &pi)
                           : CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    if (!started) return int(fail("starting the command"));
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = NOT_STARTED;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (limited) CloseHandle(limited);
    return int(code);
}
