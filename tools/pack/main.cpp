// The native packer: the package the builder writes, from any POSIX host.
//   pack [--stub BARE] [--codepage N] [--threads N] [--method deflate|lzma]
//        [--version-info FILE] [--execution-level LEVEL] [--splash-picture PNG]
//        [--splash-text TEXT] SOURCE OUTPUT
// SOURCE holds setup/ (with setup/rEdizo.exe and setup/LoaderIcon.ico) and
// optionally app/. OUTPUT is written through a temporary file beside it and
// renamed into place only when the package is complete.
#include "archivewriter.h"
#include "bytes.h"
#include "decimal.h"
#include "icofile.h"
#include "manifestlevel.h"
#include "md5digest.h"
#include "namecodec.h"
#include "owners.h"
#include "packagerules.h"
#include "packagetrailer.h"
#include "packwalk.h"
#include "peresource.h"
#include "solidwriter.h"
#include "splashsize.h"
#include "vendorsplash.h"
#include "versioninfo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifndef BOOTSTRAP_DEFAULT_STUB
// The bare program read when --stub is not given; a build can define another name.
#define BOOTSTRAP_DEFAULT_STUB "bootstrap.exe"
#endif

namespace {

// Exit status for a bad command line; FAILED is the status of every refusal, and 0 means the
// package was written.
const int USAGE = 2;
const int FAILED = 1;
// readwhole fails on a bare program over 64 MiB, which is then reported as one that cannot be
// read.
const uint64_t STUB_LIMIT = 64u << 20;
// The builder's choice when the names leave ASCII: Chinese first.
const int CANDIDATES[] = {936, 1252, 932, 949, 950, 1251, 1250};
const size_t COPY_PIECE = 1 << 20;
// A version file longer than this is refused as unreadable.
const uint64_t VERSION_FILE_LIMIT = 1 << 20;

// What the vendor asks the package to say of itself; empty: the program's
// own.
struct vendorchoices {
    std::string versionfile;
    std::string level; // a manifest value (manifestlevel.h)
    std::string picturefile;
    // Set by --splash-text even when the text is empty, so an empty message is refused instead of
    // meaning no message.
    bool hastext = false;
    std::string text; // UTF-8, as given
};

int usage()
{
    fprintf(stderr,
            "usage: pack [--stub BARE] [--codepage N] [--threads N] [--method deflate|lzma|solid]\n"
            "            [--version-info FILE] [--execution-level LEVEL] SOURCE OUTPUT\n"
            "  SOURCE holds setup/ (with setup/rEdizo.exe and setup/LoaderIcon.ico) and optionally app/.\n"
            "  --stub BARE    the bare 32-bit program (default %s)\n"
            "  --codepage N   the ANSI code page names are stored in (default: 1252 for ASCII names,\n"
            "                 otherwise the first of 936 1252 932 949 950 1251 1250 that holds them all)\n"
            "  --threads N    compressing threads (default: one per core)\n"
            "  --method M     archive A's entries: deflate (default, the builder's bytes) or lzma (ZIP\n"
            "                 method 14, deflate for a file LZMA does not make smaller) or solid (the\n"
            "                 files in blocks that decode side by side, LZMA, x86 code filtered);\n"
            "                 archive B is deflate either way\n"
            "  --version-info FILE  the package's version resource from FILE: UTF-8 Name=Value lines\n"
            "                 with Windows' version string names; FileDescription, FileVersion,\n"
            "                 ProductName and ProductVersion required; Language and CodePage optional\n"
            "  --execution-level L  what the package's manifest asks for: administrator (default),\n"
            "                 invoker (no consent prompt) or highest\n"
            "  --splash-picture PNG  the splash window's background: a PNG of the panel's size (%dx%d)\n"
            "  --splash-text TEXT    the splash window's message (UTF-8, up to %d UTF-16 units)\n",
            BOOTSTRAP_DEFAULT_STUB, SPLASH_WIDTH, SPLASH_HEIGHT, int(SPLASH_TEXT_MAX_UNITS));
    return USAGE;
}

int refuse(const std::string& message)
{
    fprintf(stderr, "pack: %s\n", message.c_str());
    return FAILED;
}

// Refuses path for what breaks rule (packagerules.h).
int refuse(const std::string& path, int rule) { return refuse(path + ": " + refusalwhy(TOOL_PACKER, rule)); }

// Reads at most limit bytes: the size is checked after each 64 KiB piece, so a longer file fails
// once it passes the limit, as does an open or read error; an empty file succeeds with out empty.
bool readwhole(const std::string& path, uint64_t limit, std::string& out)
{
    stdiofile file(fopen(path.c_str(), "rb"));
    if (!file) return false;
    out.clear();
    char piece[65536];
    size_t got;
    while ((got = fread(piece, 1, sizeof piece, file.get())) > 0) {
        out.append(piece, got);
        if (out.size() > limit) return false;
    }
    return !ferror(file.get());
}

// The program with the icon file's images, as the builder's icon
// replacement leaves it: a missing or damaged icon file keeps the program's
// own icon, with the builder's line.
bool puticon(const std::string& iconpath, std::string& program, std::string& message)
{
    stdiofile icon(fopen(iconpath.c_str(), "rb"));
    if (!icon) {
        printf("Open IconFile Failed!\n");
        return true;
    }
    // Only the directory and the images it names are read, as the builder
    // reads them: the directory check bounds what is held.
    long filesize = fseek(icon.get(), 0, SEEK_END) == 0 ? ftell(icon.get()) : -1;
    unsigned char header[ICON_HEADER_SIZE];
    std::vector<unsigned char> directory;
    // A file shorter than the header, or a failed read, leaves the directory empty for
    // readicondirectory to judge.
    if (filesize >= long(ICON_HEADER_SIZE) && readat(icon.get(), 0, header, ICON_HEADER_SIZE)) {
        // The header's count sets how many directory bytes are read, cut to the file's size so a
        // count larger than the file cannot make the read bigger than the file.
        directory.resize(std::min<size_t>(icondirectorysize(iconcount(header)), size_t(filesize)));
        if (!readat(icon.get(), 0, directory.data(), directory.size())) directory.clear();
    }
    std::vector<iconentry> entries;
    // A failed seek gives filesize -1, passed on as 0.
    int read = readicondirectory(directory.data(), directory.size(), filesize < 0 ? 0 : uint64_t(filesize), entries);
    if (read != ICON_OK) {
        printf("IconFile is not a complete icon file (%s)!\n", iconresulttext(read));
        return true;
    }
    std::vector<std::string> images;
    // Each image is read at the offset and size its entry gives; any failed read keeps the
    // program's own icon, as a damaged file does.
    for (const iconentry& e : entries) {
        std::string image(e.size, '\0');
        if (!readat(icon.get(), long(e.offset), reinterpret_cast<unsigned char*>(&image[0]), e.size)) {
            printf("IconFile could not be read!\n");
            return true;
        }
        images.push_back(std::move(image));
    }
    std::string rewritten;
    // Only a program whose resources cannot take the images stops the run; the icon file's
    // problems above never do.
    int result = replaceiconimages(program, images, rewritten);
    if (result != PE_OK) {
        message = std::string("the bare program's resources cannot take the icon: ") + peresulttext(result);
        return false;
    }
    program.swap(rewritten);
    return true;
}

// The vendor's splash resources, read and checked before anything is
// packed: a PNG of the panel's size, a message the window can show.
bool splashleaves(const vendorchoices& vendor, std::vector<resourceleaf>& leaves, std::string& message)
{
    if (!vendor.picturefile.empty()) {
        std::string picture;
        uint32_t width = 0, height = 0;
        // The picture is read whole up to SPLASH_PICTURE_MAX_BYTES; a larger one is refused like
        // an unreadable file.
        if (!readwhole(vendor.picturefile, SPLASH_PICTURE_MAX_BYTES, picture)) {
            message = vendor.picturefile + ": cannot be read, or larger than " +
                      std::to_string(SPLASH_PICTURE_MAX_BYTES >> 20) + " MiB";
            return false;
        }
        if (!pngsize(reinterpret_cast<const unsigned char*>(picture.data()), picture.size(), width, height)) {
            message = vendor.picturefile + ": not a PNG picture";
            return false;
        }
        // The size must match the panel exactly; a picture of any other width or height is
        // refused.
        if (width != uint32_t(SPLASH_WIDTH) || height != uint32_t(SPLASH_HEIGHT)) {
            message = vendor.picturefile + ": " + std::to_string(width) + "x" + std::to_string(height) +
                      " pixels; the splash picture must be the panel's size, " + std::to_string(SPLASH_WIDTH) + "x" +
                      std::to_string(SPLASH_HEIGHT);
            return false;
        }
        leaves.push_back({SPLASH_RESOURCE_TYPE, SPLASH_PICTURE_ID, SPLASH_RESOURCE_LANGUAGE, picture});
    }
    if (vendor.hastext) {
        std::u32string codes;
        std::string units;
        // decodeutf8 checks the text and yields the code points for the checks below;
        // utf8toutf16le yields the bytes stored in the resource.
        if (!decodeutf8(vendor.text, codes) || codes.empty() || !utf8toutf16le(vendor.text, units)) {
            message = "the splash text is empty or not UTF-8";
            return false;
        }
        for (char32_t c : codes)
            if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
                message = "the splash text holds a control character";
                return false;
            }
        // units counts bytes, two per UTF-16 unit, so the limit is doubled; a character outside
        // the Basic Multilingual Plane takes two units, four bytes.
        if (units.size() > 2 * SPLASH_TEXT_MAX_UNITS) {
            message = "the splash text is longer than " + std::to_string(SPLASH_TEXT_MAX_UNITS) + " UTF-16 units";
            return false;
        }
        leaves.push_back({SPLASH_RESOURCE_TYPE, SPLASH_TEXT_ID, SPLASH_RESOURCE_LANGUAGE, units});
    }
    return true;
}

