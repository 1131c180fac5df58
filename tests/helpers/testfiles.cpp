/*
 * Reads and writes whole files for the tests, with one template per task shared by narrow paths
 * and, on Windows, UTF-16 paths through overloaded openfile, isseparator and makedirectory. The
 * public readfile and writefile only forward to those templates. Writing first creates each parent
 * directory, then writes all the bytes in one call. Elsewhere than Windows, runcommand also
 * captures a shell command's output.
 */
#include "testfiles.h"

#include "owners.h"

#include <cstdio>

#ifdef _WIN32
#include <direct.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#endif

namespace testfiles {

namespace {

FILE* openfile(const std::string& path, bool write) { return fopen(path.c_str(), write ? "wb" : "rb"); }

bool isseparator(char c)
{
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

void makedirectory(const std::string& path)
{
#ifdef _WIN32
    _mkdir(path.c_str());
#else
    mkdir(path.c_str(), 0777);
#endif
}

#ifdef _WIN32
FILE* openfile(const std::wstring& path, bool write) { return _wfopen(path.c_str(), write ? L"wb" : L"rb"); }
bool isseparator(wchar_t c) { return c == L'\\' || c == L'/'; }
void makedirectory(const std::wstring& path) { _wmkdir(path.c_str()); }
#endif

template <typename Path>
std::string readwhole(const Path& path)
{
    std::string bytes;
    stdiofile file(openfile(path, false));
    // A file that cannot be opened gives the same empty string as an empty file.
    if (!file) return bytes;
    char piece[65536];
    size_t got;
    while ((got = fread(piece, 1, sizeof piece, file.get())) > 0) bytes.append(piece, got);
    return bytes;
}

template <typename Path>
bool writewhole(const Path& path, const std::string& bytes)
{
    // Every directory on the way, in order; those that exist refuse quietly.
    // Not a drive ("C:") and not the root.
    for (size_t i = 1; i < path.size(); ++i)
        if (isseparator(path[i]) && !isseparator(path[i - 1]) && path[i - 1] != ':') makedirectory(path.substr(0, i));
    stdiofile file(openfile(path, true));
    if (!file) return false;
    bool written = fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    // The close is checked even when the write fell short, so either failure gives false.
    return closechecked(file) == 0 && written;
}

} // namespace

std::string readfile(const std::string& path) { return readwhole(path); }
bool writefile(const std::string& path, const std::string& bytes) { return writewhole(path, bytes); }

#ifdef _WIN32
std::string readfile(const std::wstring& path) { return readwhole(path); }
bool writefile(const std::wstring& path, const std::string& bytes) { return writewhole(path, bytes); }
#endif

#ifndef _WIN32
int runcommand(const std::string& command, std::string& output)
{
    output.clear();
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    char piece[4096];
    size_t got;
    while ((got = fread(piece, 1, sizeof piece, pipe)) > 0) output.append(piece, got);
    int status = pclose(pipe);
    // A command ended by a signal gives -1, like one that could not be started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

} // namespace testfiles
