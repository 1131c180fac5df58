// The execution level a package's manifest asks for: the packer writes the
// vendor's choice into the manifest the program carries, the inspector reads
// it back. No platform header.
#pragma once

#include <string>

// The packer's names for the levels and the manifest's values for them:
// administrator (requireAdministrator, the program's own), invoker
// (asInvoker: no consent prompt, the user who starts it), highest
// (highestAvailable: the most the starting user can have). Empty for an
// unknown name.
std::string manifestlevel(const std::string& name);

// The packer's name for a manifest value; empty for a value it does not know.
std::string levelname(const std::string& manifestvalue);

// The value of the level attribute of the manifest's requestedExecutionLevel
// element, in value; false when the manifest has no such element or the
// attribute is not a quoted value.
bool readexecutionlevel(const std::string& manifest, std::string& value);

// The manifest with its requested level replaced by value (a manifest value),
// everything else kept byte for byte; false (manifest unchanged) when it has
// no level to replace.
bool setexecutionlevel(std::string& manifest, const std::string& value);