// The program saying what the vendor chose: its version resource, its
// splash, and the execution level in its manifest when that differs from the
// program's own.
bool putvendorinfo(const vendorchoices& vendor, const versioninfo& version, const std::vector<resourceleaf>& splash,
                   std::string& program, std::string& message)
{
    // All chosen resources go into one replaceresources call.
    std::vector<resourceleaf> leaves = splash;
    if (!vendor.versionfile.empty())
        leaves.push_back({RT_VERSION_TYPE, VERSION_ID, version.language, versionresource(version)});
    if (!vendor.level.empty()) {
        std::vector<resourceleaf> present;
        int result = listresources(program, present);
        if (result != PE_OK) {
            message = std::string("the bare program's resources cannot be read: ") + peresulttext(result);
            return false;
        }
        // The manifest is looked up by type and PROGRAM_MANIFEST_ID; a manifest under another id
        // is not considered.
        auto manifest = std::find_if(present.begin(), present.end(), [](const resourceleaf& leaf) {
            return leaf.type == RT_MANIFEST_TYPE && leaf.id == PROGRAM_MANIFEST_ID;
        });
        std::string level;
        if (manifest == present.end() || !readexecutionlevel(manifest->data, level)) {
            message = "the bare program has no manifest with an execution level to change";
            return false;
        }
        // vendor.level holds a manifest value such as asInvoker, so it compares directly; an equal
        // level adds no leaf and the manifest stays as the bare program has it.
        if (level != vendor.level) {
            resourceleaf changed = *manifest;
            setexecutionlevel(changed.data, vendor.level);
            leaves.push_back(changed);
        }
    }
    // Nothing chosen, or only the program's own level: the program is left untouched.
    if (leaves.empty()) return true;
    std::string rewritten;
    int result = replaceresources(program, leaves, rewritten);
    if (result != PE_OK) {
        message =
            std::string("the bare program's resources cannot take the version information: ") + peresulttext(result);
        return false;
    }
    program.swap(rewritten);
    return true;
}

