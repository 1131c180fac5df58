// LZMA and solid packages under Wine: one tree packed by the native packer
// with deflate, with LZMA and solid (tests/lzmapackages.sh, run before this
// test) installs the same files every way, and an entry the installer
// cannot decode, a damaged LZMA entry or one of an unknown method, ends the
// extraction with "Uncompress failed!" and no file under its name; so does
// a damaged block or index of a solid package, leaving no file that is not
// whole. The read-ahead's workers hand out the same entries as one thread
// decoding them, within their memory budget; a solid package reads the
// same with any number of them, and without the read-ahead.
#include "dataunzip.h"
#include "harness.h"
#include "inflateahead.h"
#include "lzmacodec.h"
#include "packagetrailer.h"
#include "packageview.h"
#include "solidindex.h"
#include "ziptestkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

std::string packagesdir() { return LZMA_PACKAGES_DIR; }

std::vector<std::string> texts(const harness::runresult& r)
{
    std::vector<std::string> out;
    for (const auto& w : r.warnings) out.push_back(w.text);
    return out;
}

// Runs a package with TMP at dir\tmp: the workspace is dir\tmp\setup.
harness::runresult install(const std::wstring& package, const std::wstring& dir)
{
    std::wstring tmp = dir + L"\\tmp";
    CreateDirectoryW(tmp.c_str(), nullptr);
    harness::runoptions options;
    options.workdir = dir;
    options.env = {{L"TMP", tmp}, {L"TEMP", tmp}, {L"STANDIN_RECORD", dir + L"\\record.txt"}};
    options.watchwarnings = true;
    options.timeoutms = 300000;
    return harness::run(L"\"" + package + L"\" 1 x", options);
}

uint32_t field32(const std::string& bytes, size_t at)
{
    return uint32_t((unsigned char)bytes[at]) | uint32_t((unsigned char)bytes[at + 1]) << 8 |
           uint32_t((unsigned char)bytes[at + 2]) << 16 | uint32_t((unsigned char)bytes[at + 3]) << 24;
}

TEST(LzmaInstall, SameTreeAsTheDeflatePackage)
{
    std::wstring dir = harness::testscratchdir();
    std::string src = harness::narrow(harness::winpath(packagesdir() + "/src/setup"));
    std::vector<std::string> packed = ziptest::treefiles(src);
    ASSERT_FALSE(packed.empty());
    const int METHODS = 3;
    std::vector<std::string> installed[METHODS];
    const char* methods[METHODS] = {"deflate", "lzma", "solid"};
    for (int i = 0; i < METHODS; ++i) {
        std::wstring run = dir + L"\\" + harness::widen(methods[i]);
        CreateDirectoryW(run.c_str(), nullptr);
        harness::runresult r = install(harness::winpath(packagesdir() + "/" + methods[i] + ".exe"), run);
        ASSERT_FALSE(r.timedout) << methods[i];
        EXPECT_EQ(r.exitcode, 0u) << methods[i] << r.output;
        EXPECT_TRUE(texts(r).empty()) << methods[i] << r.output;
        EXPECT_TRUE(harness::fileexists(run + L"\\record.txt")) << methods[i] << ": the setup program did not run";
        std::string workspace = harness::narrow(run + L"\\tmp\\setup");
        installed[i] = ziptest::treefiles(workspace);
        // config.xml is stamped with the package's path: every other file
        // is the packed one, byte for byte.
        for (const std::string& name : packed) {
            if (name == "config.xml") continue;
            EXPECT_TRUE(ziptest::readfile(workspace + "\\" + name) == ziptest::readfile(src + "\\" + name))
                << methods[i] << ": " << name << " differs from the packed file";
        }
    }
    EXPECT_EQ(installed[0], installed[1]) << "the LZMA package installs another tree";
    EXPECT_EQ(installed[0], installed[2]) << "the solid package installs another tree";
    for (const std::string& name : packed)
        EXPECT_NE(std::find(installed[1].begin(), installed[1].end(), name), installed[1].end()) << name;
}

// Archive A of the package at path.
ziptest::parsedzip archiveof(const std::string& package)
{
    size_t trailer = package.size() - 81;
    uint32_t a = field32(package, trailer), b = field32(package, trailer + 36);
    return ziptest::parsezip(package.substr(a, b - a));
}

