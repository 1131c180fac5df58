/*
 * Fills a table of Windows calls that the rest of the program goes through. It holds plain Win32
 * wrappers, ntdll calls that create, rename and delete through open handles, token and
 * security-descriptor queries, and exports looked up at run time that older systems may lack.
 * systemplatform builds the table once into the global platform, leaving the optional members null
 * where an export is absent, so callers test those before use. The NT calls turn a Win32 path into
 * an object manager name unless they are given a directory handle; with one, the name is relative
 * to that directory. crtfile turns an owned file handle into a C runtime stream.
 */
#include "platform.h"

#include "systemfunction.h"

#include <aclapi.h>
#include <winternl.h>

#include <direct.h>

#include <cstddef>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <io.h>

namespace {

// ntdll's NtSetInformationFile with FileDispositionInformation: present on
// every Windows version, unlike SetFileInformationByHandle (Vista and later).
typedef LONG setinformationfile(HANDLE, IO_STATUS_BLOCK*, void* information, ULONG length, int infoclass);
const int FILE_DISPOSITION_INFORMATION_CLASS = 13;

// ntdll's NtCreateFile: the one call that makes a directory and opens it.
typedef LONG ntcreatefile(HANDLE*, ACCESS_MASK, OBJECT_ATTRIBUTES*, IO_STATUS_BLOCK*, LARGE_INTEGER*, ULONG, ULONG,
                          ULONG, ULONG, void*, ULONG);
const ULONG CREATE_ONLY = 2;               // FILE_CREATE: fails when the name exists
const ULONG DIRECTORY_FILE = 0x1;          // FILE_DIRECTORY_FILE
const ULONG SYNCHRONOUS_IO = 0x20;         // FILE_SYNCHRONOUS_IO_NONALERT
const ULONG OPEN_REPARSE_POINT = 0x200000; // FILE_OPEN_REPARSE_POINT
const ULONG CASE_INSENSITIVE = 0x40;       // OBJ_CASE_INSENSITIVE

// The signature of GetFinalPathNameByHandleW, which is looked up by name because the export is
// absent before Vista.
typedef DWORD finalpathbyhandle(HANDLE, LPWSTR, DWORD, DWORD);

HANDLE systemcreatefile(const wchar_t* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* attributes,
                        DWORD disposition, DWORD flags)
{
    return CreateFileW(path, access, share, attributes, disposition, flags, nullptr);
}

// The object manager's name of a Win32 path: \??\C:\..., \??\UNC\server\...
std::wstring ntname(const std::wstring& path)
{
    if (path.compare(0, 4, L"\\\\?\\") == 0) return L"\\??\\" + path.substr(4);
    if (path.compare(0, 2, L"\\\\") == 0) return L"\\??\\UNC\\" + path.substr(2);
    return L"\\??\\" + path;
}

// Makes a new directory and returns an open handle to it in one call, so no other object can take
// the name between the make and the open. It returns INVALID_HANDLE_VALUE when the export is
// missing, the name is too long, or the name exists or cannot be made. The caller owns the handle.
HANDLE systemcreatedirectorynew(HANDLE parent, const wchar_t* path, SECURITY_DESCRIPTOR* descriptor, DWORD access,
                                DWORD share)
{
    const auto create = systemfunction<ntcreatefile>(L"ntdll.dll", "NtCreateFile");
    // Below parent the name is relative: nothing above it is looked up again.
    std::wstring name = parent ? std::wstring(path) : ntname(path);
    // UNICODE_STRING holds 16-bit byte counts, so 32766 characters (65532 bytes) pass and 32767
    // characters (65534 = 0xfffe) are refused.
    if (!create || name.size() * sizeof(wchar_t) >= 0xfffe) return INVALID_HANDLE_VALUE;
    UNICODE_STRING unicode;
    unicode.Buffer = &name[0];
    unicode.Length = USHORT(name.size() * sizeof(wchar_t));
    unicode.MaximumLength = unicode.Length;
    OBJECT_ATTRIBUTES object;
    InitializeObjectAttributes(&object, &unicode, CASE_INSENSITIVE, parent, descriptor);
    IO_STATUS_BLOCK status = {};
    HANDLE made = INVALID_HANDLE_VALUE;
    // SYNCHRONIZE is added to the access because synchronous I/O on the handle needs it.
    LONG result = create(&made, access | SYNCHRONIZE, &object, &status, nullptr, FILE_ATTRIBUTE_DIRECTORY, share,
                         CREATE_ONLY, DIRECTORY_FILE | SYNCHRONOUS_IO | OPEN_REPARSE_POINT, nullptr, 0);
    // An NTSTATUS below zero is an error, and made is returned only on success.
    return result >= 0 ? made : INVALID_HANDLE_VALUE;
}

BOOL systemcreatedirectory(const wchar_t* path) { return CreateDirectoryW(path, nullptr); }

// FILE_RENAME_INFORMATION: the new name follows the fixed part.
struct renameinformation {
    BOOLEAN replace;
    HANDLE root;
    ULONG length;
    WCHAR name[1];
};
const int FILE_RENAME_INFORMATION_CLASS = 10;

// Renames the open file through its handle, so the file renamed is the one that was opened,
// whatever its name is by now. With a directory handle, to is relative to that directory. replace
// is FALSE, so the call fails when the target exists.
bool systemrenamethrough(HANDLE handle, HANDLE directory, const wchar_t* to)
{
    const auto setinformation = systemfunction<setinformationfile>(L"ntdll.dll", "NtSetInformationFile");
    std::wstring name = directory ? std::wstring(to) : ntname(to);
    if (!setinformation) return false;
    // offsetof gives the size of the fixed part, and the name runs on past the one-element array.
    // For example, L"a.txt" has 5 units, so length is 10 and bytes is the fixed part plus 10.
    size_t bytes = offsetof(renameinformation, name) + name.size() * sizeof(wchar_t);
    // Leaves one zeroed wide character after the name; the length passed to the call does not
    // count it.
    std::vector<unsigned char> buffer(bytes + sizeof(wchar_t), 0);
    renameinformation* information = reinterpret_cast<renameinformation*>(buffer.data());
    information->replace = FALSE;
    information->root = directory;
    information->length = ULONG(name.size() * sizeof(wchar_t));
    memcpy(information->name, name.data(), information->length);
    IO_STATUS_BLOCK status = {};
    return setinformation(handle, &status, information, ULONG(bytes), FILE_RENAME_INFORMATION_CLASS) >= 0;
}

DWORD systemattributes(const wchar_t* path) { return GetFileAttributesW(path); }

// Sets the delete disposition on the open handle. The file this handle opened goes when its last
// handle closes, whatever its name is by then.
bool systemdeletethrough(HANDLE handle)
{
    const auto setinformation = systemfunction<setinformationfile>(L"ntdll.dll", "NtSetInformationFile");
    if (!setinformation) return false;
    IO_STATUS_BLOCK status = {};
    BOOLEAN dispose = TRUE;
    // The information is a single BOOLEAN, one byte long.
    return setinformation(handle, &status, &dispose, sizeof dispose, FILE_DISPOSITION_INFORMATION_CLASS) >= 0;
}

DWORD systemfinalpath(HANDLE handle, wchar_t* buffer, DWORD size)
{
    const auto finalpath = systemfunction<finalpathbyhandle>(L"kernel32.dll", "GetFinalPathNameByHandleW");
    // Flags 0 asks for the normalised path with a drive letter. It returns 0 both when the call
    // fails and when the export is missing.
    return finalpath ? finalpath(handle, buffer, size, 0) : 0;
}

bool systemchangedirectory(const char* path) { return _chdir(path) == 0; }

// FILE_FS_DEVICE_INFORMATION: what kind of device holds an open file.
struct fsdeviceinformation {
    ULONG type;
    ULONG characteristics;
};
const ULONG FS_DEVICE_INFORMATION_CLASS = 4;
const ULONG NETWORK_FILE_SYSTEM_DEVICE = 0x14;
const ULONG REMOTE_DEVICE = 0x10;

// Fills flags with the file system flags of the volume that holds handle. It then clears
// FILE_PERSISTENT_ACLS when the device is a network or remote one, so a share never claims ACLs.
// It returns false when either export is missing or either query fails.
bool systemvolumeflags(HANDLE handle, DWORD* flags)
{
    const auto byhandle = systemfunction<BOOL(HANDLE, LPWSTR, DWORD, LPDWORD, LPDWORD, LPDWORD, LPWSTR, DWORD)>(
        L"kernel32.dll", "GetVolumeInformationByHandleW");
    using queryvolume = LONG(HANDLE, IO_STATUS_BLOCK*, void*, ULONG, ULONG);
    const auto device = systemfunction<queryvolume>(L"ntdll.dll", "NtQueryVolumeInformationFile");
    if (!byhandle || !device) return false;
    // Only the flags are asked for; each name buffer is null with size 0.
    if (!byhandle(handle, nullptr, 0, nullptr, nullptr, flags, nullptr, 0)) return false;
    // A share reports the server's file system; what its ACLs mean is the
    // server's business. The device is asked of the handle too.
    IO_STATUS_BLOCK status = {};
    fsdeviceinformation information = {};
    if (device(handle, &status, &information, sizeof information, FS_DEVICE_INFORMATION_CLASS) < 0) return false;
    if (information.type == NETWORK_FILE_SYSTEM_DEVICE || (information.characteristics & REMOTE_DEVICE))
        *flags &= ~DWORD(FILE_PERSISTENT_ACLS);
    return true;
}

DWORD systemntmajorversion();

// Copies the owner, group and DACL of the open object into descriptor, plus its label from Vista
// on when that can be read. It returns false when no read succeeds.
bool systemdescriptorof(HANDLE handle, std::vector<unsigned char>& descriptor)
{
    const SECURITY_INFORMATION parts =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    PSECURITY_DESCRIPTOR read = nullptr;
    // The mandatory label (Vista and later; READ_CONTROL reads it) belongs to
    // who may do what. A system that keeps no labels answers without one.
    if (systemntmajorversion() < 6 || GetSecurityInfo(handle, SE_FILE_OBJECT, parts | LABEL_SECURITY_INFORMATION,
                                                      nullptr, nullptr, nullptr, nullptr, &read) != ERROR_SUCCESS) {
        // read is cleared before the second attempt without the label.
        read = nullptr;
        if (GetSecurityInfo(handle, SE_FILE_OBJECT, parts, nullptr, nullptr, nullptr, nullptr, &read) != ERROR_SUCCESS)
            return false;
    }
    // Returned self-relative: one block that copies as it is.
    DWORD size = GetSecurityDescriptorLength(read);
    // GetSecurityInfo allocated read; it is freed with LocalFree once it has been copied.
    descriptor.assign(static_cast<unsigned char*>(read), static_cast<unsigned char*>(read) + size);
    LocalFree(read);
    return size > 0;
}

DWORD systemntmajorversion();

// Has three answers. It gives nullptr when this token has no limited twin, a linked token handle
// that the caller must close when it has one, and INVALID_HANDLE_VALUE when the question itself
// failed.
HANDLE systemlimitedtoken()
{
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return INVALID_HANDLE_VALUE;
    kernelhandle token(raw);
    // Only a full token of a split pair has a less privileged twin. The
    // question is unknown before Vista, where no token is split; from Vista
    // on a failed answer says nothing, and nothing is assumed.
    TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
    DWORD size = 0;
    if (!GetTokenInformation(token.get(), TokenElevationType, &type, sizeof type, &size))
        return systemntmajorversion() >= 6 ? INVALID_HANDLE_VALUE : nullptr;
    // The Default and Limited types have no less privileged twin to return.
    if (type != TokenElevationTypeFull) return nullptr;
    TOKEN_LINKED_TOKEN linked = {};
    if (!GetTokenInformation(token.get(), TokenLinkedToken, &linked, sizeof linked, &size) || !linked.LinkedToken)
        return INVALID_HANDLE_VALUE;
    return linked.LinkedToken;
}

HANDLE systemcreatemutex(const wchar_t* name, SECURITY_ATTRIBUTES* attributes)
{
    return CreateMutexW(attributes, FALSE, name);
}

// Creates, or opens, a private namespace whose boundary holds the built-in Administrators SID. It
// returns the namespace handle, or null when an export is missing or the namespace can be neither
// made nor opened.
HANDLE systemadministratorsnamespace(SECURITY_ATTRIBUTES* attributes)
{
    const auto makeboundary = systemfunction<HANDLE(LPCWSTR, ULONG)>(L"kernel32.dll", "CreateBoundaryDescriptorW");
    const auto addsid = systemfunction<BOOL(HANDLE*, PSID)>(L"kernel32.dll", "AddSIDToBoundaryDescriptor");
    const auto create =
        systemfunction<HANDLE(LPSECURITY_ATTRIBUTES, LPVOID, LPCWSTR)>(L"kernel32.dll", "CreatePrivateNamespaceW");
    const auto open = systemfunction<HANDLE(LPVOID, LPCWSTR)>(L"kernel32.dll", "OpenPrivateNamespaceW");
    const auto dropboundary = systemfunction<void(HANDLE)>(L"kernel32.dll", "DeleteBoundaryDescriptor");
    if (!makeboundary || !addsid || !create || !open || !dropboundary) return nullptr;
    // Wine has the names but no boundaries: it answers null here, and the
    // calls after this one are never made.
    HANDLE boundary = makeboundary(ADMINISTRATORS_NAMESPACE, 0);
    if (!boundary) return nullptr;
    unsigned char administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof administrators;
    HANDLE space = nullptr;
    // Without the SID in the boundary, no namespace is tried and space stays null.
    if (CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size) &&
        addsid(&boundary, administrators)) {
        // The run that made it may end between the two calls: then it is
        // made again.
        for (int round = 0; round < 4 && !space; ++round) {
            // Each round tries to create first and opens only when the name exists. If the open
            // then finds it gone, the next round creates again, for four rounds at most.
            space = create(attributes, boundary, ADMINISTRATORS_NAMESPACE);
            if (!space && GetLastError() == ERROR_ALREADY_EXISTS) space = open(boundary, ADMINISTRATORS_NAMESPACE);
        }
    }
    // The boundary is deleted on every path after it was made.
    dropboundary(boundary);
    return space;
}