// Walks both trees in the code page asked for or, with 0, in the first
// candidate that holds every name.
bool walkboth(const std::string& source, int& codepage, std::vector<packfile>& setup, std::vector<packfile>& app,
              std::string& message)
{
    // With a code page given only that one is walked; otherwise 1252 first, then the candidates,
    // among which 1252 appears again.
    std::vector<int> tries;
    if (codepage != 0) {
        tries.push_back(codepage);
    } else {
        tries.push_back(1252);
        for (int candidate : CANDIDATES) tries.push_back(candidate);
    }
    std::string first;
    for (size_t i = 0; i < tries.size(); ++i) {
        setup.clear();
        app.clear();
        int result = walktree(source, PACKAGE_SETUP_TREE, tries[i], setup, message);
        if (result == WALK_OK) result = walktree(source, PACKAGE_APP_TREE, tries[i], app, message);
        // A refusal ends the search at once; other failures go on to the next code page.
        if (result == WALK_REFUSED) return false;
        // With code page 0: all-ASCII names are accepted on the first 1252 walk; a name with é is
        // not, so 936 is tried next, and if 936 cannot hold it the search goes on until the second
        // 1252 try, which is accepted.
        if (result == WALK_OK) {
            bool ascii = true;
            for (const std::vector<packfile>* tree : {&setup, &app})
                for (const packfile& f : *tree)
                    for (unsigned char c : f.name) ascii = ascii && c < 0x80;
            // 1252 is tried first only for plain names.
            if (codepage != 0 || i > 0 || ascii) {
                codepage = tries[i];
                return true;
            }
        }
        // The message kept for the caller is the one from the first failing try, not the last.
        if (first.empty()) first = message;
    }
    message = first;
    return false;
}