// The index of a solid package's archive.
solidindex indexof(const ziptest::parsedzip& zip)
{
    solidindex index;
    std::string stored;
    EXPECT_FALSE(zip.local.empty());
    if (zip.local.empty()) return index;
    EXPECT_EQ(zip.local[0].name, SOLID_INDEX_NAME);
    EXPECT_TRUE(ziptest::rawinflate(zip.local[0].data, stored));
    EXPECT_TRUE(readsolidindex(stored, index));
    return index;
}

// The solid packages, the trees they hold, whether their blocks have the
// x86 filter, and how many blocks they have at least (the larger tree is
// cut in two, for the workers).
struct solidpackage {
    const char* package;
    const char* tree;
    bool filtered;
    size_t leastblocks;
};
const solidpackage SOLID_PACKAGES[] = {{"solid.exe", "src", false, 2}, {"solidx86.exe", "x86src", true, 1}};

// Every way of reading a solid package hands out its tree byte for byte:
// the read-ahead with 0 (the thread decodes each block whole itself), 1, 2
// and 4 workers, and asked to read nothing ahead (a solid archive still
// takes one piece); and a file written a second time is read again from the
// start of the run.
TEST(SolidInstall, EveryWayOfReadingGivesTheTree)
{
    std::wstring dir = harness::testscratchdir();
    std::wstring tmp = dir + L"\\tmp";
    CreateDirectoryW(tmp.c_str(), nullptr);
    ziptest::tmpguard guard(harness::narrow(tmp));
    ziptest::cwdguard cwd;
    for (const solidpackage& p : SOLID_PACKAGES) {
        std::string path = harness::narrow(harness::winpath(packagesdir() + "/" + p.package));
        std::string src = harness::narrow(harness::winpath(packagesdir() + "/" + p.tree));
        solidindex index = indexof(archiveof(ziptest::readfile(path)));
        ASSERT_FALSE(index.files.empty()) << p.package;
        size_t filtered = 0;
        for (const solidblock& b : index.blocks) filtered += b.filter == FILTER_X86;
        EXPECT_EQ(filtered > 0, p.filtered)
            << p.package << ": " << filtered << " of " << index.blocks.size() << " blocks filtered";
        EXPECT_GE(index.blocks.size(), p.leastblocks) << p.package;
        struct way {
            size_t pieces;
            int decoders;
        };
        for (way w : {way{8, 0}, way{8, 1}, way{8, 2}, way{8, 4}, way{0, 0}}) {
            std::string label = std::string(p.package) + " pieces " + std::to_string(w.pieces) + " workers " +
                                std::to_string(w.decoders);
            std::string target = harness::narrow(dir) + "\\" + std::to_string(w.pieces) + "_" +
                                 std::to_string(w.decoders) + "_" + p.tree + "\\";
            CreateDirectoryA(target.c_str(), nullptr);
            char da[64], db[64], name[512];
            dataunzip reader;
            reader.setreadahead(w.pieces, 65536, w.decoders);
            reader.unzipfopen(path.c_str(), da, db);
            ASSERT_EQ(reader.filecount, index.files.size()) << label;
            for (uint32_t i = 0; i < reader.filecount; ++i) {
                ASSERT_EQ(reader.readcurfile(name), 0) << label << ": " << i;
                EXPECT_EQ(name, index.files[i].name) << label;
                ASSERT_EQ(reader.filewrite(name, target.c_str()), 0)
                    << label << ": " << name << " " << reader.failure();
                ASSERT_EQ(reader.gotonextfile(i), 0) << label;
            }
            // The last file again: the run is read from its start once more.
            ASSERT_EQ(reader.readcurfile(name), 0) << label;
            EXPECT_EQ(reader.filewrite(name, target.c_str()), 0) << label << ": a file written again";
            reader.closeunzipfile();
            EXPECT_EQ(memcmp(da, reader.digestA, 32), 0) << label;
            for (const solidfile& f : index.files)
                EXPECT_TRUE(ziptest::readfile(target + f.name) == ziptest::readfile(src + "\\" + f.name))
                    << label << ": " << f.name << " differs from the packed file";
            EXPECT_EQ(ziptest::treefiles(target + "setup"), ziptest::treefiles(src + "\\setup")) << label;
        }
    }
}