DWORD systemwaitfor(HANDLE object, DWORD milliseconds) { return WaitForSingleObject(object, milliseconds); }

BOOL systemcreateprocess(const wchar_t* application, wchar_t* commandline, const wchar_t* directory,
                         STARTUPINFOW* startup, PROCESS_INFORMATION* started)
{
    // TRUE means this process's inheritable handles pass to the child. No environment is given, so
    // the child takes this process's environment.
    return CreateProcessW(application, commandline, nullptr, nullptr, TRUE, 0, nullptr, directory, startup, started);
}

bool systemrandombytes(void* buffer, ULONG size)
{
    const auto generate = systemfunction<BOOLEAN(void*, ULONG)>(L"advapi32.dll", "SystemFunction036");
    // Returns false when the export is missing or reports failure.
    return generate && generate(buffer, size);
}

bool systemtokenelevated()
{
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
    kernelhandle token(raw);
    // TokenElevation is unknown before Vista: the call fails there.
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    // A failed query, as before Vista, counts as not elevated.
    return GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) &&
           elevation.TokenIsElevated != 0;
}

DWORD systemntmajorversion()
{
    OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof version;
    // Returns 0 on failure or on a platform other than NT, and the callers' "< 6" tests treat that
    // as before Vista.
    if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version)) || version.dwPlatformId != VER_PLATFORM_WIN32_NT)
        return 0;
    return version.dwMajorVersion;
}

} // namespace

