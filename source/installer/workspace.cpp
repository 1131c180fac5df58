#include "workspace.h"

#include "filelist.h"
#include "platform.h"
#include "linkcheck.h"
#include "logline.h"
#include "pathhelpers.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Held from the lock until the process ends; the system releases both.
kernelhandle workspacelock;
kernelhandle locknamespace;
filehandle heldworkspace;

const BYTE INHERITED_BELOW = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
const DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Earlier workspaces moved aside that may stay beside the workspace (held
// open by someone, or not the elevated run's to delete); with as many
// there, no further one is made.
const int LEFTOVER_LIMIT = 16;
const wchar_t LEFTOVER_PREFIX[] = L"setup.";

// Sixteen hexadecimal digits of value, written out: the wide printf family
// would bring a second formatter into the program.
std::wstring hexdigits(uint64_t value)
{
    std::wstring digits;
    for (int shift = 60; shift >= 0; shift -= 4) digits += L"0123456789abcdef"[(value >> shift) & 0xf];
    return digits;
}

// Sixteen hexadecimal digits from the system's random number generator: a
// leftover's name nobody can know, so nobody can take it first. Empty when
// the generator fails.
std::wstring unpredictablesuffix()
{
    uint64_t value = 0;
    if (!platform.randombytes(&value, sizeof value)) return std::wstring();
    return hexdigits(value);
}

// A name earlier runs gave a leftover: setup. and 8 (older runs) or 16 hexadecimal digits.
bool isleftovername(const std::wstring& name)
{
    const size_t prefix = sizeof LEFTOVER_PREFIX / sizeof(wchar_t) - 1;
    if (name.compare(0, prefix, LEFTOVER_PREFIX) != 0) return false;
    size_t digits = name.size() - prefix;
    if (digits != 8 && digits != 16) return false;
    for (size_t i = prefix; i < name.size(); ++i)
        if (!iswxdigit(name[i])) return false;
    return true;
}

// What a file is, whatever its names: its volume's serial number and its
// file identity there. The 128-bit identity (FILE_ID_INFO) where the system
// has it, unique on ReFS too, where the 64-bit index is not; the volume
// serial and 64-bit index of older systems otherwise. Both handles of a
// comparison are asked the same way.
struct identity {
    uint64_t volume = 0;
    unsigned char id[16] = {};
    bool operator==(const identity& other) const
    {
        return volume == other.volume && memcmp(id, other.id, sizeof id) == 0;
    }
};

// FILE_ID_INFO, which the headers declare for Windows 8 only.
struct fileidinformation {
    ULONGLONG volume;
    unsigned char id[16];
};
const auto FILE_ID_INFO_CLASS = FILE_INFO_BY_HANDLE_CLASS(18);

bool identify(HANDLE handle, identity& id, bool wide)
{
    fileidinformation information;
    if (wide) {
        if (!platform.fileinformation ||
            !platform.fileinformation(handle, FILE_ID_INFO_CLASS, &information, sizeof information))
            return false;
        id.volume = information.volume;
        memcpy(id.id, information.id, sizeof id.id);
        return true;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return false;
    id.volume = info.dwVolumeSerialNumber;
    const uint64_t index = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    memset(id.id, 0, sizeof id.id);
    memcpy(id.id, &index, sizeof index);
    return true;
}

// The identity of handle: the 128-bit one where the system gives it.
bool identify(HANDLE handle, identity& id) { return identify(handle, id, true) || identify(handle, id, false); }

// Whether the two handles are the same file: by the 128-bit identities when
// the system gives both, else by the older ones.
bool samefile(HANDLE one, HANDLE other)
{
    identity first, second;
    if (identify(one, first, true) && identify(other, second, true)) return first == second;
    return identify(one, first, false) && identify(other, second, false) && first == second;
}

bool issid(PSID sid, WELL_KNOWN_SID_TYPE type)
{
    unsigned char known[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof known;
    return sid && IsValidSid(sid) && CreateWellKnownSid(type, nullptr, known, &size) && EqualSid(sid, PSID(known));
}

bool isadministratorssid(PSID sid) { return issid(sid, WinBuiltinAdministratorsSid) || issid(sid, WinLocalSystemSid); }

enum useraccess {
    USER_MAY,
    USER_MAY_NOT,
    // The process has no less privileged twin: nobody to guard against.
    NO_LESSER_USER,
    // It has a full token whose twin cannot be read: as good as "may not".
    USER_UNKNOWN,
};

// The integrity level named by a mandatory label's SID (its last sub-authority).
DWORD levelof(PSID sid)
{
    if (!sid || !IsValidSid(sid) || *GetSidSubAuthorityCount(sid) == 0) return 0;
    return *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1);
}

// What changes or removes an object, which a label's no-write-up policy withholds.
const DWORD WRITE_ACCESS = FILE_GENERIC_WRITE | DELETE | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER;

// Whether the object's mandatory label lets token have access: an object
// labelled above the token's integrity level is not written, deleted or
// added to by it (no-write-up, which every label has unless it says
// otherwise), nor read or run where the label says so. An object without a
// label is Medium. A token that has no level (before Vista) passes.
bool labelallows(PSECURITY_DESCRIPTOR descriptor, HANDLE token, DWORD access)
{
    unsigned char buffer[sizeof(TOKEN_MANDATORY_LABEL) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    if (!GetTokenInformation(token, TokenIntegrityLevel, buffer, sizeof buffer, &size)) return true;
    const DWORD tokenlevel = levelof(reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer)->Label.Sid);
    DWORD objectlevel = SECURITY_MANDATORY_MEDIUM_RID;
    DWORD policy = SYSTEM_MANDATORY_LABEL_NO_WRITE_UP;
    BOOL present = FALSE, defaulted = FALSE;
    PACL sacl = nullptr;
    if (GetSecurityDescriptorSacl(descriptor, &present, &sacl, &defaulted) && present && sacl) {
        for (DWORD i = 0; i < sacl->AceCount; ++i) {
            void* entry = nullptr;
            if (!GetAce(sacl, i, &entry)) return false;
            if (static_cast<const ACE_HEADER*>(entry)->AceType != SYSTEM_MANDATORY_LABEL_ACE_TYPE) continue;
            const auto* label = static_cast<SYSTEM_MANDATORY_LABEL_ACE*>(entry);
            objectlevel = levelof(PSID(const_cast<DWORD*>(&label->SidStart)));
            policy = label->Mask;
            break;
        }
    }
    if (objectlevel <= tokenlevel) return true;
    if ((policy & SYSTEM_MANDATORY_LABEL_NO_WRITE_UP) && (access & WRITE_ACCESS)) return false;
    if ((policy & SYSTEM_MANDATORY_LABEL_NO_READ_UP) && (access & FILE_GENERIC_READ & ~SYNCHRONIZE)) return false;
    if ((policy & SYSTEM_MANDATORY_LABEL_NO_EXECUTE_UP) && (access & FILE_EXECUTE)) return false;
    return true;
}

// Whether the user's own token without elevation would be granted access
// to what is open as object (with READ_CONTROL): the system's own access
// check against the object's descriptor, and its mandatory label, nothing
// enabled or assumed.
useraccess usermay(HANDLE object, DWORD access)
{
    HANDLE raw = platform.limitedtoken();
    if (raw == INVALID_HANDLE_VALUE) return USER_UNKNOWN;
    kernelhandle token(raw);
    if (!token) return NO_LESSER_USER;
    std::vector<unsigned char> descriptor;
    if (!platform.descriptorof(object, descriptor)) return USER_MAY_NOT;
    GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    // Room for the privileges the check may name.
    DWORD privileges[64];
    DWORD length = sizeof privileges;
    DWORD granted = 0;
    BOOL allowed = FALSE;
    if (!AccessCheck(descriptor.data(), token.get(), access, &mapping, reinterpret_cast<PRIVILEGE_SET*>(privileges),
                     &length, &granted, &allowed))
        return USER_MAY_NOT;
    if (!allowed || (granted & access) != access) return USER_MAY_NOT;
    return labelallows(descriptor.data(), token.get(), access) ? USER_MAY : USER_MAY_NOT;
}

// Whether the label of what is open as object (with READ_CONTROL) withholds
// access from the user's own token without elevation; also when either
// cannot be read.
bool labelwithholds(HANDLE object, DWORD access)
{
    HANDLE raw = platform.limitedtoken();
    if (raw == INVALID_HANDLE_VALUE) return true;
    kernelhandle token(raw);
    if (!token) return false;
    std::vector<unsigned char> descriptor;
    return !platform.descriptorof(object, descriptor) || !labelallows(descriptor.data(), token.get(), access);
}

// How an object's descriptor stands to what an elevated run makes.
enum madeform {
    NOT_MADE_BY_A_RUN,
    // The workspace as the run makes it: owned by Administrators (or
    // SYSTEM), its DACL protected from inheritance and exactly the run's two
    // entries, full control for SYSTEM and for Administrators, inherited below.
    MADE_BY_A_RUN,
    // Something below it: the same owners, and only what it inherited, from
    // SYSTEM and Administrators alone.
    INHERITED_FROM_A_RUN,
};

madeform formof(HANDLE object)
{
    std::vector<unsigned char> descriptor;
    if (!object || !platform.descriptorof(object, descriptor)) return NOT_MADE_BY_A_RUN;
    PSECURITY_DESCRIPTOR sd = descriptor.data();
    PSID owner = nullptr;
    BOOL defaulted = FALSE, present = FALSE;
    PACL dacl = nullptr;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!GetSecurityDescriptorOwner(sd, &owner, &defaulted) || !isadministratorssid(owner)) return NOT_MADE_BY_A_RUN;
    // No DACL at all lets everyone in.
    if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) || !present || !dacl || dacl->AceCount == 0)
        return NOT_MADE_BY_A_RUN;
    if (!GetSecurityDescriptorControl(sd, &control, &revision)) return NOT_MADE_BY_A_RUN;
    const bool isprotected = (control & SE_DACL_PROTECTED) != 0;
    bool explicitform = isprotected && dacl->AceCount == 2;
    bool inheritedform = !isprotected;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry)) return NOT_MADE_BY_A_RUN;
        const ACE_HEADER* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return NOT_MADE_BY_A_RUN;
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        PSID sid = PSID(const_cast<DWORD*>(&allowed->SidStart));
        if (!isadministratorssid(sid)) return NOT_MADE_BY_A_RUN;
        const WELL_KNOWN_SID_TYPE expected = i == 0 ? WinLocalSystemSid : WinBuiltinAdministratorsSid;
        if (header->AceFlags != INHERITED_BELOW || (allowed->Mask & FILE_ALL_ACCESS) != FILE_ALL_ACCESS ||
            !issid(sid, expected))
            explicitform = false;
        if (!(header->AceFlags & INHERITED_ACE)) inheritedform = false;
    }
    if (explicitform) return MADE_BY_A_RUN;
    return inheritedform ? INHERITED_FROM_A_RUN : NOT_MADE_BY_A_RUN;
}