// The package of 32-bit programs, whose blocks are filtered, installs them.
TEST(SolidInstall, FilteredBlocksInstallTheirPrograms)
{
    std::wstring dir = harness::testscratchdir();
    harness::runresult r = install(harness::winpath(packagesdir() + "/solidx86.exe"), dir);
    ASSERT_FALSE(r.timedout);
    EXPECT_EQ(r.exitcode, 0u) << r.output;
    EXPECT_TRUE(texts(r).empty()) << r.output;
    std::string src = harness::narrow(harness::winpath(packagesdir() + "/x86src/setup"));
    std::string workspace = harness::narrow(dir + L"\\tmp\\setup");
    std::vector<std::string> packed = ziptest::treefiles(src);
    ASSERT_FALSE(packed.empty());
    // config.xml is stamped with the package's path: every other file is
    // the packed one, byte for byte.
    for (const std::string& name : packed) {
        if (name == "config.xml") continue;
        EXPECT_TRUE(ziptest::readfile(workspace + "\\" + name) == ziptest::readfile(src + "\\" + name)) << name;
    }
}

// A solid package damaged in one entry: a byte in the middle of the entry's
// data flipped.
struct SolidDamageRow {
    const char* label;
    const char* entry; // "" for the last block
};

std::ostream& operator<<(std::ostream& os, const SolidDamageRow& row) { return os << row.label; }

const SolidDamageRow SOLID_DAMAGE[] = {
    {"damaged_block", ""},
    {"damaged_index", SOLID_INDEX_NAME},
};

class SolidDamaged : public testing::TestWithParam<SolidDamageRow> {};

// The install fails as for a damaged entry, and every file it leaves is
// whole: of the damaged block, at most the files before the damage, each
// with its own CRC-32 right (the block is written as it decodes).
TEST_P(SolidDamaged, UncompressFailedAndOnlyWholeFilesLeft)
{
    const SolidDamageRow& row = GetParam();
    std::wstring dir = harness::scratchdir(L"solid_damaged_" + harness::widen(row.label));
    std::string package = ziptest::readfile(harness::winpath(packagesdir() + "/solid.exe"));
    size_t trailer = package.size() - 81;
    uint32_t a = field32(package, trailer);
    ziptest::parsedzip zip = archiveof(package);
    ASSERT_TRUE(zip.fault.empty()) << zip.fault;
    solidindex index = indexof(zip);
    std::string entry = *row.entry ? std::string(row.entry) : solidblockname(index.blocks.size());
    bool flipped = false;
    for (size_t i = 0; i < zip.central.size() && !flipped; ++i) {
        const ziptest::centralrecord& c = zip.central[i];
        if (c.name != entry) continue;
        size_t data = a + c.localoffset + 30 + zip.local[i].namelength + zip.local[i].extralength;
        package[data + c.compressed / 2] ^= 0x20;
        flipped = true;
    }
    ASSERT_TRUE(flipped) << entry << " not in the package";
    std::wstring exe = dir + L"\\pkg.exe";
    ASSERT_TRUE(ziptest::writefile(exe, package));

    harness::runresult r = install(exe, dir);
    ASSERT_FALSE(r.timedout);
    EXPECT_TRUE(texts(r).empty()) << "a box in a hidden run";
    EXPECT_NE(r.output.find("Uncompress failed! the package is damaged"), std::string::npos) << r.output;
    EXPECT_EQ(r.exitcode, DWORD(-1)) << r.output;
    std::string src = harness::narrow(harness::winpath(packagesdir() + "/src"));
    std::string workspace = harness::narrow(dir + L"\\tmp");
    std::vector<std::string> left = ziptest::treefiles(workspace + "\\setup");
    EXPECT_LT(left.size(), ziptest::treefiles(src + "\\setup").size()) << "every file installed";
    for (const std::string& name : left) {
        if (name == "config.xml") continue;
        EXPECT_TRUE(ziptest::readfile(workspace + "\\setup\\" + name) == ziptest::readfile(src + "\\setup\\" + name))
            << name << " left as if it were whole";
    }
}

