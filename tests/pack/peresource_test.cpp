// The native icon rewrite on programs the test builds itself: a resource
// tree of its own encoding (icon group, icons, manifest, version, a named
// picture), the relocations after or before the resources, with and without
// a checksum, PE32 and PE32+. After the rewrite every other resource is
// still there, the icon identifiers hold the images with the builder's
// filler, and the headers agree with the sections, read back by the test.
#include "peresource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Images use a file alignment of 0x200 and a section alignment of 0x1000; the headers fill the
// first 0x400 file bytes, so the first section's raw data starts there, and the PE signature sits
// at 0x80, the offset stored at 0x3c.
const uint32_t FILE_ALIGN = 0x200;
const uint32_t SECTION_ALIGN = 0x1000;
const uint32_t HEADERS = 0x400;
const uint32_t PE_AT = 0x80;

// Writes little-endian and keeps only the low 16 bits; the string must already reach at+1, because
// operator[] never grows it.
void w16(std::string& b, size_t at, uint32_t v)
{
    b[at] = char(v & 0xff);
    b[at + 1] = char((v >> 8) & 0xff);
}
void w32(std::string& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xff);
}
// Reads from the highest byte down, so bytes 78 56 34 12 give 0x12345678.
uint32_t r32(const std::string& b, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | (unsigned char)b[at + i];
    return v;
}
uint32_t r16(const std::string& b, size_t at) { return (unsigned char)b[at] | (unsigned char)b[at + 1] << 8; }
// Rounds up to a multiple of a, which must be nonzero: align(0x180, 0x200) is 0x200, align(0x200,
// 0x200) stays 0x200, and 0 stays 0.
uint32_t align(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

struct leaf {
    uint32_t type;
    uint32_t id; // 0: named PICTURE
    uint32_t language;
    std::string data;
};
using leafkey = std::tuple<uint32_t, uint32_t, uint32_t>;

// The tree of leaves (type ascending, the named entry before the ids) as a
// resource section at rva: directories, data entries, the name, the data.
std::string encodetree(const std::vector<leaf>& leaves, uint32_t rva)
{
    // Keys are type, then id, then language; std::map keeps each level ascending, so id 0, the
    // named entry, is visited first within its type.
    std::map<uint32_t, std::map<uint32_t, std::map<uint32_t, const leaf*>>> tree;
    for (const leaf& l : leaves) tree[l.type][l.id][l.language] = &l;
    // Counts the directories: each one has a 16-byte header and an 8-byte entry per child. For the
    // program with an icon group, the five types give a root of 16 + 5 * 8 = 56 bytes.
    size_t size = 16 + 8 * tree.size();
    for (auto& type : tree) {
        size += 16 + 8 * type.second.size();
        for (auto& name : type.second) size += 16 + 8 * name.second.size();
    }
    // The 16-byte data entries follow all the directories; the PICTURE name follows them as a
    // length word and seven UTF-16 units, 16 bytes.
    size_t entries = size;
    size += 16 * leaves.size();
    const std::u16string picture = u"PICTURE";
    size_t nameat = size;
    size += 2 + 2 * picture.size();
    std::string out(size, '\0');
    // Directories are handed out depth-first after the root: a type directory, then the
    // directories of its ids, then the next type.
    size_t nextdir = 16 + 8 * tree.size();
    size_t nextentry = entries;
    // The root's named-entry count at offset 12 stays zero, because every type is a number.
    w16(out, 14, uint32_t(tree.size()));
    size_t slot = 16;
    for (auto& type : tree) {
        w32(out, slot, type.first);
        // The high bit marks an offset, relative to the section start, that leads to a
        // subdirectory rather than to a data entry.
        w32(out, slot + 4, 0x80000000u | uint32_t(nextdir));
        slot += 8;
        size_t typedir = nextdir;
        nextdir += 16 + 8 * type.second.size();
        // Id 0 is counted as the one named entry at offset 12; the other ids are counted at offset
        // 14.
        bool named = type.second.count(0) != 0;
        w16(out, typedir + 12, named ? 1 : 0);
        w16(out, typedir + 14, uint32_t(type.second.size() - (named ? 1 : 0)));
        size_t nameslot = typedir + 16;
        for (auto& name : type.second) {
            w32(out, nameslot, name.first == 0 ? 0x80000000u | uint32_t(nameat) : name.first);
            w32(out, nameslot + 4, 0x80000000u | uint32_t(nextdir));
            nameslot += 8;
            size_t namedir = nextdir;
            nextdir += 16 + 8 * name.second.size();
            w16(out, namedir + 14, uint32_t(name.second.size()));
            size_t langslot = namedir + 16;
            for (auto& language : name.second) {
                w32(out, langslot, language.first);
                // With the high bit clear, this offset points at a data entry.
                w32(out, langslot + 4, uint32_t(nextentry));
                langslot += 8;
                // Each piece of data starts on an 8-byte boundary; the data entry holds its RVA,
                // the section's rva plus its offset, not a section offset.
                out.resize(align(uint32_t(out.size()), 8), '\0');
                w32(out, nextentry, rva + uint32_t(out.size()));
                w32(out, nextentry + 4, uint32_t(language.second->data.size()));
                nextentry += 16;
                out += language.second->data;
            }
        }
    }
    w16(out, nameat, uint32_t(picture.size()));
    for (size_t i = 0; i < picture.size(); ++i) w16(out, nameat + 2 + 2 * i, picture[i]);
    return out;
}

// The checksum as the loader's image help computes it.
uint32_t checksumof(const std::string& b, size_t field)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < b.size(); i += 2) {
        // Skips the checksum's two 16-bit words; field must be even for the 2-byte steps to land
        // on it.
        if (i == field || i == field + 2) continue;
        sum += (unsigned char)b[i] | (i + 1 < b.size() ? (unsigned char)b[i + 1] << 8 : 0);
        // Folds the carry back in: 0x10003 becomes 0x0004. The final fold adds the file length,
        // and an odd last byte is taken with a zero high byte.
        sum = (sum & 0xffff) + (sum >> 16);
    }
    return uint32_t(((sum & 0xffff) + (sum >> 16)) + b.size());
}

