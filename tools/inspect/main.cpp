// The package inspector: shows, lists, verifies and extracts a package as the
// installer reads it.
//   inspect info|list [--json]|verify|extract [--codepage N] PACKAGE [DIR]
// info also shows what the package's program says of itself: its execution
// level and version resource.
#include "decimal.h"
#include "manifestlevel.h"
#include "namecodec.h"
#include "outputtree.h"
#include "owners.h"
#include "packageinspect.h"
#include "packagerules.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The exit status for a command line that cannot be used; usage() and the bad --codepage branch
// both return it.
const int USAGE = 2;
// Names are read in the code page the packages of our users are built in,
// unless --codepage says otherwise.
const int DEFAULT_CODEPAGE = 936;

int usage()
{
    fprintf(stderr, "usage: inspect info [--json] [--codepage N] PACKAGE\n"
                    "       inspect list [--json] [--codepage N] PACKAGE\n"
                    "       inspect verify [--codepage N] PACKAGE\n"
                    "       inspect extract [--codepage N] PACKAGE DIR\n"
                    "verify and extract: exit 0 when sound, 1 with one line per finding, 2 when the file\n"
                    "cannot be read as a package. extract reports what verify reports and writes every\n"
                    "entry it can read whole (also beside a digest mismatch or a name at fault); it exits\n"
                    "0 only when the package is sound and every entry was written. Names are read in code\n"
                    "page 936 unless --codepage says; control characters and bytes that are no character\n"
                    "of the code page are shown as \\xNN in every output.\n");
    return USAGE;
}

std::string jsonstring(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(char(c));
        } else if (c < 0x20) {
            char code[8];
            snprintf(code, sizeof code, "\\u%04x", unsigned(c));
            out += code;
        } else {
            out.push_back(char(c));
        }
    }
    return out + "\"";
}

// Each line is "archive X: " when the finding names an archive, then the shown name and ": ", then
// the text followed by the shown other name. A finding with archive 0 and an empty name prints
// only its text and other name.
void printfindings(int codepage, const std::vector<finding>& findings)
{
    for (const finding& f : findings) {
        std::string where = f.archive ? std::string("archive ") + f.archive + ": " : "";
        if (!f.name.empty()) where += shownname(codepage, f.name) + ": ";
        std::string other = f.other.empty() ? "" : shownname(codepage, f.other);
        printf("%s%s%s\n", where.c_str(), f.text.c_str(), other.c_str());
    }
}

void totals(const inspectedarchive& archive, unsigned long long& compressed, unsigned long long& size)
{
    // Both totals are reset here, so callers may pass uninitialised variables, as infojson and
    // info do.
    compressed = size = 0;
    for (const inspectedentry& entry : archive.entries) {
        compressed += entry.compressed;
        size += entry.size;
    }
    // A solid archive's files have no compressed size of their own: its
    // stored entries (the index and the blocks) hold every compressed byte.
    if (archive.solid)
        for (const inspectedentry& entry : archive.stored) compressed += entry.compressed;
}

// Text of the program's own (its version strings) for a line of output:
// control characters as \xNN.
std::string showntext(const std::string& text)
{
    // DEL (0x7F) is escaped along with the controls, so a tab shows as \x09; bytes from 0x80 up
    // pass unchanged.
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            char code[8];
            snprintf(code, sizeof code, "\\x%02X", unsigned(c));
            out += code;
        } else {
            out.push_back(char(c));
        }
    }
    return out;
}

std::string levelshown(const programidentity& identity)
{
    // There are three cases: no manifest, a manifest that names no level, and a level followed by
    // its name in parentheses when levelname knows one.
    if (!identity.hasmanifest) return "none (no manifest)";
    if (identity.level.empty()) return "none named";
    std::string name = levelname(identity.level);
    return identity.level + (name.empty() ? "" : " (" + name + ")");
}

