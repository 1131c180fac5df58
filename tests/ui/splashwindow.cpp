/*
 * Builds the splash tests' Win32 fixtures: a topmost 580 x 54 popup whose WM_PAINT counts itself
 * and calls paintsplash, a full-screen backdrop painting a chosen pattern beneath it, and captures
 * of what a window DC or the screen DC shows. Each window class is registered on first
 * construction and kept for the process. paintcount and the backdrop's pattern buffer live at file
 * scope, so all test windows share one count and only one backdrop can exist at a time. Nothing
 * paints unless the calling thread dispatches messages, which pump does; both destructors pump
 * briefly after destroying.
 */
#include "splashwindow.h"

#include "splash.h"

namespace splashtest {

namespace {

const wchar_t classname[] = L"SplashTestWindow";
// Counts WM_PAINT for every window of the class since the process started, not per window;
// paints() returns this shared total.
LONG paintcount = 0;

LRESULT CALLBACK testwndproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_PAINT) {
        InterlockedIncrement(&paintcount);
        paintsplash(window);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void registerclass()
{
    static bool registered = false;
    // registered stays false after a failed registration, so the next construction tries again.
    if (registered) return;
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = testwndproc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // Like the installer's: the system never erases, so only the splash draws.
    wc.hbrBackground = HBRUSH(GetStockObject(NULL_BRUSH));
    wc.lpszClassName = classname;
    registered = RegisterClassExW(&wc) != 0;
}

capture grabfrom(HDC source, int x, int y)
{
    capture c;
    c.width = windowwidth;
    c.height = windowheight;
    // Zero-filled first, so a failed DIB section still yields a black capture of the window's
    // size.
    c.pixels.assign(size_t(c.width) * c.height, 0);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = c.width;
    info.bmiHeader.biHeight = -c.height; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) return c;
    HDC memory = CreateCompatibleDC(source);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, c.width, c.height, source, x, y, SRCCOPY);
    // Flushes GDI's batch so the blit has reached the section's bits before they are read.
    GdiFlush();
    const uint32_t* p = static_cast<const uint32_t*>(bits);
    // The 32-bit DIB stores blue, green, red and an unused byte, which read as a little-endian
    // word is 0xXXRRGGBB; the mask clears that top byte.
    for (size_t i = 0; i < c.pixels.size(); ++i) c.pixels[i] = p[i] & 0xFFFFFF;
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(bitmap);
    return c;
}

} // namespace

testwindow::testwindow(int left, int top, bool shown)
{
    registerclass();
    window =
        CreateWindowExW(WS_EX_TOPMOST, classname, L"splash test", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, left,
                        top, windowwidth, windowheight, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    // A hidden window is returned as created, for show() to display later.
    if (!window || !shown) return;
    // Validated before it is shown so that the tests decide when WM_PAINT comes.
    ShowWindow(window, SW_SHOWNOACTIVATE);
    ValidateRect(window, nullptr);
    pump(200);
    // The second validation drops any invalidation that arrived while pumping, so later paints
    // come from what the tests do.
    ValidateRect(window, nullptr);
}

testwindow::~testwindow()
{
    if (window) DestroyWindow(window);
    // Pumps after destroying so the destruction's messages are dispatched before the next test.
    pump(20);
}

void testwindow::show() const
{
    ShowWindow(window, SW_SHOWNOACTIVATE);
    UpdateWindow(window);
}

int testwindow::paints() const { return int(paintcount); }

void testwindow::fill(COLORREF colour) const
{
    HDC dc = GetDC(window);
    if (!dc) return;
    // Drawn outside WM_PAINT through GetDC; GdiFlush pushes the fill out before the DC is
    // released.
    RECT all = {0, 0, windowwidth, windowheight};
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    GdiFlush();
    ReleaseDC(window, dc);
}

capture testwindow::grab() const
{
    HDC dc = GetDC(window);
    capture c = grabfrom(dc, 0, 0);
    ReleaseDC(window, dc);
    return c;
}

capture testwindow::grabscreen() const
{
    POINT origin = {0, 0};
    // The client origin in screen coordinates: the screen DC shows whatever is composed there,
    // windows above included, unlike grab's window DC.
    ClientToScreen(window, &origin);
    HDC dc = GetDC(nullptr);
    capture c = grabfrom(dc, origin.x, origin.y);
    ReleaseDC(nullptr, dc);
    return c;
}

namespace {

const wchar_t backdropclass[] = L"SplashTestBackdrop";
// The pattern drawn by the backdrop window; one backdrop at a time.
std::vector<uint32_t> backdroppixels;
int backdropwidth = 0, backdropheight = 0;

LRESULT CALLBACK backdropproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message != WM_PAINT) return DefWindowProcW(window, message, wparam, lparam);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = backdropwidth;
    info.bmiHeader.biHeight = -backdropheight; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // Copies the whole pattern on every paint, whatever the update rectangle.
    SetDIBitsToDevice(dc, 0, 0, backdropwidth, backdropheight, 0, 0, 0, backdropheight, backdroppixels.data(), &info,
                      DIB_RGB_COLORS);
    EndPaint(window, &ps);
    return 0;
}

// True when the screen shows pattern where the test windows go (from 100,
// 100) and at its top left.
bool screenshows(backdroppattern pattern)
{
    HDC dc = GetDC(nullptr);
    if (!dc) return false;
    bool shows = true;
    // Each region is windowwidth x windowheight, the size grabfrom captures; the loops stop at the
    // first mismatch.
    for (POINT origin : {POINT{100, 100}, POINT{0, 0}}) {
        capture c = grabfrom(dc, origin.x, origin.y);
        for (int y = 0; y < c.height && shows; ++y)
            for (int x = 0; x < c.width && shows; ++x) shows = c.at(x, y) == pattern(origin.x + x, origin.y + y);
    }
    ReleaseDC(nullptr, dc);
    return shows;
}

} // namespace

backdropwindow::backdropwindow(backdroppattern pattern)
{
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = backdropproc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = HBRUSH(GetStockObject(NULL_BRUSH));
        wc.lpszClassName = backdropclass;
        registered = RegisterClassExW(&wc) != 0;
    }
    backdropwidth = GetSystemMetrics(SM_CXSCREEN);
    backdropheight = GetSystemMetrics(SM_CYSCREEN);
    // The pattern is computed once per construction, for the primary screen's size.
    backdroppixels.resize(size_t(backdropwidth) * backdropheight);
    for (int y = 0; y < backdropheight; ++y)
        for (int x = 0; x < backdropwidth; ++x) backdroppixels[size_t(y) * backdropwidth + x] = pattern(x, y);
    // Created without WS_EX_TOPMOST, so the test windows stay above it.
    window = CreateWindowExW(0, backdropclass, L"splash test backdrop", WS_POPUP, 0, 0, backdropwidth, backdropheight,
                             nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!window) return;
    ShowWindow(window, SW_SHOWNOACTIVATE);
    UpdateWindow(window);
    // The window system maps and paints it in its own time, later the busier
    // the machine: until the screen shows it, within a guard far above that.
    DWORD start = GetTickCount();
    do {
        pump(10);
        shown = screenshows(pattern);
    } while (!shown && GetTickCount() - start < 60000);
}

backdropwindow::~backdropwindow()
{
    if (window) DestroyWindow(window);
    pump(20);
}

void pump(DWORD ms)
{
    // Runs at least one pass even for ms 0, sleeping a millisecond between passes so the loop does
    // not spin.
    DWORD start = GetTickCount();
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(1);
    } while (GetTickCount() - start < ms);
}

} // namespace splashtest
