// The package's version resource: the vendor's version file (UTF-8,
// Name=Value lines) read into the strings and numbers Windows shows in a
// program's Details, written as the VS_VERSIONINFO block the system reads,
// and read back from one for the inspector. No platform header: fuzzable.
//
// The version file:
//   # a comment
//   CompanyName=Example Ltd
//   FileDescription=Example Setup
//   FileVersion=1.2.3.4
//   ProductName=Example
//   ProductVersion=1.2
//   Language=1033        (optional: the strings' language, an LCID in decimal
//                         or 0x hex; 1033, English (United States), by default)
//   CodePage=1200        (optional: the code page the table names; 1200,
//                         Unicode, by default: the strings are UTF-16 whatever
//                         it says)
// FileDescription, FileVersion, ProductName and ProductVersion are required:
// the consent prompt shows FileDescription, and the numeric versions fill
// the fixed part. Other names Windows defines for version strings are
// taken; any other name is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct versionstring {
    std::string key;   // one of Windows' version string names
    std::string value; // UTF-8
};

struct versioninfo {
    uint16_t language = 1033;
    uint16_t codepage = 1200;
    uint16_t fileversion[4] = {0, 0, 0, 0};
    uint16_t productversion[4] = {0, 0, 0, 0};
    std::vector<versionstring> strings; // in the order given
};

// Reads a version file into out. False, with why naming the line and the key
// ("line 3: FileVersion: ..."), for a line that is no Name=Value, a name that
// is unknown or given twice, an empty value, text that is not UTF-8, a
// version that is not one to four dot-separated numbers of at most 65535, a
// language or code page out of range, or a required name missing.
bool parseversionfile(const std::string& text, versioninfo& out, std::string& why);

// The VS_VERSIONINFO block of info: the fixed part (file and product version,
// an application for 32-bit Windows), the strings in one table named by
// language and code page, and the matching translation.
std::string versionresource(const versioninfo& info);

// Reads a VS_VERSIONINFO block back into out (strings of the first table).
// False, with why, when it is not well-formed: a length or key outside the
// block, a fixed part without its signature, a string that is not UTF-16 or
// not terminated, a table name that is not eight hex digits, a translation
// that names another table, or FileVersion / ProductVersion strings whose
// numbers differ from the fixed part.
bool readversionresource(const std::string& block, versioninfo& out, std::string& why);

// "1.2.3.4" for a fixed version.
std::string versiontext(const uint16_t version[4]);