void printidentity(const programidentity& identity)
{
    // A resources fault ends the report, so no level, splash or version line follows it.
    if (!identity.resourcesfault.empty()) {
        printf("program resources: %s\n", identity.resourcesfault.c_str());
        return;
    }
    printf("execution level: %s\n", levelshown(identity).c_str());
    // The picture size is shown only when the picture is the vendor's and a PNG; otherwise the
    // line says only whether it is the vendor's.
    if (identity.haspicture && identity.picturepng)
        printf("splash picture: the vendor's, PNG of %ux%u pixels\n", unsigned(identity.picturewidth),
               unsigned(identity.pictureheight));
    else
        printf("splash picture: %s\n", identity.haspicture ? "the vendor's, not a PNG" : "the program's own");
    if (identity.hastext && identity.textfault.empty())
        printf("splash text: the vendor's: %s\n", showntext(identity.text).c_str());
    else
        printf("splash text: %s\n",
               identity.hastext ? ("the vendor's, " + identity.textfault).c_str() : "the program's own");
    // When the version is missing or malformed, that line is the last one; version strings are
    // printed only for a well-formed version.
    if (!identity.hasversion) {
        printf("version: none\n");
        return;
    }
    if (!identity.versionfault.empty()) {
        printf("version: malformed (%s)\n", identity.versionfault.c_str());
        return;
    }
    const versioninfo& v = identity.version;
    printf("version: file %s, product %s, language %u, code page %u\n", versiontext(v.fileversion).c_str(),
           versiontext(v.productversion).c_str(), unsigned(v.language), unsigned(v.codepage));
    for (const versionstring& s : v.strings)
        printf("version string %s: %s\n", showntext(s.key).c_str(), showntext(s.value).c_str());
}

void jsonidentity(const programidentity& identity)
{
    // Every member ends with a comma except "version", the last, so infojson can close the object
    // straight after.
    printf("\"resources\": %s,\n",
           identity.resourcesfault.empty() ? "\"readable\"" : jsonstring(identity.resourcesfault).c_str());
    // The c_str() of a string built inside the conditional stays valid during printf, because
    // temporaries live to the end of the full expression.
    printf("\"splash_picture\": %s,\n", !identity.haspicture ? "null"
                                        : identity.picturepng
                                            ? ("{\"width\": " + std::to_string(identity.picturewidth) +
                                               ", \"height\": " + std::to_string(identity.pictureheight) + "}")
                                                  .c_str()
                                            : "\"not a PNG\"");
    printf("\"splash_text\": %s,\n", !identity.hastext ? "null"
                                     : identity.textfault.empty()
                                         ? jsonstring(identity.text).c_str()
                                         : ("{\"malformed\": " + jsonstring(identity.textfault) + "}").c_str());
    printf("\"execution_level\": %s,\n",
           identity.hasmanifest && !identity.level.empty() ? jsonstring(identity.level).c_str() : "null");
    // A missing version prints null and a malformed one an object holding the fault; either one
    // ends the identity members.
    if (!identity.hasversion || !identity.versionfault.empty()) {
        printf("\"version\": %s\n",
               identity.hasversion ? ("{\"malformed\": " + jsonstring(identity.versionfault) + "}").c_str() : "null");
        return;
    }
    const versioninfo& v = identity.version;
    printf("\"version\": {\"file\": %s, \"product\": %s, \"language\": %u, \"codepage\": %u, \"strings\": {",
           jsonstring(versiontext(v.fileversion)).c_str(), jsonstring(versiontext(v.productversion)).c_str(),
           unsigned(v.language), unsigned(v.codepage));
    for (size_t i = 0; i < v.strings.size(); ++i)
        printf("%s%s: %s", i ? ", " : "", jsonstring(v.strings[i].key).c_str(), jsonstring(v.strings[i].value).c_str());
    printf("}}\n");
}