// The sampled digest of a finished archive file.
bool digestof(const std::string& path, char out[64])
{
    // False when the file cannot be opened or digestfile returns nonzero.
    stdiofile file(fopen(path.c_str(), "rb"));
    Md5Digest digest;
    return file && digest.digestfile(file.get(), out) == 0;
}

// Copies path's bytes to the end of to and counts them in copied, which is reset first; a read or
// write failure gives false.
bool append(FILE* to, const std::string& path, uint64_t& copied)
{
    stdiofile from(fopen(path.c_str(), "rb"));
    if (!from) return false;
    std::vector<char> piece(COPY_PIECE);
    size_t got;
    copied = 0;
    while ((got = fread(piece.data(), 1, piece.size(), from.get())) > 0) {
        if (fwrite(piece.data(), 1, got, to) != got) return false;
        copied += got;
    }
    return !ferror(from.get());
}

// Removes the temporary files of a run, whatever way it ends.
struct scratchfiles {
    // Every created temporary path; after the rename the partial file's name no longer exists, so
    // the destructor's unlink leaves the finished package alone.
    std::vector<std::string> paths;
    ~scratchfiles()
    {
        for (const std::string& path : paths) unlink(path.c_str());
    }
    std::string make(const std::string& pattern)
    {
        std::string path = pattern + "XXXXXX";
        // mkstemp replaces the six X's and creates the file readable and writable by its owner
        // alone; the name is kept for the destructor, and an empty string reports failure with
        // errno set.
        int fd = mkstemp(&path[0]);
        if (fd < 0) return std::string();
        close(fd);
        paths.push_back(path);
        return path;
    }
};

// Online processors, or 1 when sysconf cannot tell.
unsigned defaultthreads()
{
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    return cores > 0 ? unsigned(cores) : 1;
}

