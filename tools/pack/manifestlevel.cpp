/*
 * Converts between the packer's three level names and a manifest's requestedExecutionLevel values,
 * and reads or rewrites that level by scanning the manifest text rather than parsing XML.
 * findlevel locates the value's span in the first requestedExecutionLevel start tag;
 * readexecutionlevel copies that span and setexecutionlevel replaces it in place, leaving every
 * other byte as it was. Each lookup returns an empty string for a name or value it does not know.
 */
#include "manifestlevel.h"

namespace {

// Each row pairs a command-line name with its manifest value.
const char* const LEVELS[][2] = {
    {"administrator", "requireAdministrator"},
    {"invoker", "asInvoker"},
    {"highest", "highestAvailable"},
};

// ':' counts as a name character so a namespace prefix is walked back over with the element name.
bool namechar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '_' ||
           c == '-' || c == '.';
}

// Where the level attribute's value starts and its length, inside the first
// requestedExecutionLevel start tag (with or without a namespace prefix).
bool findlevel(const std::string& manifest, size_t& start, size_t& length)
{
    const std::string element = "requestedExecutionLevel";
    for (size_t at = manifest.find(element); at != std::string::npos; at = manifest.find(element, at + 1)) {
        // Example: in <ms_asmv2:requestedExecutionLevel the scan back stops at '<' with prefix
        // ms_asmv2:, which is accepted; a closing tag has '/' before the name and is skipped, as
        // are longer names that merely contain the element's name.
        size_t open = at;
        while (open > 0 && namechar(manifest[open - 1])) --open;
        if (open == 0 || manifest[open - 1] != '<') continue;
        std::string prefix = manifest.substr(open, at - open);
        if (!prefix.empty() && prefix.back() != ':') continue;
        size_t after = at + element.size();
        if (after >= manifest.size() || namechar(manifest[after])) continue;
        size_t close = manifest.find('>', after);
        // Only the first matching start tag is examined: no '>' after it, or no level attribute in
        // it, gives false.
        if (close == std::string::npos) return false;
        // Attributes, one by one: name, '=', a quoted value.
        size_t i = after;
        while (i < close) {
            while (i < close &&
                   (manifest[i] == ' ' || manifest[i] == '\t' || manifest[i] == '\r' || manifest[i] == '\n'))
                ++i;
            // A '/' ends the attributes of a self-closing tag.
            if (i >= close || manifest[i] == '/') break;
            size_t name = i;
            while (i < close && namechar(manifest[i])) ++i;
            if (i == name) return false;
            std::string attribute = manifest.substr(name, i - name);
            while (i < close && (manifest[i] == ' ' || manifest[i] == '\t')) ++i;
            if (i >= close || manifest[i] != '=') return false;
            ++i;
            while (i < close && (manifest[i] == ' ' || manifest[i] == '\t')) ++i;
            if (i >= close || (manifest[i] != '"' && manifest[i] != '\'')) return false;
            // The value runs to the next quote of the same kind, which must come before the tag's
            // '>'.
            size_t end = manifest.find(manifest[i], i + 1);
            if (end == std::string::npos || end > close) return false;
            if (attribute == "level") {
                start = i + 1;
                length = end - start;
                return true;
            }
            i = end + 1;
        }
        return false;
    }
    return false;
}

} // namespace

std::string manifestlevel(const std::string& name)
{
    for (const auto& level : LEVELS)
        if (name == level[0]) return level[1];
    return std::string();
}

std::string levelname(const std::string& manifestvalue)
{
    for (const auto& level : LEVELS)
        if (manifestvalue == level[1]) return level[0];
    return std::string();
}

bool readexecutionlevel(const std::string& manifest, std::string& value)
{
    size_t start = 0, length = 0;
    if (!findlevel(manifest, start, length)) return false;
    value = manifest.substr(start, length);
    return true;
}

bool setexecutionlevel(std::string& manifest, const std::string& value)
{
    size_t start = 0, length = 0;
    if (!findlevel(manifest, start, length)) return false;
    // The new value replaces the old one's characters whatever the lengths, and is inserted as
    // given.
    manifest.replace(start, length, value);
    return true;
}