// info --json: the same facts as one object.
int infojson(const inspectedpackage& p)
{
    const PackageTrailer& t = p.trailer;
    printf("{\"file_size\": %lld,\n\"signature\": %s,\n\"offsetA\": %u,\n\"offsetB\": %u,\n", p.filesize,
           p.signature ? "true" : "false", unsigned(t.offsetA), unsigned(t.offsetB));
    // With invalid offsets the object closes right after them, and the status reports findings
    // instead of soundness.
    if (p.trailerpos < 0) {
        printf("\"offsets\": \"invalid\"}\n");
        return INSPECT_FINDINGS;
    }
    const char* stored[2] = {t.digestA, t.digestB};
    const char* computed[2] = {p.computedA, p.computedB};
    const inspectedarchive* archives[2] = {&p.a, &p.b};
    for (int i = 0; i < 2; ++i) {
        const inspectedarchive& a = *archives[i];
        unsigned long long compressed, size;
        totals(a, compressed, size);
        // Each archive line ends with a comma because the identity members follow. The stored
        // digest is taken as exactly 32 bytes, the same span memcmp compares, rather than up to a
        // terminator.
        printf("\"archive%c\": {\"start\": %u, \"length\": %u, \"digest\": %s, \"digest_matches\": %s, "
               "\"opened\": %s, \"entries\": %zu, \"complete\": %s, \"compressed\": %llu, \"size\": %llu},\n",
               'A' + i, unsigned(a.start), unsigned(a.length), jsonstring(std::string(stored[i], 32)).c_str(),
               memcmp(stored[i], computed[i], 32) == 0 ? "true" : "false", a.opened ? "true" : "false",
               a.entries.size(), a.complete ? "true" : "false", compressed, size);
    }
    jsonidentity(p.identity);
    printf("}\n");
    return INSPECT_SOUND;
}

int info(const inspectedpackage& p)
{
    printf("file size: %lld bytes\n", p.filesize);
    if (p.signature)
        printf("signature: certificate table of %lld bytes at %d\n", p.filesize - p.searchend, int(p.searchend));
    else
        printf("signature: none\n");
    const PackageTrailer& t = p.trailer;
    // The marker lies -distance bytes before searchend, which is the certificate table or the end
    // of the file, and the trailer starts its length less the marker before that. For example,
    // searchend 5000 and distance -100 report the marker 100 bytes before, and the trailer at 4900
    // minus that length.
    printf("trailer: at %d, marker %d bytes before %s\n",
           int(p.searchend + p.distance - (TRAILER_SIZE - TRAILER_MARKER_SIZE)), int(-p.distance),
           p.signature ? "the certificate table" : "the end of the file");
    printf("offsetA: %u (stub size)\noffsetB: %u\n", unsigned(t.offsetA), unsigned(t.offsetB));
    if (p.trailerpos < 0) {
        printf("offsets: invalid (offsetA < offsetB <= trailer needed)\n");
        return INSPECT_FINDINGS;
    }
    const char* stored[2] = {t.digestA, t.digestB};
    const char* computed[2] = {p.computedA, p.computedB};
    const inspectedarchive* archives[2] = {&p.a, &p.b};
    for (int i = 0; i < 2; ++i) {
        bool same = memcmp(stored[i], computed[i], 32) == 0;
        // %.32s prints at most 32 bytes of the stored digest, the same span memcmp compared.
        printf("digest %c: trailer %.32s, computed %s (%s)\n", 'A' + i, stored[i], computed[i],
               same ? "match" : "MISMATCH");
    }
    for (int i = 0; i < 2; ++i) {
        const inspectedarchive& a = *archives[i];
        unsigned long long compressed, size;
        totals(a, compressed, size);
        printf("archive %c: %u bytes at %u, ", 'A' + i, unsigned(a.length), unsigned(a.start));
        // An unopened archive gets no counts. A solid archive without a fault counts files and
        // blocks. Any other archive counts entries and notes when more were announced than could
        // be read.
        if (!a.opened)
            printf("no ZIP end of central directory\n");
        else if (a.solid && a.solidfault.empty())
            printf("%zu files in %zu solid blocks, %llu bytes compressed, %llu bytes\n", a.entries.size(),
                   a.index.blocks.size(), compressed, size);
        else
            printf("%zu entries%s, %llu bytes compressed, %llu bytes\n", a.entries.size(),
                   a.complete ? "" : " readable (more announced)", compressed, size);
    }
    printidentity(p.identity);
    return INSPECT_SOUND;
}