// Every layout has .text first. RELOC_AFTER puts .rsrc then .reloc, RSRC_LAST puts .reloc then
// .rsrc, DATA_AFTER puts .data after .rsrc, and NO_RSRC has only .reloc.
enum layout { RELOC_AFTER, RSRC_LAST, DATA_AFTER, NO_RSRC };

struct section {
    std::string name;
    uint32_t va;
    std::string bytes;
    uint32_t vsize;
    uint32_t flags;
};

// Keeps the leaves, relocation bytes and code beside the image, so the test can compare them with
// the rewritten file.
struct program {
    std::string bytes;
    std::vector<leaf> leaves;
    std::string relocations;
    std::string code;
};

program makeprogram(layout kind, bool icongroup, bool checksum, bool plus)
{
    program made;
    made.code = std::string(0x180, '\xc3');
    // The i * 7 pattern makes the relocation bytes distinct, so the comparison notices if they are
    // moved or changed.
    for (size_t i = 0; i < 0x120; ++i) made.relocations.push_back(char(i * 7));
    if (kind != NO_RSRC) {
        // These are the Windows type numbers: manifest 24, version 16, RCDATA 10 and icon 3; icon
        // 40 lies above every identifier the rewrite writes.
        made.leaves.push_back({24, 1, 1033, "<assembly manifestVersion=\"1.0\"/>"});
        made.leaves.push_back({16, 1, 1033, std::string(92, 'v')});
        made.leaves.push_back({10, 0, 0, "picture bytes"});
        made.leaves.push_back({3, 40, 1033, "an icon above the ones written"});
        if (icongroup) {
            // The group's size is a 6-byte header and six 14-byte entries; only the size matters,
            // so the bytes are filler.
            made.leaves.push_back({14, 1, 1033, std::string(6 + 14 * 6, 'g')});
            for (uint32_t id = 1; id <= 6; ++id) made.leaves.push_back({3, id, 1033, std::string(40 + id, 'o')});
            made.leaves.push_back({3, 2, 2052, "the same identifier in another language"});
        }
    }
    std::vector<section> sections;
    sections.push_back({".text", 0x1000, made.code, 0x180, 0x60000020});
    // Sections after .text are placed from 0x2000 on, each advancing next by its size rounded up
    // to 0x1000; the 0x120 relocation bytes take one page.
    uint32_t next = 0x2000;
    auto add = [&](const char* name, const std::string& bytes, uint32_t flags) {
        sections.push_back({name, next, bytes, uint32_t(bytes.size()), flags});
        next += align(uint32_t(bytes.size()), SECTION_ALIGN);
    };
    if (kind == RSRC_LAST || kind == NO_RSRC) add(".reloc", made.relocations, 0x42000040);
    // The argument is evaluated before add runs, so next is still this section's own address when
    // the tree's RVAs are computed.
    if (kind != NO_RSRC) add(".rsrc", encodetree(made.leaves, next), 0x40000040);
    if (kind == RELOC_AFTER) add(".reloc", made.relocations, 0x42000040);
    if (kind == DATA_AFTER) add(".data", std::string(0x80, 'd'), 0xC0000040);

    std::string& b = made.bytes;
    b.assign(HEADERS, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    w32(b, 0x3c, PE_AT);
    memcpy(&b[PE_AT], "PE\0\0", 4);
    size_t coff = PE_AT + 4;
    // 0x8664 is x86-64 and 0x14c is i386. Both optional-header sizes hold 16 data directories.
    w16(b, coff, plus ? 0x8664 : 0x14c);
    w16(b, coff + 2, uint32_t(sections.size()));
    uint32_t optionalsize = plus ? 240 : 224;
    w16(b, coff + 16, optionalsize);
    // 0x102 marks an executable image for a 32-bit machine.
    w16(b, coff + 18, 0x102);
    size_t opt = coff + 20;
    w16(b, opt, plus ? 0x20b : 0x10b);
    // The entry point is the start of .text; subsystem 2 is the Windows GUI.
    w32(b, opt + 16, 0x1000);
    w32(b, opt + 32, SECTION_ALIGN);
    w32(b, opt + 36, FILE_ALIGN);
    w16(b, opt + 68, 2);
    w32(b, opt + 60, HEADERS);
    // The data directories start 96 bytes into a PE32 optional header and 112 into a PE32+ one;
    // the count of 16 sits just before them.
    size_t dirs = opt + (plus ? 112 : 96);
    w32(b, dirs - 4, 16);
    size_t table = opt + optionalsize;
    uint32_t initialised = 0;
    for (size_t i = 0; i < sections.size(); ++i) {
        const section& s = sections[i];
        size_t h = table + 40 * i;
        // The 8-byte name field is already zero, so shorter names end up zero-padded.
        memcpy(&b[h], s.name.data(), s.name.size());
        w32(b, h + 8, s.vsize);
        w32(b, h + 12, s.va);
        w32(b, h + 16, align(uint32_t(s.bytes.size()), FILE_ALIGN));
        // The raw pointer is the file's current length, so sections follow one another from 0x400
        // in table order.
        w32(b, h + 20, uint32_t(b.size()));
        w32(b, h + 36, s.flags);
        // 0x40 is the initialised-data flag; the raw sizes it sums become the size of initialised
        // data at opt + 8.
        if (s.flags & 0x40) initialised += align(uint32_t(s.bytes.size()), FILE_ALIGN);
        if (s.name == ".rsrc") {
            // Directory 2 is the resource table and directory 5 the base relocations.
            w32(b, dirs + 16, s.va);
            w32(b, dirs + 20, s.vsize);
        }
        if (s.name == ".reloc") {
            w32(b, dirs + 40, s.va);
            w32(b, dirs + 44, s.vsize);
        }
        b += s.bytes;
        b.resize(align(uint32_t(b.size()), FILE_ALIGN), '\0');
    }
    w32(b, opt + 8, initialised);
    // The size of the image is where the next section would start, the last section's end rounded
    // to 0x1000.
    w32(b, opt + 56, next);
    // Runs last, over the finished bytes; without it the field stays zero.
    if (checksum) w32(b, opt + 64, checksumof(b, opt + 64));
    return made;
}

std::vector<std::string> makeimages(size_t count)
{
    std::vector<std::string> images;
    // Each image has its own letter and length: image 0 is 3000 'A's, and image 11 is 4067 'L's.
    for (size_t i = 0; i < count; ++i) images.push_back(std::string(3000 + 97 * i, char('A' + i)));
    return images;
}

struct RewriteRow {
    const char* name;
    layout kind;
    bool icongroup;
    bool checksum;
    bool plus;
    size_t images;
    int expected;
};

// Lets gtest print a row by its name when a check fails.
std::ostream& operator<<(std::ostream& os, const RewriteRow& row) { return os << row.name; }

const RewriteRow rewriteRows[] = {
    {"icon_group_one_image", RELOC_AFTER, true, true, false, 1, PE_OK},
    {"icon_group_ten_images", RELOC_AFTER, true, true, false, 10, PE_OK},
    {"icon_group_twelve_images", RELOC_AFTER, true, true, false, 12, PE_OK},
    {"resources_last", RSRC_LAST, true, true, false, 12, PE_OK},
    {"no_icon_group", RELOC_AFTER, false, true, false, 6, PE_OK},
    {"no_resource_section", NO_RSRC, false, true, false, 6, PE_OK},
    {"no_checksum", RELOC_AFTER, true, false, false, 6, PE_OK},
    {"pe32plus", RELOC_AFTER, true, true, true, 12, PE_OK},
    {"data_section_after_the_resources", DATA_AFTER, true, true, false, 12, PE_FIXED_SECTIONS},
};

struct readsection {
    std::string name;
    uint32_t vsize, va, rawsize, rawptr;
};

class Rewrite : public testing::TestWithParam<RewriteRow> {};

TEST_P(Rewrite, ResourcesAndHeadersAsExpected)
{
    const RewriteRow& row = GetParam();
    program before = makeprogram(row.kind, row.icongroup, row.checksum, row.plus);
    std::vector<std::string> images = makeimages(row.images);
    std::string after;
    ASSERT_EQ(replaceiconimages(before.bytes, images, after), row.expected);
    if (row.expected != PE_OK) {
        // A rewrite that fails must leave the output empty.
        EXPECT_TRUE(after.empty());
        return;
    }

    // Resources: the old ones, the written identifiers replaced or added.
    std::map<leafkey, std::string> expected;
    for (const leaf& l : before.leaves) expected[leafkey(l.type, l.id, l.language)] = l.data;
    // The icon ids expected in language 1033: with up to 10 images, ids 1 to 10; with more, 2n -
    // 10. With 12 images, ids 13 and 14 hold the last image; with one image, ids 2 to 10 hold it.
    uint32_t highest = row.images > 10 ? uint32_t(2 * row.images - 10) : 10;
    for (uint32_t id = 1; id <= highest; ++id)
        expected[leafkey(3, id, 1033)] = id <= row.images ? images[id - 1] : images.back();
    std::vector<resourceleaf> listed;
    ASSERT_EQ(listresources(after, listed), PE_OK);
    std::map<leafkey, std::string> got;
    for (const resourceleaf& l : listed) got[leafkey(l.type, l.id, l.language)] = l.data;
    // Comparing the counts also catches resources the rewrite added beyond the expected ones.
    EXPECT_EQ(got.size(), expected.size());
    for (const auto& e : expected) {
        auto found = got.find(e.first);
        ASSERT_NE(found, got.end()) << "type " << std::get<0>(e.first) << " id " << std::get<1>(e.first);
        EXPECT_TRUE(found->second == e.second) << "type " << std::get<0>(e.first) << " id " << std::get<1>(e.first);
    }

    // Headers read back: sections in order and apart, the directories on
    // their sections, the image size, the checksum.
    size_t coff = PE_AT + 4;
    size_t opt = coff + 20;
    size_t dirs = opt + (row.plus ? 112 : 96);
    // The section table is found through the optional-header size read back from the file, not
    // through the size that was written.
    size_t table = opt + r16(after, coff + 16);
    std::vector<readsection> sections;
    for (uint32_t i = 0; i < r16(after, coff + 2); ++i) {
        size_t h = table + 40 * i;
        // strnlen stops at 8, because a name that fills all 8 bytes has no terminator.
        sections.push_back({std::string(after.data() + h, strnlen(after.data() + h, 8)), r32(after, h + 8),
                            r32(after, h + 12), r32(after, h + 16), r32(after, h + 20)});
    }
    uint32_t end = 0;
    uint32_t fileend = HEADERS;
    for (const readsection& s : sections) {
        // Each section must start at or after the previous one's end rounded to 0x1000, and its
        // raw data must directly follow the previous section's.
        EXPECT_GE(s.va, end) << s.name;
        EXPECT_EQ(s.rawptr, fileend) << s.name;
        end = s.va + align(s.vsize, SECTION_ALIGN);
        fileend = s.rawptr + s.rawsize;
        if (s.name == ".rsrc") {
            EXPECT_EQ(r32(after, dirs + 16), s.va);
            EXPECT_EQ(r32(after, dirs + 20), s.vsize);
        }
        if (s.name == ".reloc") {
            EXPECT_EQ(r32(after, dirs + 40), s.va);
            // The relocations may move, but their bytes must appear unchanged at their new raw
            // pointer.
            EXPECT_TRUE(after.compare(s.rawptr, before.relocations.size(), before.relocations) == 0);
        }
        if (s.name == ".text") {
            EXPECT_TRUE(after.compare(s.rawptr, before.code.size(), before.code) == 0);
        }
    }
    EXPECT_EQ(after.size(), fileend);
    EXPECT_EQ(r32(after, opt + 56), end);
    // The checksum is recomputed only when the program had one; otherwise the field stays zero.
    EXPECT_EQ(r32(after, opt + 64), row.checksum ? checksumof(after, opt + 64) : 0u);
    EXPECT_EQ(pechecksum(after, opt + 64), checksumof(after, opt + 64));
}

INSTANTIATE_TEST_SUITE_P(Pack, Rewrite, testing::ValuesIn(rewriteRows),
                         [](const testing::TestParamInfo<RewriteRow>& info) { return std::string(info.param.name); });

// Other resources put in: a leaf takes the place of every language of its
// type and identifier, a new type or identifier is added, the rest stays.
TEST(ReplaceResources, LeavesReplaceEveryLanguageOfTheirNameAndKeepTheRest)
{
    for (layout kind : {RELOC_AFTER, NO_RSRC}) {
        // Its icon 2 is there in 1033 and 2052.
        program before = makeprogram(kind, true, true, false);
        std::vector<resourceleaf> put = {
            {16, 1, 2052, "a version in Chinese (PRC)"},
            {24, 1, 1033, "<assembly level=\"asInvoker\"/>"},
            {3, 2, 1033, "one icon in one language"},
            {10, 7, 0, "a new identifier"},
        };
        std::string after;
        ASSERT_EQ(replaceresources(before.bytes, put, after), PE_OK) << "layout " << kind;

        std::map<leafkey, std::string> expected;
        if (kind != NO_RSRC)
            for (const leaf& l : before.leaves) expected[leafkey(l.type, l.id, l.language)] = l.data;
        for (const resourceleaf& l : put) {
            // Drops every language of a put leaf's type and id before the put leaves go in, so
            // icon 2 loses both 1033 and 2052 and gets back only 1033.
            for (auto it = expected.begin(); it != expected.end();)
                it = std::get<0>(it->first) == l.type && std::get<1>(it->first) == l.id ? expected.erase(it)
                                                                                        : std::next(it);
        }
        for (const resourceleaf& l : put) expected[leafkey(l.type, l.id, l.language)] = l.data;
        std::vector<resourceleaf> listed;
        ASSERT_EQ(listresources(after, listed), PE_OK);
        std::map<leafkey, std::string> got;
        for (const resourceleaf& l : listed) got[leafkey(l.type, l.id, l.language)] = l.data;
        EXPECT_EQ(got, expected) << "layout " << kind;
        std::string twice;
        // Putting the same leaves into the result again must give identical bytes.
        ASSERT_EQ(replaceresources(after, put, twice), PE_OK);
        EXPECT_TRUE(twice == after) << "a second rewrite with the same leaves changes nothing";
    }
}

// Damaged programs: one change each to the program of the first row.
struct DamageRow {
    const char* name;
    size_t at;      // offset changed
    uint32_t value; // written as 32 bits
    size_t keep;    // bytes kept; 0: all
    int expected;
};

std::ostream& operator<<(std::ostream& os, const DamageRow& row) { return os << row.name; }

// The .rsrc section of a RELOC_AFTER program starts at 0x600 in the file.
const DamageRow damageRows[] = {
    {"no_mz", 0, 0x4D58, 0, PE_NOT_PROGRAM},
    {"pe_header_past_the_end", 0x3c, 0x7fffffff, 0, PE_NOT_PROGRAM},
    {"cut_inside_a_section", 0, 0x5A4D, 0x700, PE_BAD_HEADERS},
    {"file_alignment_not_a_power_of_two", PE_AT + 24 + 36, 0x300, 0, PE_BAD_HEADERS},
    {"type_directory_outside_the_section", 0x600 + 16 + 4, 0x80000000u | 0x7ffff0, 0, PE_BAD_RESOURCES},
    {"data_entry_outside_the_section", 0x600 + 16 + 4, 0x7ffff0, 0, PE_BAD_RESOURCES},
    {"entry_count_past_the_section", 0x600 + 12, 0xffffffffu, 0, PE_BAD_RESOURCES},
    {"signed", PE_AT + 24 + 96 + 8 * 4, 0x1000, 0, PE_SIGNED},
};

class DamagedProgram : public testing::TestWithParam<DamageRow> {};

TEST_P(DamagedProgram, LeftAlone)
{
    const DamageRow& row = GetParam();
    // In this program .text takes 0x200 raw bytes after the 0x400 of headers, so the root resource
    // directory begins at 0x600 and its first four bytes are zero.
    std::string bytes = makeprogram(RELOC_AFTER, true, true, false).bytes;
    ASSERT_EQ(bytes.compare(0x600, 4, std::string("\0\0\0\0", 4)), 0) << "the resource section moved";
    if (row.keep) bytes.resize(row.keep);
    // After a cut, writing 0x5A4D at offset 0 puts back the 'M', 'Z' and two zero bytes that were
    // already there, so the cut is the only change.
    w32(bytes, row.at, row.value);
    // Starting non-empty shows that a failed call clears the output.
    std::string after = "not cleared";
    EXPECT_EQ(replaceiconimages(bytes, makeimages(6), after), row.expected);
    EXPECT_TRUE(after.empty());
}

INSTANTIATE_TEST_SUITE_P(Pack, DamagedProgram, testing::ValuesIn(damageRows),
                         [](const testing::TestParamInfo<DamageRow>& info) { return std::string(info.param.name); });

} // namespace
