// Shows the splash the way the installer window does (centred 580 x 54 popup,
// no background brush, strip started on creation, the screen beneath copied
// before it shows, fade on the first paint) for a time after its fade, then
// ends through WM_DESTROY. For screenshots until a package can be shown instead.
//   splashdemo.exe [milliseconds [hold]]   default 4000, no hold
// With hold, the fade stops after its step number hold, writes "fade-held"
// (the step's number) into the current directory and goes on once a file
// "fade-release" appears there: a screenshot of that step can be taken
// however slow the machine is. Either way "fade-done" is written once the
// fade has ended.
#include "splash.h"
#include "splashimages.h"
#include "startup.h"

#include <windows.h>
#include <gdiplus.h>

#include <cstdio>
#include <cstdlib>

namespace {

const UINT_PTR closetimer = 1;
UINT showms = 4000;
int holdstep = 0;
int fadestep = 0;
// Far above any honest wait for a screenshot: only a script that died ends it.
const DWORD holdguardms = 10 * 60 * 1000;

void writemark(const char* name, int value)
{
    if (FILE* mark = fopen(name, "w")) {
        fprintf(mark, "%d\n", value);
        fclose(mark);
    }
}

void WINAPI holdingpause(DWORD milliseconds)
{
    if (++fadestep != holdstep) {
        Sleep(milliseconds);
        return;
    }
    // What the step drew goes to the screen before anyone is told it is there.
    GdiFlush();
    writemark("fade-held", fadestep);
    for (DWORD waited = 0; waited < holdguardms; waited += 10) {
        if (GetFileAttributesW(L"fade-release") != INVALID_FILE_ATTRIBUTES) return;
        Sleep(10);
    }
}

LRESULT CALLBACK demowndproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_CREATE: startsplashanimation(window); return 0;
    case WM_PAINT:
        paintsplash(window);
        // Painted, or nothing to fade in: either way no fade is to come.
        if ((splashpainted || !splashbackground) && fadestep >= 0) {
            writemark("fade-done", fadestep);
            fadestep = -1;
            // Shown for its time from here, however long a held step took.
            SetTimer(window, closetimer, showms, nullptr);
        }
        return 0;
    case WM_TIMER: DestroyWindow(window); return 0;
    case WM_DESTROY:
        // The strip draws through GDI+: it ends before GDI+ does.
        stopsplashanimation();
        Gdiplus::GdiplusShutdown(gdiplustoken);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1) showms = UINT(atoi(argv[1]));
    holdstep = argc > 2 ? atoi(argv[2]) : 0;
    splashfadepause = holdingpause;
    startgdiplus();
    loadsplashimages();

    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = demowndproc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = HBRUSH(GetStockObject(NULL_BRUSH));
    wc.lpszClassName = L"SplashDemo";
    RegisterClassExW(&wc);
    int left = (GetSystemMetrics(SM_CXSCREEN) - 580) / 2;
    int top = (GetSystemMetrics(SM_CYSCREEN) - 54) / 2;
    HWND window = CreateWindowExW(0, L"SplashDemo", L"splashdemo", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, left,
                                  top, 580, 54, nullptr, nullptr, wc.hInstance, nullptr);
    if (!window) return 1;
    capturesplashbackdrop(window);
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) == 1) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