// The directory that holds what is open as item, as the system resolves
// the item's path now (whatever directory it was reached through), open to
// read its descriptor; empty where the system cannot say.
filehandle realparentof(HANDLE item)
{
    std::wstring path = resolvedpath(item);
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    size_t separator = path.find_last_of(L'\\');
    if (path.empty() || separator == std::wstring::npos) return filehandle();
    std::wstring parent = path.substr(0, separator);
    // A drive's root is its directory, not the volume the bare name opens.
    if (!parent.empty() && parent.back() == L':') parent += L'\\';
    return filehandle(platform.createfile(parent.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
}

// Whether what is open as item was made by an elevated run (a user's own
// process can make no such owner, nor such a DACL): the workspace in the
// run's own form, or something that inherited all it has from one, through
// every directory up to it. Administrators-only trees of other programs
// differ in their entries or their protection, and so does all below them.
bool madebyelevatedrun(HANDLE item)
{
    // Far deeper than any tree a setup program carries.
    const int DEEPEST = 256;
    filehandle above;
    HANDLE current = item;
    for (int depth = 0; depth < DEEPEST; ++depth) {
        madeform form = formof(current);
        if (form != INHERITED_FROM_A_RUN) return form == MADE_BY_A_RUN;
        above = realparentof(current);
        if (!above) return false;
        current = above.get();
    }
    return false;
}

// True when the held directory is the system's own: the Windows directory,
// the system directory or the 32-bit system directory of 64-bit Windows, or
// the native system directory as a 32-bit program on 64-bit Windows reaches
// it (Sysnative: by its own name, system32 is redirected to the 32-bit one).
bool isdirectoryofsystem(HANDLE held)
{
    const auto wow64directory = platform.wow64directory;
    for (int which = 0; which < 4; ++which) {
        wchar_t directory[MAX_PATH + 16];
        UINT n = 0;
        if (which == 0 || which == 3) n = GetWindowsDirectoryW(directory, MAX_PATH);
        if (which == 1) n = GetSystemDirectoryW(directory, MAX_PATH);
        if (which == 2 && wow64directory) n = wow64directory(directory, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) continue;
        // Absent where the program is not a 32-bit one on 64-bit Windows.
        if (which == 3) {
            static const wchar_t alias[] = L"\\Sysnative";
            memcpy(directory + n, alias, sizeof alias);
        }
        filehandle opened(platform.createfile(directory, FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                                              FILE_FLAG_BACKUP_SEMANTICS));
        if (opened && samefile(opened.get(), held)) return true;
    }
    return false;
}

// True when something (a file, a directory, a link, also one whose target is
// missing) stands at path.
bool occupied(const std::wstring& path)
{
    if (platform.attributes(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return true;
    WIN32_FIND_DATAW found;
    findfilehandle listed(FindFirstFileW(path.c_str(), &found));
    return bool(listed);
}

// The names of the leftovers of earlier runs beside the workspace.
std::vector<std::wstring> leftovernames(const std::wstring& workspacedir)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    findfilehandle listing(FindFirstFileW((workspacedir + LEFTOVER_PREFIX + L"*").c_str(), &found));
    if (!listing) return names;
    do {
        if (isleftovername(found.cFileName)) names.push_back(found.cFileName);
    } while (FindNextFileW(listing.get(), &found));
    return names;
}

// Moves the plain directory or file that stands at the run's workspace aside
// under a new name beside it, nobody's to predict: nothing of it is read, run
// or deleted. A link that could not be removed is not moved (Wine would move
// its target); elevated, only what the run may delete is moved.
bool moveaside(const installrun& run)
{
    const std::wstring workspace = run.setupdirw();
    std::wstring expected;
    if (!expectedbelowparent(workspace, expected)) return false;
    filehandle leftover = openitself(workspace, DELETE | FILE_READ_ATTRIBUTES | READ_CONTROL, SHARE_ALL);
    if (!leftover || !isplain(leftover.get(), workspace, expected)) return false;
    if (run.elevated && !elevatedmaydelete(leftover.get(), run.temporary.get())) return false;
    if (int(leftovernames(run.workspacedirw).size()) >= LEFTOVER_LIMIT) return false;
    for (int round = 0; round < 4; ++round) {
        std::wstring suffix = unpredictablesuffix();
        if (suffix.empty()) return false;
        std::wstring name = LEFTOVER_PREFIX + suffix;
        // A name already taken is simply not used: the rename never replaces.
        bool renamed = run.temporary
                           ? platform.renamethrough(leftover.get(), run.temporary.get(), name.c_str())
                           : platform.renamethrough(leftover.get(), nullptr, (run.workspacedirw + name).c_str());
        if (renamed) {
            logline("main", "intitemp", 393, "left <%s> as <%s>\n", widetoansi(workspace).c_str(),
                    widetoansi(run.workspacedirw + name).c_str());
            return true;
        }
    }
    return false;
}

// Polled while a shown installer waits: the lock is taken on the waiting
// thread itself (a mutex belongs to the thread that took it), and the box
// that says it waits goes once it is.
HANDLE pollingfor = nullptr;
bool polltaken = false;

BOOL CALLBACK closebox(HWND window, LPARAM)
{
    wchar_t name[16];
    if (GetClassNameW(window, name, 16) && wcscmp(name, L"#32770") == 0) PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
}

void CALLBACK polllock(HWND, UINT, UINT_PTR, DWORD)
{
    if (polltaken) return;
    DWORD waited = platform.waitfor(pollingfor, 0);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) return;
    polltaken = true;
    EnumThreadWindows(GetCurrentThreadId(), closebox, 0);
}

// Shows that the run waits until the lock is taken or the user stops
// waiting; true when taken.
bool waitinabox(HANDLE mutex)
{
    pollingfor = mutex;
    polltaken = false;
    UINT_PTR timer = SetTimer(nullptr, 0, 200, polllock);
    while (!polltaken) {
        int answer = MessageBoxW(nullptr,
                                 L"Another installation is in progress. This one goes on by itself as soon as it "
                                 L"has finished; Cancel stops it.",
                                 L"Morvane\u5b89\u88c5\u7a0b\u5e8f", MB_RETRYCANCEL | MB_ICONINFORMATION);
        if (polltaken) break;
        DWORD waited = platform.waitfor(mutex, 0);
        polltaken = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
        if (answer != IDRETRY) break;
    }
    if (timer) KillTimer(nullptr, timer);
    return polltaken;
}

} // namespace

const char* workspacerefusal(workspaceresult result)
{
    switch (result) {
    case WORKSPACE_READY:
    case WORKSPACE_NO_NARROW_NAME: return "";
    case WORKSPACE_TEMP_UNOPENED: return "the temporary directory cannot be opened";
    case WORKSPACE_TEMP_OF_SYSTEM: return "the temporary directory is a directory of the system";
    case WORKSPACE_TEMP_NOT_WRITABLE: return "the user may not make directories in the temporary directory";
    case WORKSPACE_NO_ACLS: return "the temporary directory keeps no access control lists";
    case WORKSPACE_IN_USE: return "it is in use and cannot be moved aside";
    case WORKSPACE_NOT_MADE: return "it cannot be created";
    case WORKSPACE_LOCKED: return "its lock cannot be taken";
    case WORKSPACE_NO_FINAL_PATH: return "the temporary directory's final path cannot be read";
    case WORKSPACE_TOKEN_UNREADABLE: return "the user's own token cannot be read";
    }
    return "";
}

std::wstring workspacelockname(const std::wstring& temp)
{
    filehandle directory(platform.createfile(temp.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                                             FILE_FLAG_BACKUP_SEMANTICS));
    identity id;
    uint64_t hash = 14695981039346656037ull;
    // FNV-1a: a mutex name may not hold backslashes, and a path may be
    // longer than a name may be.
    auto add = [&hash](const void* bytes, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            hash ^= static_cast<const unsigned char*>(bytes)[i];
            hash *= 1099511628211ull;
        }
    };
    if (directory && identify(directory.get(), id)) {
        add(&id.volume, sizeof id.volume);
        add(id.id, sizeof id.id);
        return L"Global\\installerworkspace-" + hexdigits(hash);
    }
    std::wstring upper = temp;
    while (!upper.empty() && upper.back() == L'\\') upper.pop_back();
    if (!upper.empty()) CharUpperBuffW(&upper[0], DWORD(upper.size()));
    // Over the UTF-16 units, after a mark no identity begins with.
    add(L"?", sizeof(wchar_t));
    add(upper.data(), upper.size() * sizeof(wchar_t));
    return L"Global\\installerworkspace-" + hexdigits(hash);
}

