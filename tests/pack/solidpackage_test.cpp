// The packer's solid packages end to end, natively, as a table of trees:
// pack --method solid writes the same bytes with any number of threads, an
// independent reader (bsdtar, libarchive's ZIP reader) reads archive A whole
// with every CRC-32 right, and the inspector lists the files in the order
// that puts alike files together, verifies them and extracts the tree that
// was packed; a damaged block is found, and none of its files is written.
#include "solidindex.h"
#include "solidwriter.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

std::string scratch(const std::string& name)
{
    std::string dir = std::string(TEST_BINARY_DIR) + "/scratch/solid_" + name;
    EXPECT_EQ(system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()), 0);
    return dir;
}

using testfiles::runcommand;

uint32_t field32(const std::string& bytes, size_t at)
{
    return uint32_t((unsigned char)bytes[at]) | uint32_t((unsigned char)bytes[at + 1]) << 8 |
           uint32_t((unsigned char)bytes[at + 2]) << 16 | uint32_t((unsigned char)bytes[at + 3]) << 24;
}

std::string archiveA(const std::string& package)
{
    size_t trailer = package.size() - 81;
    uint32_t a = field32(package, trailer);
    uint32_t b = field32(package, trailer + 36);
    return package.substr(a, b - a);
}

struct SolidRow {
    const char* label;
    // Makes the tree below src (the shell's current directory): setup/
    // with setup/rEdizo.exe, and app/.
    const char* make;
    // The inspector's list of archive A, in order: the end of each line.
    std::vector<const char*> listed;
};

std::ostream& operator<<(std::ostream& os, const SolidRow& row) { return os << row.label; }

const SolidRow ROWS[] = {
    {"one_file", "mkdir -p setup app && printf 'program' >setup/rEdizo.exe", {"solid     setup\\rEdizo.exe"}},
    // Blocks of 6 MB: the large file runs through both.
    {"file_larger_than_a_block",
     "mkdir -p setup/big app && seq 1 1500000 >setup/big/large.txt && head -c 1000000 /dev/urandom >setup/noise.bin"
     " && printf 'program' >setup/rEdizo.exe && echo app >app/app.txt",
     {"solid     setup\\noise.bin", "solid     setup\\rEdizo.exe", "solid     setup\\big\\large.txt"}},
    {"many_small_files",
     "mkdir -p setup/many app && for i in $(seq 1 300); do echo \"file $i\" >setup/many/f$i.txt; done"
     " && printf 'program' >setup/rEdizo.exe",
     {"solid     setup\\rEdizo.exe", "solid     setup\\many\\f1.txt", "solid     setup\\many\\f300.txt"}},
    // By extension, then file name, then the whole name, without case.
    {"names_that_sort_alike",
     "mkdir -p setup/x setup/y app && echo 1 >setup/y/Lib.dll && echo 2 >setup/x/lib.DLL.txt && echo 3 >setup/x/lib.dll"
     " && echo 4 >setup/libs.dll && echo 5 >setup/README && printf 'program' >setup/rEdizo.exe",
     {"solid     setup\\README", "solid     setup\\x\\lib.dll", "solid     setup\\y\\Lib.dll",
      "solid     setup\\libs.dll", "solid     setup\\rEdizo.exe", "solid     setup\\x\\lib.DLL.txt"}},
    {"empty_files_and_directories",
     "mkdir -p setup/empty/deeper setup/d app/none && : >setup/a.txt && : >setup/d/z.txt && printf 'program' "
     ">setup/rEdizo.exe",
     {"solid     setup\\rEdizo.exe", "solid     setup\\a.txt", "solid     setup\\d\\z.txt"}},
    // Blocks that are mostly 32-bit x86 programs pass through the x86 filter
    // (octal escapes: the shell is sh).
    {"program_code",
     "mkdir -p setup app && pe() { printf 'MZ'; head -c 58 /dev/zero; printf "
     "'\\100\\000\\000\\000PE\\000\\000\\114\\001'; "
     "for i in $(seq 1 $1); do printf '\\220\\350\\020\\020\\000\\000\\350\\377\\377\\377\\377'; done; } && pe 3000 "
     ">setup/rEdizo.exe && pe 10 >setup/lib.dll",
     {"solid     setup\\lib.dll", "solid     setup\\rEdizo.exe"}},
};

