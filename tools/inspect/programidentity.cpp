/*
 * Reads the resources of the program that precedes archive A into a programidentity, then turns
 * that identity into lines of findings. readidentity lists the resource leaves once. For each of
 * four kinds (version, splash picture, splash text, manifest) it keeps only the first leaf whose
 * type and id match, and the has flags skip any later duplicate. identityfaults reads only the
 * fields readidentity fills, so it expects a readidentity result.
 */
#include "programidentity.h"

#include "manifestlevel.h"
#include "namecodec.h"
#include "peresource.h"
#include "splashsize.h"
#include "vendorsplash.h"

programidentity readidentity(const std::string& program)
{
    programidentity identity;
    std::vector<resourceleaf> leaves;
    int result = listresources(program, leaves);
    // On a listing failure the identity holds only notprogram and resourcesfault, and every has
    // flag stays false.
    if (result != PE_OK) {
        identity.notprogram = result == PE_NOT_PROGRAM;
        identity.resourcesfault = peresulttext(result);
        return identity;
    }
    for (const resourceleaf& leaf : leaves) {
        // The !hasversion test keeps the first matching leaf; a second version leaf with the same
        // type and id is neither read nor judged.
        if (leaf.type == RT_VERSION_TYPE && leaf.id == VERSION_ID && !identity.hasversion) {
            identity.hasversion = true;
            // readversionresource may fail without giving a reason; "malformed" fills in then, so
            // a failure always leaves a non-empty versionfault, which is what identityfaults
            // tests.
            if (!readversionresource(leaf.data, identity.version, identity.versionfault) &&
                identity.versionfault.empty())
                identity.versionfault = "malformed";
        } else if (leaf.type == SPLASH_RESOURCE_TYPE && leaf.id == SPLASH_PICTURE_ID && !identity.haspicture) {
            identity.haspicture = true;
            // && short-circuits: data over SPLASH_PICTURE_MAX_BYTES is never parsed and counts as
            // not a PNG.
            identity.picturepng = leaf.data.size() <= SPLASH_PICTURE_MAX_BYTES &&
                                  pngsize(reinterpret_cast<const unsigned char*>(leaf.data.data()), leaf.data.size(),
                                          identity.picturewidth, identity.pictureheight);
        } else if (leaf.type == SPLASH_RESOURCE_TYPE && leaf.id == SPLASH_TEXT_ID && !identity.hastext) {
            identity.hastext = true;
            // The limit counts UTF-16 units of two bytes each: were it 100 units, 200 bytes would
            // pass and 201 would fail. An odd size within the limit is then refused by
            // utf16letoutf8.
            if (leaf.data.empty() || leaf.data.size() > 2 * SPLASH_TEXT_MAX_UNITS)
                identity.textfault = "empty or longer than " + std::to_string(SPLASH_TEXT_MAX_UNITS) + " UTF-16 units";
            else if (!utf16letoutf8(leaf.data, identity.text))
                identity.textfault = "not UTF-16 text";
        } else if (leaf.type == RT_MANIFEST_TYPE && leaf.id == PROGRAM_MANIFEST_ID && !identity.hasmanifest) {
            identity.hasmanifest = true;
            // The level is kept as written, unchecked; identityfaults judges it through levelname.
            readexecutionlevel(leaf.data, identity.level);
        }
    }
    return identity;
}

std::vector<std::string> identityfaults(const programidentity& identity)
{
    std::vector<std::string> faults;
    // Bytes that are no program give an empty list, even though resourcesfault is set too.
    if (identity.notprogram) return faults;
    if (!identity.resourcesfault.empty()) {
        faults.push_back("program resources: " + identity.resourcesfault);
        // Nothing else is judged here, because every other field still holds its default.
        return faults;
    }
    if (!identity.versionfault.empty()) faults.push_back("version resource: " + identity.versionfault);
    // An empty levelname marks a level that is none of the known ones; a missing level gets its
    // own message.
    if (identity.hasmanifest && levelname(identity.level).empty())
        faults.push_back(identity.level.empty() ? std::string("manifest: no execution level")
                                                : "manifest: execution level '" + identity.level +
                                                      "' is none of requireAdministrator, asInvoker, highestAvailable");
    // The else-if gives a non-PNG picture one finding, not two; the size is compared only for a
    // PNG. SPLASH_PICTURE_MAX_BYTES >> 20 shows the limit in whole MiB, rounded down.
    if (identity.haspicture && !identity.picturepng)
        faults.push_back("splash picture: not a PNG of at most " + std::to_string(SPLASH_PICTURE_MAX_BYTES >> 20) +
                         " MiB: the program shows its own");
    else if (identity.haspicture &&
             (identity.picturewidth != uint32_t(SPLASH_WIDTH) || identity.pictureheight != uint32_t(SPLASH_HEIGHT)))
        faults.push_back("splash picture: " + std::to_string(identity.picturewidth) + "x" +
                         std::to_string(identity.pictureheight) + " pixels, not the panel's " +
                         std::to_string(SPLASH_WIDTH) + "x" + std::to_string(SPLASH_HEIGHT) +
                         ": the program shows its own");
    if (!identity.textfault.empty())
        faults.push_back("splash text: " + identity.textfault + ": the program shows its own");
    return faults;
}