workspaceresult lockworkspace(const installrun& run)
{
    std::wstring name = workspacelockname(run.workspacedirw);
    // Elevated: made with the workspace's descriptor, in the administrators'
    // own namespace where the system has one, so that no process of a
    // standard user can make the lock first, open it or hold it. Where there
    // is none (Windows XP, Wine), the global name: a lock made first there by
    // someone who lets nobody in stops the run, which never goes on without one.
    workspacedescriptor descriptor;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor.get(), FALSE};
    if (run.elevated && !descriptor.get()) return WORKSPACE_LOCKED;
    if (run.elevated) {
        locknamespace = kernelhandle(platform.administratorsnamespace(&attributes));
        if (locknamespace) name = ADMINISTRATORS_NAMESPACE + name.substr(name.find(L'\\'));
    }
    kernelhandle mutex(platform.createmutex(name.c_str(), run.elevated ? &attributes : nullptr));
    if (!mutex) return WORKSPACE_LOCKED;
    // Abandoned: the installer before this one ended without releasing it,
    // which also hands it over.
    DWORD waited = platform.waitfor(mutex.get(), 0);
    bool taken = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    if (!taken && waited == WAIT_TIMEOUT) {
        logline("main", "intitemp", 396, "waiting for the installer that works in <%s>\n",
                widetoansi(run.setupdirw()).c_str());
        if (run.hidden) {
            waited = platform.waitfor(mutex.get(), HIDDEN_LOCK_WAIT_MS);
            taken = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
        } else {
            taken = waitinabox(mutex.get());
        }
    }
    if (!taken) return WORKSPACE_LOCKED;
    workspacelock = std::move(mutex);
    return WORKSPACE_READY;
}

