// A solid archive's index: written and read back, and every way a stored
// index can be unsound refused as a whole; and the filters of the codec
// table, which blocks pass through, undone exactly.
#include "solidindex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

namespace {

solidindex sample()
{
    solidindex index;
    index.blocks = {{1000, FILTER_X86}, {500, FILTER_NONE}};
    // A file across the blocks' border, an empty file, a name with a
    // code-page byte.
    index.files = {{"setup\\rEdizo.exe", 1200, 0x11111111u}, {"setup\\empty.txt", 0, 0}, {"setup\\\xe4.dat", 300, 7}};
    return index;
}

void expectsame(const solidindex& a, const solidindex& b)
{
    ASSERT_EQ(a.blocks.size(), b.blocks.size());
    for (size_t i = 0; i < a.blocks.size(); ++i) {
        EXPECT_EQ(a.blocks[i].size, b.blocks[i].size);
        EXPECT_EQ(a.blocks[i].filter, b.blocks[i].filter);
    }
    ASSERT_EQ(a.files.size(), b.files.size());
    for (size_t i = 0; i < a.files.size(); ++i) {
        EXPECT_EQ(a.files[i].name, b.files[i].name);
        EXPECT_EQ(a.files[i].size, b.files[i].size);
        EXPECT_EQ(a.files[i].crc, b.files[i].crc);
    }
}

TEST(SolidIndex, ReadsBackWhatWasWritten)
{
    solidindex read;
    ASSERT_TRUE(readsolidindex(writesolidindex(sample()), read));
    expectsame(read, sample());
    ASSERT_TRUE(readsolidindex(writesolidindex(solidindex()), read));
    EXPECT_TRUE(read.blocks.empty() && read.files.empty());
    EXPECT_EQ(solidblockname(12), "solid\\12");
}

struct BadIndex {
    const char* label;
    void (*damage)(solidindex& index, std::string& stored);
};

std::ostream& operator<<(std::ostream& os, const BadIndex& row) { return os << row.label; }

// Offsets in the sample's stored form: magic 8, counts 8, blocks 2 x 9.
const size_t BLOCKS_AT = 16;
const size_t FILES_AT = BLOCKS_AT + 2 * 9;

const BadIndex BAD[] = {
    {"magic", [](solidindex&, std::string& s) { s[0] = 'X'; }},
    {"cut_in_the_counts", [](solidindex&, std::string& s) { s.resize(12); }},
    {"cut_in_a_name", [](solidindex&, std::string& s) { s.resize(FILES_AT + 5); }},
    {"cut_before_the_last_crc", [](solidindex&, std::string& s) { s.resize(s.size() - 1); }},
    {"a_byte_after_it", [](solidindex&, std::string& s) { s.push_back('\0'); }},
    {"more_blocks_than_bytes", [](solidindex&, std::string& s) { s[8] = char(0x7F); }},
    {"more_files_than_bytes", [](solidindex&, std::string& s) { s[12] = char(0x7F); }},
    {"counts_past_the_limits", [](solidindex&, std::string& s) { s[11] = s[15] = char(0xFF); }},
    {"empty_block",
     [](solidindex& i, std::string& s) {
         i.blocks.push_back({0, FILTER_NONE});
         s = writesolidindex(i);
     }},
    {"block_too_large",
     [](solidindex& i, std::string& s) {
         i.blocks[1].size = SOLID_LARGEST_BLOCK + 1;
         i.files[2].size += SOLID_LARGEST_BLOCK + 1 - 500;
         s = writesolidindex(i);
     }},
    {"unknown_filter", [](solidindex&, std::string& s) { s[BLOCKS_AT + 8] = 9; }},
    {"files_short_of_the_blocks",
     [](solidindex& i, std::string& s) {
         i.files[2].size -= 1;
         s = writesolidindex(i);
     }},
    {"files_past_the_blocks",
     [](solidindex& i, std::string& s) {
         i.files[0].size += 1;
         s = writesolidindex(i);
     }},
    {"file_wrapping_the_sum",
     [](solidindex& i, std::string& s) {
         i.files[1].size = UINT64_MAX;
         s = writesolidindex(i);
     }},
    {"empty_name",
     [](solidindex& i, std::string& s) {
         i.files[1].name.clear();
         s = writesolidindex(i);
     }},
    {"name_of_512_bytes",
     [](solidindex& i, std::string& s) {
         i.files[1].name = "setup\\" + std::string(506, 'n');
         s = writesolidindex(i);
     }},
    {"zero_byte_in_a_name",
     [](solidindex& i, std::string& s) {
         i.files[1].name = std::string("setup\\a\0b", 9);
         s = writesolidindex(i);
     }},
};

class SolidIndexRefuses : public testing::TestWithParam<BadIndex> {};

TEST_P(SolidIndexRefuses, TheWholeIndex)
{
    solidindex index = sample();
    std::string stored = writesolidindex(index);
    GetParam().damage(index, stored);
    solidindex read = sample();
    EXPECT_FALSE(readsolidindex(stored, read));
    EXPECT_TRUE(read.blocks.empty() && read.files.empty());
}

INSTANTIATE_TEST_SUITE_P(Damage, SolidIndexRefuses, testing::ValuesIn(BAD),
                         [](const auto& info) { return std::string(info.param.label); });

std::string noise(size_t size, uint32_t seed)
{
    std::string out(size, '\0');
    for (char& c : out) {
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 16);
    }
    return out;
}

