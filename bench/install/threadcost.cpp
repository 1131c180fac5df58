// What one more thread costs the installer's working set on this system:
// starts threads as the read-ahead starts its decoding workers (a 64 KiB
// stack reservation, nothing run but a wait) and prints the growth of the
// working set per thread, so the compress benchmark can tell the workers'
// data from what their threads themselves hold.
//   threadcost [threads]
// Output, one line: thread_kib=<n>
#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <cwchar>
#include <vector>

namespace {

SIZE_T workingset()
{
    PROCESS_MEMORY_COUNTERS memory;
    memory.cb = sizeof memory;
    return GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory) ? memory.WorkingSetSize : 0;
}

// Each thread tells it is running; the count is read once all have.
LONG running = 0;
HANDLE allrunning = nullptr;
int wanted = 0;

DWORD WINAPI counted(void* release)
{
    if (InterlockedIncrement(&running) == wanted) SetEvent(allrunning);
    WaitForSingleObject(static_cast<HANDLE>(release), INFINITE);
    return 0;
}

} // namespace

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    wanted = argc > 1 ? _wtoi(argv[1]) : 8;
    if (wanted < 1) wanted = 1;
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    allrunning = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SIZE_T before = workingset();
    std::vector<HANDLE> threads;
    for (int i = 0; i < wanted; ++i) {
        HANDLE thread = CreateThread(nullptr, 64 * 1024, counted, release, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (!thread) return 1;
        threads.push_back(thread);
    }
    WaitForSingleObject(allrunning, INFINITE);
    SIZE_T after = workingset();
    SetEvent(release);
    WaitForMultipleObjects(DWORD(threads.size()), threads.data(), TRUE, INFINITE);
    printf("thread_kib=%lu\n", static_cast<unsigned long>((after > before ? after - before : 0) / 1024 / wanted));
    return 0;
}