INSTANTIATE_TEST_SUITE_P(Installer, SolidDamaged, testing::ValuesIn(SOLID_DAMAGE),
                         [](const testing::TestParamInfo<SolidDamageRow>& info) {
                             return std::string(info.param.label);
                         });

// What the read-ahead hands out for an archive: per piece the entry, its
// name (first piece), whether it opened, its outcome (last piece) and data.
struct aheadrun {
    std::vector<std::string> pieces;
    std::string data;
    uint64_t mostwhole = 0;
};

// Reads archive A of the package at path ahead with decoders workers;
// stopafter > 0 drops the reader after that many pieces.
aheadrun readahead(const std::wstring& path, int decoders, size_t stopafter = 0)
{
    aheadrun run;
    FILE* file = _wfopen(path.c_str(), L"rb");
    EXPECT_NE(file, nullptr);
    if (!file) return run;
    PackageTrailer trailer;
    int32_t distance = 0;
    EXPECT_GE(locatetrailer(file, trailer, distance), 0);
    packageview view;
    view.stream = file;
    view.base = long(trailer.offsetA);
    view.size = long(trailer.offsetB - trailer.offsetA);
    zlib_filefunc64_def functions = packagewindow(&view);
    unzFile archive = unzOpen2_64("", &functions);
    EXPECT_NE(archive, nullptr);
    unz_global_info global = {};
    if (archive && unzGetGlobalInfo(archive, &global) == UNZ_OK) {
        inflateahead ahead(archive, 0, uint32_t(global.number_entry), 4096, 4, decoders);
        EXPECT_TRUE(ahead.started());
        while (const inflatedpiece* piece = ahead.next()) {
            std::string line = std::to_string(piece->entry);
            if (piece->first) line += std::string(" ") + piece->name + (piece->opened ? " opened" : " refused");
            if (piece->last)
                line += " cause " + std::to_string(piece->cause) + " advanced " + std::to_string(piece->advanced);
            run.pieces.push_back(line);
            run.data.append(piece->data, piece->length);
            ahead.release();
            if (stopafter > 0 && run.pieces.size() == stopafter) break;
        }
        run.mostwhole = ahead.mostwhole();
    }
    if (archive) unzClose(archive);
    fclose(file);
    return run;
}

// The workers decode LZMA entries whole, side by side, and hand them out in
// turn: the same pieces, outcomes and bytes, in the same order, as the thread
// decoding each entry as it streams (0 workers), whatever their number. What
// they hold whole stays within an entry's in-place block and, for each other
// worker, its part of the entry's size (one entry alone may always be held).
TEST(LzmaInstall, ReadAheadWorkersHandOutWhatOneThreadDoes)
{
    std::wstring path = harness::winpath(packagesdir() + "/lzma.exe");
    std::string package = ziptest::readfile(path);
    size_t trailer = package.size() - 81;
    uint32_t a = field32(package, trailer), b = field32(package, trailer + 36);
    ziptest::parsedzip zip = ziptest::parsezip(package.substr(a, b - a));
    ASSERT_TRUE(zip.fault.empty()) << zip.fault;
    size_t lzmaentries = 0;
    for (const ziptest::centralrecord& c : zip.central) lzmaentries += c.method == 14;
    ASSERT_GE(lzmaentries, 3u) << "the package must hold LZMA entries for the workers";

    aheadrun streamed = readahead(path, 0);
    ASSERT_FALSE(streamed.pieces.empty());
    EXPECT_EQ(streamed.mostwhole, 0u) << "no worker, nothing held whole";
    for (int decoders : {1, 2, 3}) {
        aheadrun run = readahead(path, decoders);
        EXPECT_EQ(run.pieces, streamed.pieces) << decoders << " workers";
        EXPECT_TRUE(run.data == streamed.data) << decoders << " workers: other bytes";
        EXPECT_GT(run.mostwhole, 0u) << decoders << " workers decoded nothing";
        uint64_t bound = 0;
        for (const ziptest::centralrecord& c : zip.central) {
            if (c.method != 14) continue;
            uint64_t beside = (uint64_t(c.uncompressed) + 1) * AHEAD_BESIDE_LARGEST_EIGHTHS / 8;
            bound = std::max<uint64_t>(bound, lzmainplaceblock(c.uncompressed, c.compressed) + (decoders - 1) * beside);
        }
        EXPECT_LE(run.mostwhole, bound) << decoders << " workers";
    }
    // Dropped after its first pieces, with entries queued and decoding: the
    // reader ends, workers and all.
    aheadrun stopped = readahead(path, 2, 2);
    EXPECT_EQ(stopped.pieces.size(), 2u);
}