// Calls to one target from three places, and data where opcodes meet
// other opcodes' operands and the end.
std::string code()
{
    std::string out;
    for (int i = 0; i < 3; ++i) {
        out += std::string(7 + i, '\x90');
        uint32_t target = 0x400 - uint32_t(out.size() + 5);
        out += '\xE8';
        for (int b = 0; b < 4; ++b) out += char((target >> (8 * b)) & 0xFF);
    }
    out += std::string("\xE8\xE8\xE9\x00\x00\x00\xFF\xE9\x12\x34", 10);
    return out;
}

TEST(CodecFilters, DecodeUndoesEncodeAndCallsShareTheirTarget)
{
    const codecfilter* x86 = findfilter(FILTER_X86);
    ASSERT_NE(x86, nullptr);
    EXPECT_STREQ(x86->name, "x86");
    const codecfilter* none = findfilter(FILTER_NONE);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->encode, nullptr);
    EXPECT_EQ(findfilter(2), nullptr);

    std::string calls = code();
    std::string filtered = calls;
    x86->encode(reinterpret_cast<unsigned char*>(&filtered[0]), filtered.size());
    // The three calls now carry the same operand: the target.
    EXPECT_EQ(filtered.substr(8, 4), std::string("\x00\x04\x00\x00", 4));
    EXPECT_EQ(filtered.substr(21, 4), filtered.substr(8, 4));
    EXPECT_EQ(filtered.substr(35, 4), filtered.substr(8, 4));

    for (std::string data : {calls, noise(100000, 5), std::string(), std::string("\xE8\x01\x02\x03", 4),
                             std::string("\xE8\xFF\xFF\xFF\xFF", 5), std::string(1000, '\xE8'),
                             // A jump whose operand holds a call whose change would make it look near.
                             std::string("\xE9\xE8\x98\xEE\xFD\xFF\x48", 7)}) {
        std::string copy = data;
        x86->encode(reinterpret_cast<unsigned char*>(&copy[0]), copy.size());
        std::string encoded = copy;
        EXPECT_EQ(x86->decode(reinterpret_cast<unsigned char*>(&copy[0]), copy.size(), 0, copy.size()), copy.size());
        EXPECT_TRUE(copy == data) << data.size() << " bytes";
        // Undone in parts as they come (the read-ahead's pieces), cut
        // anywhere, opcodes from their operands too: the same bytes, a
        // part's bytes that are not final given again with the next.
        for (size_t partsize : {5, 6, 7, 4096}) {
            std::string joined;
            size_t at = 0;
            while (at < encoded.size()) {
                std::string part = encoded.substr(at, partsize);
                size_t final = x86->decode(reinterpret_cast<unsigned char*>(&part[0]), part.size(), at, encoded.size());
                // A part holds an opcode and its operand: it always ends something.
                ASSERT_GT(final, 0u) << at;
                ASSERT_LE(final, part.size());
                joined += part.substr(0, final);
                at += final;
            }
            EXPECT_TRUE(joined == data) << data.size() << " bytes in parts of " << partsize;
        }
    }
}

} // namespace
