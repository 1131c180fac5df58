// What a package's program says of itself to Windows and to the people who
// start it: its version resource and the execution level its manifest asks
// for, read from the program's resources. No platform header.
#pragma once

#include "versioninfo.h"

#include <string>
#include <vector>

struct programidentity {
    bool notprogram = false;    // the bytes before archive A are no Windows program at all
    std::string resourcesfault; // why the resources cannot be read; empty when they can
    bool hasversion = false;    // a version resource is present
    versioninfo version;        // as read, when well-formed
    std::string versionfault;   // why the version resource is malformed; empty when it is not
    bool hasmanifest = false;   // the program's manifest is present
    std::string level;          // the level it asks for, as written; empty when it names none
    bool haspicture = false;    // the vendor's splash picture is present
    bool picturepng = false;    // it is a PNG, of picturewidth x pictureheight pixels
    uint32_t picturewidth = 0, pictureheight = 0;
    bool hastext = false;  // the vendor's splash text is present
    std::string text;      // as UTF-8, when it is UTF-16 the program shows
    std::string textfault; // why the program does not show it; empty when it does
};

// Reads the identity of program (the package's bytes before archive A).
programidentity readidentity(const std::string& program);

// One line for each thing of identity that is not well-formed: resources
// that cannot be read, a malformed version resource, a manifest whose level
// is missing or not one Windows knows, a splash picture or text of the
// vendor's the program would not show (vendorsplash.h). Nothing for bytes that are no program
// at all (the packages of tests): there is no identity to judge.
std::vector<std::string> identityfaults(const programidentity& identity);