class SolidPackage : public testing::TestWithParam<SolidRow> {};

TEST_P(SolidPackage, ReadWholeListedInOrderVerifiedAndExtracted)
{
    const SolidRow& row = GetParam();
    std::string dir = scratch(row.label);
    std::string src = dir + "/src";
    ASSERT_EQ(system(("mkdir -p '" + src + "' && cd '" + src + "' && " + row.make).c_str()), 0);
    ASSERT_TRUE(testfiles::writefile(dir + "/stub.exe", std::string(4096, 'S')));
    std::string output;
    std::string pack = std::string(PACK_PROGRAM) + " --stub '" + dir + "/stub.exe' --method solid ";
    ASSERT_EQ(runcommand(pack + "--threads 1 '" + src + "' '" + dir + "/one.exe'", output), 0) << output;
    ASSERT_EQ(runcommand(pack + "--threads 4 '" + src + "' '" + dir + "/four.exe'", output), 0) << output;
    std::string package = testfiles::readfile(dir + "/one.exe");
    EXPECT_TRUE(package == testfiles::readfile(dir + "/four.exe")) << "packages differ with the number of threads";

    ASSERT_EQ(runcommand(std::string(INSPECT_PROGRAM) + " list '" + dir + "/one.exe'", output), 0) << output;
    size_t at = 0;
    for (const char* line : row.listed) {
        size_t found = output.find(std::string(line) + "\n", at);
        EXPECT_NE(found, std::string::npos) << line << " after offset " << at << " in\n" << output;
        if (found != std::string::npos) at = found;
    }
    // info counts the blocks' compressed bytes, which the files lack.
    ASSERT_EQ(runcommand(std::string(INSPECT_PROGRAM) + " info '" + dir + "/one.exe'", output), 0) << output;
    unsigned long long files = 0, blocks = 0, compressed = 0, bytes = 0;
    size_t line = output.find("archive A: ");
    ASSERT_NE(line, std::string::npos) << output;
    ASSERT_EQ(sscanf(output.c_str() + line,
                     "archive A: %*u bytes at %*u, %llu files in %llu solid blocks, %llu bytes compressed, %llu bytes",
                     &files, &blocks, &compressed, &bytes),
              4)
        << output;
    std::string counted;
    ASSERT_EQ(runcommand("cd '" + src + "' && find setup -type f | wc -l && find setup -type f -exec cat {} + | wc -c",
                         counted),
              0);
    unsigned long long wantfiles = 0, wantbytes = 0;
    ASSERT_EQ(sscanf(counted.c_str(), "%llu %llu", &wantfiles, &wantbytes), 2) << counted;
    EXPECT_EQ(files, wantfiles) << output;
    EXPECT_EQ(bytes, wantbytes) << output;
    EXPECT_GE(blocks, 1u) << output;
    EXPECT_GT(compressed, 0u) << output;
    EXPECT_LT(compressed, archiveA(testfiles::readfile(dir + "/one.exe")).size()) << output;
    ASSERT_EQ(runcommand(std::string(INSPECT_PROGRAM) + " verify '" + dir + "/one.exe'", output), 0) << output;
    ASSERT_EQ(runcommand(std::string(INSPECT_PROGRAM) + " extract '" + dir + "/one.exe' '" + dir + "/out'", output), 0)
        << output;
    // Every file as packed; directories without files are not part of a package.
    EXPECT_EQ(
        runcommand(
            "cd '" + src +
                "' && find setup -type f | sort >../packed && cd ../out && find setup -type f | sort "
                ">../extracted && cmp ../packed ../extracted && cd .. && while read f; do cmp \"src/$f\" \"out/$f\" "
                "|| exit 1; done <packed",
            output),
        0)
        << output;

    // The independent reader tests every entry's CRC-32 as it extracts.
    ASSERT_TRUE(testfiles::writefile(dir + "/a.zip", archiveA(package)));
    ASSERT_EQ(runcommand("mkdir -p '" + dir + "/raw' && bsdtar -xf '" + dir + "/a.zip' -C '" + dir +
                             "/raw' && bsdtar -tf '" + dir + "/a.zip'",
                         output),
              0)
        << output;
    // It shows the separator as "/".
    EXPECT_EQ(output.substr(0, 12), "solid/index\n") << output;
}