// The entry's compression method by name, or by number when the reader
// knows no name for it.
std::string methodname(uint16_t method)
{
    // When findcodec returns null the number is shown instead, for example "method-99".
    const codec* row = findcodec(method);
    return row ? row->name : "method-" + std::to_string(method);
}

int list(const inspectedpackage& p, int codepage, bool json)
{
    const inspectedarchive* archives[2] = {&p.a, &p.b};
    // first records whether any entry has been printed. Later entries get a leading comma, and the
    // closing newline appears only after a non-empty list, so an empty one prints {"entries": []}.
    if (json) printf("{\"entries\": [");
    bool first = true;
    for (int i = 0; i < 2; ++i) {
        for (const inspectedentry& e : archives[i]->entries) {
            std::string converted;
            // converted tells whether the whole name converts to UTF-8 in the code page; the shown
            // name below is printed either way.
            bool whole = toutf8(codepage, e.name, converted);
            std::string name = shownname(codepage, e.name);
            // A readable solid archive's files have no method of their own, so they are shown as
            // "solid".
            std::string method = archives[i]->solid && archives[i]->solidfault.empty() ? "solid" : methodname(e.method);
            if (json) {
                printf("%s\n  {\"archive\": \"%c\", \"name\": %s, \"converted\": %s, \"size\": %llu, "
                       "\"compressed\": %llu, \"crc\": \"%08x\", \"method\": %s}",
                       first ? "" : ",", 'A' + i, jsonstring(name).c_str(), whole ? "true" : "false",
                       (unsigned long long)e.size, (unsigned long long)e.compressed, unsigned(e.crc),
                       jsonstring(method).c_str());
            } else {
                printf("%c %12llu %12llu %08x %-9s %s\n", 'A' + i, (unsigned long long)e.size,
                       (unsigned long long)e.compressed, unsigned(e.crc), method.c_str(), name.c_str());
            }
            first = false;
        }
    }
    if (json) printf("%s]}\n", first ? "" : "\n");
    // list checks no digests, so only invalid offsets make it report findings.
    return p.trailerpos < 0 ? INSPECT_FINDINGS : INSPECT_SOUND;
}

// Writes each safe entry below the root, its name converted to UTF-8.
class extractsink : public entrysink {
public:
    extractsink(outputtree& tree, int codepage, std::vector<finding>& findings)
        : tree(tree), codepage(codepage), findings(findings)
    {
    }

    bool begin(const inspectedentry& entry) override
    {
        // Keeps the raw entry name so that findings raised in data and end can cite it.
        name = entry.name;
        // A name that reaches the sink starts with its archive's top directory.
        const size_t top = strlen(PACKAGE_SETUP_TREE);
        // The name must be longer than the top directory and have a separator right after it. The
        // top name alone, or a longer directory that shares its prefix, counts as archive B.
        bool setup = name.size() > top && name.compare(0, top, PACKAGE_SETUP_TREE) == 0 && isseparator(name[top]);
        archive = setup ? 'A' : 'B';
        std::vector<std::string> components;
        for (const std::string& part : splitname(entry.name, leadbytesof(codepage))) {
            std::string converted;
            // Any component outside the code page stops the entry with a finding before anything
            // is created.
            if (!toutf8(codepage, part, converted)) {
                findings.push_back(
                    {archive, name, "name not in code page " + std::to_string(codepage) + ": not written"});
                return false;
            }
            components.push_back(converted);
        }
        // create receives the converted UTF-8 components; when it refuses, its reason is recorded
        // and the entry is not written.
        if (!tree.create(components)) {
            findings.push_back({archive, name, tree.why() + ": not written"});
            return false;
        }
        return true;
    }