// Optional exports are looked up once here and left null when the system lacks them; callers must
// test those members before calling them.
platformcalls systemplatform()
{
    platformcalls calls;
    calls.createfile = systemcreatefile;
    calls.createdirectorynew = systemcreatedirectorynew;
    calls.createdirectory = systemcreatedirectory;
    calls.renamethrough = systemrenamethrough;
    calls.attributes = systemattributes;
    calls.deletethrough = systemdeletethrough;
    // Asked once: the system either has the call or not.
    calls.finalpath =
        systemfunction<finalpathbyhandle>(L"kernel32.dll", "GetFinalPathNameByHandleW") ? systemfinalpath : nullptr;
    calls.changedirectory = systemchangedirectory;
    calls.volumeflags = systemvolumeflags;
    calls.descriptorof = systemdescriptorof;
    calls.limitedtoken = systemlimitedtoken;
    calls.createmutex = systemcreatemutex;
    calls.administratorsnamespace = systemadministratorsnamespace;
    calls.waitfor = systemwaitfor;
    calls.createprocess = systemcreateprocess;
    calls.setdefaultdlldirectories = systemfunction<BOOL(DWORD)>(L"kernel32.dll", "SetDefaultDllDirectories");
    calls.mappedfilesthesame = systemfunction<LONG(void*, void*)>(L"ntdll.dll", "NtAreMappedFilesTheSame");
    calls.wow64directory = systemfunction<UINT(LPWSTR, UINT)>(L"kernel32.dll", "GetSystemWow64DirectoryW");
    calls.temppath2 = systemfunction<DWORD(DWORD, LPWSTR)>(L"kernel32.dll", "GetTempPath2W");
    calls.fileinformation = systemfunction<BOOL(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD)>(
        L"kernel32.dll", "GetFileInformationByHandleEx");
    calls.randombytes = systemrandombytes;
    calls.tokenelevated = systemtokenelevated;
    calls.ntmajorversion = systemntmajorversion;
    return calls;
}

platformcalls platform = systemplatform();

// Hands the owned Win32 handle to a C runtime FILE*. A mode starting with 'w' opens it write-only
// and any other mode read-only, always in binary. Once the first check has passed, file is empty
// on every path. On failure it returns null and the handle is closed.
FILE* crtfile(filehandle& file, const char* mode)
{
    if (!file) return nullptr;
    int flags = (mode[0] == 'w' ? _O_WRONLY : _O_RDONLY) | _O_BINARY;
    int descriptor = _open_osfhandle(intptr_t(file.get()), flags);
    // When the conversion fails, the handle is still owned here, so reset closes it.
    if (descriptor < 0) {
        file.reset();
        return nullptr;
    }
    file.release();
    FILE* opened = _fdopen(descriptor, mode);
    // The descriptor owns the handle now: closing it closes both.
    if (!opened) _close(descriptor);
    return opened;
}