// A package the installer must refuse at one entry: the entry, and how the
// package is made.
struct RefusedRow {
    const char* label;
    const char* entry; // relative to the workspace
    bool damagedlzma;  // the LZMA package with a byte of the entry's data changed; else hand-made
};

std::ostream& operator<<(std::ostream& os, const RefusedRow& row) { return os << row.label; }

const RefusedRow REFUSED[] = {
    {"damaged_lzma_entry", "setup\\docs\\deeper\\numbers.txt", true},
    // minizip hands the data of method 12 out as stored; these are the
    // file's own bytes with their CRC-32, and still must not be written.
    {"unknown_method", "setup\\stored12.bin", false},
};

// The LZMA package with a byte in the middle of name's data flipped.
std::string damagedpackage(const std::string& name)
{
    std::string package = ziptest::readfile(harness::winpath(packagesdir() + "/lzma.exe"));
    size_t trailer = package.size() - 81;
    uint32_t a = field32(package, trailer), b = field32(package, trailer + 36);
    ziptest::parsedzip zip = ziptest::parsezip(package.substr(a, b - a));
    EXPECT_TRUE(zip.fault.empty()) << zip.fault;
    for (size_t i = 0; i < zip.central.size(); ++i) {
        const ziptest::centralrecord& c = zip.central[i];
        if (c.name != name) continue;
        EXPECT_EQ(c.method, 14) << name << " is not an LZMA entry";
        size_t data = a + c.localoffset + 30 + zip.local[i].namelength + zip.local[i].extralength;
        package[data + c.compressed / 2] ^= 0x20;
        return package;
    }
    ADD_FAILURE() << name << " not in the package";
    return std::string();
}

class LzmaRefused : public testing::TestWithParam<RefusedRow> {};

TEST_P(LzmaRefused, UncompressFailedAndNoFileUnderItsName)
{
    const RefusedRow& row = GetParam();
    std::wstring dir = harness::scratchdir(L"lzma_refused_" + harness::widen(row.label));
    std::string package;
    if (row.damagedlzma) {
        package = damagedpackage(row.entry);
    } else {
        ziptest::handentry setup("setup\\rEdizo.exe", ziptest::readfile(harness::standinsetupexe()));
        ziptest::handentry unknown(row.entry, ziptest::noise(20000, 3));
        unknown.method = 12;
        unknown.compressed = unknown.data;
        ziptest::handentry after("setup\\zz_after.txt", "never reached");
        package = ziptest::makepackage(ziptest::readfile(harness::bootstrapexe()),
                                       ziptest::makezip({setup, unknown, after}), ziptest::makezip({}));
    }
    ASSERT_FALSE(package.empty());
    std::wstring exe = dir + L"\\pkg.exe";
    ASSERT_TRUE(ziptest::writefile(exe, package));

    // Hidden: the failed entry fails the install in its line and exit code.
    harness::runresult r = install(exe, dir);
    ASSERT_FALSE(r.timedout);
    EXPECT_TRUE(texts(r).empty()) << "a box in a hidden run";
    EXPECT_NE(r.output.find("Uncompress failed! the package is damaged"), std::string::npos) << r.output;
    EXPECT_EQ(r.exitcode, DWORD(-1)) << r.output;
    EXPECT_FALSE(harness::fileexists(dir + L"\\tmp\\" + harness::widen(row.entry))) << "a file under the entry's name";
    EXPECT_FALSE(harness::fileexists(dir + L"\\tmp\\setup\\zz_after.txt")) << "extraction goes on after the entry";
}

INSTANTIATE_TEST_SUITE_P(Installer, LzmaRefused, testing::ValuesIn(REFUSED),
                         [](const testing::TestParamInfo<RefusedRow>& info) { return std::string(info.param.label); });

} // namespace