INSTANTIATE_TEST_SUITE_P(Trees, SolidPackage, testing::ValuesIn(ROWS),
                         [](const testing::TestParamInfo<SolidRow>& info) { return std::string(info.param.label); });

TEST(SolidBlocks, AsManyAsTheWorkersNeedNoneTooLarge)
{
    const uint64_t MIB = 1u << 20;
    struct {
        uint64_t total;
        size_t count;
    } cases[] = {{0, 0}, {1, 1}, {7 * MIB, 1}, {8 * MIB, 2}, {100 * MIB, 3}, {SOLID_LARGEST_BLOCK * 5 + 1, 6}};
    for (const auto& c : cases) {
        std::vector<uint64_t> sizes = solidblocksizes(c.total);
        EXPECT_EQ(sizes.size(), c.count) << c.total;
        uint64_t sum = 0;
        for (uint64_t size : sizes) {
            EXPECT_GT(size, 0u);
            EXPECT_LE(size, SOLID_LARGEST_BLOCK);
            sum += size;
        }
        EXPECT_EQ(sum, c.total);
    }
}

// A byte of the second block changed: the inspector names the block and
// each file in it, and extract writes every file but those.
TEST(SolidPackageDamage, BlockFoundAndItsFilesNotWritten)
{
    std::string dir = scratch("damaged");
    std::string src = dir + "/src";
    ASSERT_EQ(system(("mkdir -p '" + src + "/setup' && cd '" + src +
                      "' && seq 1 1200000 >setup/a.txt && seq 5 1200004 >setup/b.txt && printf 'program' "
                      ">setup/rEdizo.exe")
                         .c_str()),
              0);
    ASSERT_TRUE(testfiles::writefile(dir + "/stub.exe", std::string(4096, 'S')));
    std::string output;
    ASSERT_EQ(runcommand(std::string(PACK_PROGRAM) + " --stub '" + dir + "/stub.exe' --method solid '" + src + "' '" +
                             dir + "/package.exe'",
                         output),
              0)
        << output;
    std::string package = testfiles::readfile(dir + "/package.exe");
    size_t local = package.find("PK\x03\x04");
    while (local != std::string::npos && package.compare(local + 30, 7, "solid\\2") != 0)
        local = package.find("PK\x03\x04", local + 1);
    ASSERT_NE(local, std::string::npos);
    size_t data = local + 30 + size_t(uint16_t(field32(package, local + 26)));
    package[data + field32(package, local + 18) / 2] ^= 0x20;
    ASSERT_TRUE(testfiles::writefile(dir + "/package.exe", package));

    EXPECT_EQ(runcommand(std::string(INSPECT_PROGRAM) + " verify '" + dir + "/package.exe'", output), 1) << output;
    EXPECT_NE(output.find("archive A: solid\\2: "), std::string::npos) << output;
    EXPECT_NE(output.find("setup\\b.txt: in damaged block solid\\2"), std::string::npos) << output;
    EXPECT_EQ(output.find("setup\\a.txt"), std::string::npos) << output;
    EXPECT_EQ(runcommand(std::string(INSPECT_PROGRAM) + " extract '" + dir + "/package.exe' '" + dir + "/out'", output),
              1)
        << output;
    EXPECT_EQ(system(("cmp -s '" + src + "/setup/a.txt' '" + dir + "/out/setup/a.txt'").c_str()), 0);
    EXPECT_NE(system(("test -e '" + dir + "/out/setup/b.txt'").c_str()), 0) << "a file of the damaged block written";
}

} // namespace