    bool data(const unsigned char* bytes, size_t length) override
    {
        if (tree.write(bytes, length)) return true;
        findings.push_back({archive, name, tree.why()});
        return false;
    }

    int32_t end(int32_t result) override
    {
        // finish is always called and is told whether the entry arrived whole. A failed entry
        // keeps its own result; only an entry that arrived whole but could not be finished becomes
        // ENTRY_WRITE_FAILED, with a finding.
        if (tree.finish(result == ENTRY_OK) || result != ENTRY_OK) return result;
        findings.push_back({archive, name, tree.why()});
        return ENTRY_WRITE_FAILED;
    }

private:
    outputtree& tree;
    int codepage;
    std::vector<finding>& findings;
    // Stays 0 until begin sets 'A' or 'B'; printfindings leaves out the archive prefix for 0.
    char archive = 0;
    std::string name;
};

} // namespace

int main(int argc, char** argv)
{
    std::string command;
    bool json = false;
    int codepage = DEFAULT_CODEPAGE;
    std::vector<std::string> operands;
    // Options may appear anywhere. The first other argument is the command and the rest are
    // operands.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--json") {
            json = true;
        } else if (arg == "--codepage" && i + 1 < argc) {
            // A value that is not decimal or not a known code page exits with USAGE and its own
            // message instead of the usage text.
            if (!parsedecimal(argv[++i], codepage) || !knowncodepage(codepage)) {
                fprintf(stderr, "inspect: unknown code page %s\n", argv[i]);
                return USAGE;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usage();
        } else if (command.empty()) {
            command = arg;
        } else {
            operands.push_back(arg);
        }
    }
    // extract needs PACKAGE and DIR, and the other commands need PACKAGE only. --json is accepted
    // only with list and info.
    bool extract = command == "extract";
    if (operands.size() != (extract ? 2u : 1u) ||
        !(extract || command == "info" || command == "list" || command == "verify") ||
        (json && command != "list" && command != "info"))
        return usage();

    const char* path = operands[0].c_str();
    stdiofile stream(fopen(path, "rb"));
    if (!stream) {
        printf("%s: cannot be opened\n", path);
        return INSPECT_UNREADABLE;
    }
    packageinspector inspector;
    // Only INSPECT_UNREADABLE stops here; any other result is replaced by the command's own
    // status.
    int result = inspector.open(stream.get());
    if (result == INSPECT_UNREADABLE) {
        printf("%s: not a package (no trailer marker, or the file cannot be read)\n", path);
        return INSPECT_UNREADABLE;
    }
    std::vector<finding> findings;
    if (command == "info") {
        // identify runs only for info, the one command that shows the program's execution level
        // and version.
        inspector.identify();
        result = json ? infojson(inspector.package()) : info(inspector.package());
    } else if (command == "list") {
        result = list(inspector.package(), codepage, json);
    } else if (command == "verify") {
        result = inspector.verify(codepage, findings);
        printfindings(codepage, findings);
    } else {
        outputtree tree;
        // The output directory is opened before the package is walked; if that fails, the tool
        // exits as unreadable and prints the tree's reason.
        if (!tree.open(operands[1])) {
            printf("%s\n", tree.why().c_str());
            return INSPECT_UNREADABLE;
        }
        extractsink sink(tree, codepage, findings);
        inspector.extract(codepage, &sink, findings);
        printfindings(codepage, findings);
        // extract's status comes from the findings alone: any finding, from verification or from
        // writing, gives INSPECT_FINDINGS.
        result = findings.empty() ? INSPECT_SOUND : INSPECT_FINDINGS;
    }
    return result;
}