// Vendor inputs are read and checked first, then the source trees, so a bad option fails before
// any file is written.
int pack(const std::string& stubpath, int codepage, unsigned threads, archivemethod method, const vendorchoices& vendor,
         const std::string& source, const std::string& output)
{
    struct stat status;
    versioninfo version;
    if (!vendor.versionfile.empty()) {
        std::string text, why;
        if (!readwhole(vendor.versionfile, VERSION_FILE_LIMIT, text))
            return refuse(vendor.versionfile + ": cannot be read");
        if (!parseversionfile(text, version, why)) return refuse(vendor.versionfile + ": " + why);
    }
    std::vector<resourceleaf> splash;
    std::string message;
    if (!splashleaves(vendor, splash, message)) return refuse(message);
    const std::string setuptree = source + "/" + PACKAGE_SETUP_TREE;
    const std::string setupprogram = setuptree + "/" + PACKAGE_SETUP_PROGRAM_FILE;
    // The setup tree must be a directory and its program a regular file; an output path that is a
    // directory is refused before any work starts.
    if (stat(setuptree.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return refuse(setuptree, RULE_NO_SETUP_TREE);
    if (stat(setupprogram.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return refuse(setupprogram, RULE_NO_SETUP_PROGRAM);
    if (stat(output.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return refuse(output + ": is a directory");

    std::vector<packfile> setup;
    std::vector<packfile> app;
    if (!walkboth(source, codepage, setup, app, message)) return refuse(message);

    std::string program;
    // The icon goes in first, so the version, splash and manifest changes are applied to the
    // program that already carries the icon.
    if (!readwhole(stubpath, STUB_LIMIT, program)) return refuse(stubpath + ": the bare program cannot be read");
    if (!puticon(setuptree + "/" + PACKAGE_ICON_FILE, program, message)) return refuse(stubpath + ": " + message);
    if (!putvendorinfo(vendor, version, splash, program, message)) return refuse(stubpath + ": " + message);

    // The temporary files get hidden names in the output's own directory, so the final rename
    // stays within one file system: for dist/app.exe they are dist/.app.exe.setup.XXXXXX,
    // dist/.app.exe.app.XXXXXX and dist/.app.exe.XXXXXX; an output with no slash uses the current
    // directory.
    size_t slash = output.find_last_of('/');
    std::string directory = slash == std::string::npos ? std::string(".") : output.substr(0, slash);
    std::string base = slash == std::string::npos ? output : output.substr(slash + 1);
    scratchfiles scratch;
    std::string archiveA = scratch.make(directory + "/." + base + ".setup.");
    std::string archiveB = scratch.make(directory + "/." + base + ".app.");
    std::string partial = scratch.make(directory + "/." + base + ".");
    if (archiveA.empty() || archiveB.empty() || partial.empty())
        return refuse(output + ": cannot write beside it: " + strerror(errno));

    // Only archive A follows --method; solid goes through writesolidarchive, the others through
    // writearchive with the default limits.
    bool writtenA = method == ARCHIVE_SOLID
                        ? writesolidarchive(archiveA, source, setup, threads, message)
                        : writearchive(archiveA, source, setup, threads, message, archivelimits(), method);
    if (!writtenA) return refuse(message);
    // Archive B always uses writearchive's defaults: deflate and the standard memory bounds.
    if (!writearchive(archiveB, source, app, threads, message)) return refuse(message);

    stdiofile package(fopen(partial.c_str(), "wb"));
    if (!package) return refuse(partial + ": " + strerror(errno));
    PackageTrailer trailer;
    // The package is the program, archive A, archive B and the trailer, back to back; A starts
    // right after the program.
    trailer.offsetA = uint32_t(program.size());
    uint64_t sizeA = 0;
    uint64_t sizeB = 0;
    bool written = fwrite(program.data(), 1, program.size(), package.get()) == program.size() &&
                   append(package.get(), archiveA, sizeA) && append(package.get(), archiveB, sizeB);
    if (!written) return refuse(output + ": writing the package failed");
    // The total, trailer included, must stay below PACKAGE_SIZE_LIMIT; the scratch file holding a
    // too-large package is removed on the way out.
    if (program.size() + sizeA + sizeB + TRAILER_SIZE >= PACKAGE_SIZE_LIMIT) return refuse(output, RULE_PACKAGE_SIZE);
    trailer.offsetB = uint32_t(program.size() + sizeA);
    char digestA[64];
    char digestB[64];
    // The digests are taken from the archive files, which hold exactly the bytes appended above.
    if (!digestof(archiveA, digestA) || !digestof(archiveB, digestB))
        return refuse(output + ": reading the archives back failed");
    memcpy(trailer.digestA, digestA, sizeof trailer.digestA);
    memcpy(trailer.digestB, digestB, sizeof trailer.digestB);
    unsigned char bytes[TRAILER_SIZE];
    encodetrailer(trailer, bytes);
    // The close result is checked too, so a write error that shows only when the buffer is flushed
    // still stops the run before the rename.
    if (fwrite(bytes, 1, TRAILER_SIZE, package.get()) != size_t(TRAILER_SIZE) || closechecked(package) != 0)
        return refuse(output + ": writing the package failed");
    // A package runs as it is: executable like the bare program.
    chmod(partial.c_str(), 0755);
    // rename puts the complete package in place in one step, replacing any file already at output.
    if (rename(partial.c_str(), output.c_str()) != 0) return refuse(output + ": " + strerror(errno));
    printf("pack: wrote %s (code page %d, %zu + %zu files, %llu bytes)\n", output.c_str(), codepage, setup.size(),
           app.size(), (unsigned long long)(program.size() + sizeA + sizeB + TRAILER_SIZE));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string stub = BOOTSTRAP_DEFAULT_STUB;
    int codepage = 0;
    // Later copies of an option override earlier ones; the defaults are the bootstrap stub, code
    // page 0 (chosen from the names), one thread per online processor and deflate.
    unsigned threads = defaultthreads();
    archivemethod method = ARCHIVE_DEFLATE;
    vendorchoices vendor;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--stub" && i + 1 < argc) {
            stub = argv[++i];
        } else if (arg == "--codepage" && i + 1 < argc) {
            // The code page must parse and be one knowncodepage accepts; this message goes out
            // without the usage text.
            if (!parsedecimal(argv[++i], codepage) || !knowncodepage(codepage)) {
                fprintf(stderr, "pack: code page %s is not supported\n", argv[i]);
                return USAGE;
            }
        } else if (arg == "--threads" && i + 1 < argc) {
            int count = 0;
            // Thread counts outside 1 to 256 print the usage.
            if (!parsedecimal(argv[++i], count) || count < 1 || count > 256) return usage();
            threads = unsigned(count);
        } else if (arg == "--method" && i + 1 < argc) {
            std::string name = argv[++i];
            if (name != "deflate" && name != "lzma" && name != "solid") return usage();
            method = name == "lzma" ? ARCHIVE_LZMA : name == "solid" ? ARCHIVE_SOLID : ARCHIVE_DEFLATE;
        } else if (arg == "--version-info" && i + 1 < argc) {
            vendor.versionfile = argv[++i];
        } else if (arg == "--execution-level" && i + 1 < argc) {
            // The name is turned into its manifest value here, so vendor.level is empty only when
            // the option is absent.
            vendor.level = manifestlevel(argv[++i]);
            if (vendor.level.empty()) {
                fprintf(stderr, "pack: execution level %s is not administrator, invoker or highest\n", argv[i]);
                return USAGE;
            }
        } else if (arg == "--splash-picture" && i + 1 < argc) {
            vendor.picturefile = argv[++i];
        } else if (arg == "--splash-text" && i + 1 < argc) {
            vendor.hastext = true;
            vendor.text = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usage();
        } else {
            positional.push_back(arg);
        }
    }
    // Exactly SOURCE and OUTPUT must remain.
    if (positional.size() != 2) return usage();
    return pack(stub, codepage, threads, method, vendor, positional[0], positional[1]);
}
