#include "programidentity.h"

#include "manifestlevel.h"
#include "peresource.h"

namespace {

const uint32_t RT_VERSION_TYPE = 16;
const uint32_t RT_MANIFEST_TYPE = 24;
const uint32_t PROGRAM_MANIFEST_ID = 1;
const uint32_t VERSION_ID = 1;

} // namespace

programidentity readidentity(const std::string& program)
{
    programidentity identity;
    std::vector<resourceleaf> leaves;
    int result = listresources(program, leaves);
    if (result != PE_OK) {
        identity.notprogram = result == PE_NOT_PROGRAM;
        identity.resourcesfault = peresulttext(result);
        return identity;
    }
    for (const resourceleaf& leaf : leaves) {
        if (leaf.type == RT_VERSION_TYPE && leaf.id == VERSION_ID && !identity.hasversion) {
            identity.hasversion = true;
            if (!readversionresource(leaf.data, identity.version, identity.versionfault) &&
                identity.versionfault.empty())
                identity.versionfault = "malformed";
        } else if (leaf.type == RT_MANIFEST_TYPE && leaf.id == PROGRAM_MANIFEST_ID && !identity.hasmanifest) {
            identity.hasmanifest = true;
            readexecutionlevel(leaf.data, identity.level);
        }
    }
    return identity;
}

std::vector<std::string> identityfaults(const programidentity& identity)
{
    std::vector<std::string> faults;
    if (identity.notprogram) return faults;
    if (!identity.resourcesfault.empty()) {
        faults.push_back("program resources: " + identity.resourcesfault);
        return faults;
    }
    if (!identity.versionfault.empty()) faults.push_back("version resource: " + identity.versionfault);
    if (identity.hasmanifest && levelname(identity.level).empty())
        faults.push_back(identity.level.empty() ? std::string("manifest: no execution level")
                                                : "manifest: execution level '" + identity.level +
                                                      "' is none of requireAdministrator, asInvoker, highestAvailable");
    return faults;
}