workspacedescriptor::workspacedescriptor()
{
    DWORD systemsize = sizeof system, administratorssize = sizeof administrators;
    if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemsize) ||
        !CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &administratorssize))
        return;
    PACL list = dacl();
    ready = InitializeAcl(list, sizeof acl, ACL_REVISION) &&
            AddAccessAllowedAceEx(list, ACL_REVISION, INHERITED_BELOW, FILE_ALL_ACCESS, system) &&
            AddAccessAllowedAceEx(list, ACL_REVISION, INHERITED_BELOW, FILE_ALL_ACCESS, administrators) &&
            InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
            SetSecurityDescriptorOwner(&descriptor, administrators, FALSE) &&
            SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE) &&
            SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
}

workspacedescriptor::~workspacedescriptor() = default;

workspaceresult checktemporary(const installrun& run)
{
    HANDLE held = run.temporary.get();
    if (!run.temporary) return WORKSPACE_TEMP_UNOPENED;
    // Whatever its descriptor says (Wine's say nothing): no install works there.
    if (isdirectoryofsystem(held)) return WORKSPACE_TEMP_OF_SYSTEM;
    useraccess write = usermay(held, FILE_ADD_SUBDIRECTORY);
    if (write == USER_UNKNOWN) return WORKSPACE_TOKEN_UNREADABLE;
    if (write == USER_MAY_NOT) return WORKSPACE_TEMP_NOT_WRITABLE;
    // Without a less privileged user there is nobody to keep out.
    if (write == NO_LESSER_USER) return WORKSPACE_READY;
    // There is: every later step must go by what is held, never by TEMP's
    // spelling, which may lead through the user's own links.
    if (!run.pinned) return WORKSPACE_NO_FINAL_PATH;
    DWORD flags = 0;
    if (!platform.volumeflags(held, &flags) || !(flags & FILE_PERSISTENT_ACLS)) return WORKSPACE_NO_ACLS;
    return WORKSPACE_READY;
}

bool elevatedmaydelete(HANDLE item, HANDLE parent)
{
    useraccess itself = usermay(item, DELETE);
    if (itself == USER_MAY || itself == NO_LESSER_USER) return true;
    // The user may remove what its directory lets the user remove, judged
    // against the directory the item really stands in (the one given only
    // when it is that one); a label above the user's level keeps the item
    // from the user whatever its directory says.
    if (parent && !labelwithholds(item, DELETE)) {
        filehandle real = realparentof(item);
        if (real && samefile(real.get(), parent) && usermay(real.get(), FILE_DELETE_CHILD) == USER_MAY) return true;
    }
    return madebyelevatedrun(item);
}

void removeleftovers(const installrun& run)
{
    if (run.workspacedir.empty()) return;
    for (const std::wstring& name : leftovernames(run.workspacedirw))
        filelist::deletepath(run.workspacedir + widetoansi(name), run.elevated ? elevatedmaydelete : nullptr,
                             run.temporary.get());
}

workspaceresult prepareworkspace(const installrun& run)
{
    heldworkspace.reset();
    const std::wstring workspace = run.setupdirw();
    // What the deletion before could not remove (files held open or
    // read-only, links that stay, what the run may not delete) is never adopted.
    if (occupied(workspace) && !moveaside(run)) return WORKSPACE_IN_USE;
    workspacedescriptor descriptor;
    if (run.elevated && !descriptor.get()) return WORKSPACE_NOT_MADE;
    SECURITY_DESCRIPTOR* made = run.elevated ? static_cast<SECURITY_DESCRIPTOR*>(descriptor.get()) : nullptr;
    // Listing access takes part in sharing checks: without shared deletion
    // nobody can rename it away and put another in its place.
    const DWORD access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL;
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    // Made below the held directory by a name relative to it.
    HANDLE opened = run.temporary ? platform.createdirectorynew(run.temporary.get(), L"setup", made, access, share)
                                  : platform.createdirectorynew(nullptr, workspace.c_str(), made, access, share);
    if (opened == INVALID_HANDLE_VALUE) return WORKSPACE_NOT_MADE;
    heldworkspace = filehandle(opened);
    return WORKSPACE_READY;
}

bool workspaceisheld(const std::wstring& workspace)
{
    if (!heldworkspace) return false;
    filehandle named = openitself(workspace, FILE_READ_ATTRIBUTES, SHARE_ALL);
    return named && isplain(named.get(), workspace, std::wstring()) && samefile(heldworkspace.get(), named.get());
}

void dropemptyworkspace(const std::wstring& workspace)
{
    if (!workspaceisheld(workspace)) return;
    identity held;
    const bool wide = identify(heldworkspace.get(), held, true);
    if (!wide && !identify(heldworkspace.get(), held, false)) return;
    heldworkspace.reset();
    // Deleted only as the directory this process made, and only while empty.
    filehandle named = openitself(workspace, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE);
    identity now;
    if (named && identify(named.get(), now, wide) && held == now) deletethrough(named.get());
}
