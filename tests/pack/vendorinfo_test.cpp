// What a package says of itself: the vendor's version file read, written as
// a version block and read back; refusals naming the line and the key;
// blocks that are not well-formed; the manifest's execution level read and
// replaced; the splash picture's size from its header. Independent readers of the written block (pefile) are the
// package tests' (tests/vendorpackage.sh).
#include "manifestlevel.h"
#include "namecodec.h"
#include "vendorsplash.h"
#include "versioninfo.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// One case for parseversionfile and the block written from it: either strings and the numbers are
// set, or refused is, and the other fields are then null or zero.
struct VersionFileRow {
    const char* name;
    // The vendor's file exactly as read, byte order mark, CR LF endings, comments and blank lines
    // included.
    const char* text;
    // Accepted: the strings in order as key=value lines, the numbers, the
    // table's language and code page. Refused: why, exactly.
    const char* strings;
    // As versiontext writes it, four numbers with missing trailing parts as zero, so FileVersion=1
    // is expected as 1.0.0.0.
    const char* fileversion;
    const char* productversion;
    // Without a Language or CodePage line these are 1033 and 1200 (0x0409 and 0x04B0), the pair
    // the table name 040904b0 spells; Language=0x0804 shows hex is taken after 0x.
    unsigned language, codepage;
    const char* refused;
};

// Lets gtest print a failing row by its name rather than its bytes.
std::ostream& operator<<(std::ostream& os, const VersionFileRow& row) { return os << row.name; }

// complete shows comment and blank lines skipped, CR LF endings and spaces around the equals sign
// dropped, and the strings kept in the file's order with Language and CodePage left out of them.
// non_ascii_strings shows a leading UTF-8 byte order mark dropped and a line split only at its
// first equals sign, so a second one stays in ProductName's value. Each version string keeps its
// text as written while its numbers are padded to four.
const VersionFileRow versionFileRows[] = {
    {"minimal", "FileDescription=Example Setup\nFileVersion=1\nProductName=Example\nProductVersion=2.5\n",
     "FileDescription=Example Setup\nFileVersion=1\nProductName=Example\nProductVersion=2.5\n", "1.0.0.0", "2.5.0.0",
     1033, 1200, nullptr},
    {"complete",
     "# the vendor's file\r\n\r\nComments = built nightly\r\nCompanyName=Example Ltd\r\nFileDescription=Example "
     "Setup\r\nFileVersion=65535.0.7.12\r\nInternalName=setup\r\nLegalCopyright=(c) 2026 Example\r\n"
     "LegalTrademarks=Example is ours\r\nOriginalFilename=Setup.exe\r\nPrivateBuild=none\r\nProductName=Example\r\n"
     "ProductVersion=3.1.4\r\nSpecialBuild=none\r\nLanguage=0x0804\r\nCodePage=936\r\n",
     "Comments=built nightly\nCompanyName=Example Ltd\nFileDescription=Example Setup\nFileVersion=65535.0.7.12\n"
     "InternalName=setup\nLegalCopyright=(c) 2026 Example\nLegalTrademarks=Example is ours\n"
     "OriginalFilename=Setup.exe\nPrivateBuild=none\nProductName=Example\nProductVersion=3.1.4\nSpecialBuild=none\n",
     "65535.0.7.12", "3.1.4.0", 0x0804, 936, nullptr},
    {"non_ascii_strings",
     "\xEF\xBB\xBF"
     "CompanyName=\xE7\xA4\xBA\xE4\xBE\x8B\xE5\x85\xAC\xE5\x8F\xB8\nFileDescription=Ex\xC3\xA4mple Setup "
     "\xF0\x9F\x93\xA6\nFileVersion=1.0\nProductName=\xC3\x89xample=\xE2\x9C\x93\nProductVersion=1.0\n",
     "CompanyName=\xE7\xA4\xBA\xE4\xBE\x8B\xE5\x85\xAC\xE5\x8F\xB8\nFileDescription=Ex\xC3\xA4mple Setup "
     "\xF0\x9F\x93\xA6\nFileVersion=1.0\nProductName=\xC3\x89xample=\xE2\x9C\x93\nProductVersion=1.0\n",
     "1.0.0.0", "1.0.0.0", 1033, 1200, nullptr},
    {"missing_required_key", "FileDescription=Example Setup\nFileVersion=1.0\nProductName=Example\n", nullptr, nullptr,
     nullptr, 0, 0,
     "no ProductVersion line: FileDescription, FileVersion, ProductName and ProductVersion are required"},
    {"version_of_five_numbers", "FileDescription=x\nFileVersion=1.2.3.4.5\n", nullptr, nullptr, nullptr, 0, 0,
     "line 2: FileVersion: not a version of one to four dot-separated numbers from 0 to 65535"},
    {"version_number_too_large", "ProductVersion=1.65536\n", nullptr, nullptr, nullptr, 0, 0,
     "line 1: ProductVersion: not a version of one to four dot-separated numbers from 0 to 65535"},
    {"version_with_an_empty_part", "\n\nFileVersion=1..2\n", nullptr, nullptr, nullptr, 0, 0,
     "line 3: FileVersion: not a version of one to four dot-separated numbers from 0 to 65535"},
    {"version_with_words", "FileVersion=1.0 beta\n", nullptr, nullptr, nullptr, 0, 0,
     "line 1: FileVersion: not a version of one to four dot-separated numbers from 0 to 65535"},
    {"unknown_key", "FileDescription=x\nVendor=Example\n", nullptr, nullptr, nullptr, 0, 0,
     "line 2: Vendor: not a version string name (Comments, CompanyName, FileDescription, FileVersion, "
     "InternalName, LegalCopyright, LegalTrademarks, OriginalFilename, PrivateBuild, ProductName, ProductVersion, "
     "SpecialBuild, Language, CodePage)"},
    {"key_in_another_case", "companyname=Example\n", nullptr, nullptr, nullptr, 0, 0,
     "line 1: companyname: not a version string name (Comments, CompanyName, FileDescription, FileVersion, "
     "InternalName, LegalCopyright, LegalTrademarks, OriginalFilename, PrivateBuild, ProductName, ProductVersion, "
     "SpecialBuild, Language, CodePage)"},
    {"key_given_twice", "ProductName=a\nProductName=b\n", nullptr, nullptr, nullptr, 0, 0,
     "line 2: ProductName: given twice"},
    {"no_equals_sign", "ProductName Example\n", nullptr, nullptr, nullptr, 0, 0, "line 1: not a Name=Value line"},
    {"empty_value", "ProductName=  \n", nullptr, nullptr, nullptr, 0, 0, "line 1: ProductName: no value"},
    {"not_utf8", "ProductName=Ex\xE4mple\n", nullptr, nullptr, nullptr, 0, 0, "line 1: not UTF-8 text"},
    {"language_out_of_range", "Language=0x10000\n", nullptr, nullptr, nullptr, 0, 0,
     "line 1: Language: not a number from 0 to 65535 (decimal, or hex after 0x)"},
};

// Flattens the string table back into key=value lines in table order, so the parsed info and the
// read-back info compare against one expected text.
std::string stringsof(const versioninfo& info)
{
    std::string out;
    for (const versionstring& s : info.strings) out += s.key + "=" + s.value + "\n";
    return out;
}

class VersionFile : public testing::TestWithParam<VersionFileRow> {};

TEST_P(VersionFile, ReadWrittenAndReadBack)
{
    const VersionFileRow& row = GetParam();
    versioninfo info;
    std::string why;
    // why is compared only on refusal; on success it is printed only if the assertion below fails.
    bool accepted = parseversionfile(row.text, info, why);
    if (row.refused) {
        EXPECT_FALSE(accepted);
        EXPECT_EQ(why, row.refused);
        return;
    }
    // Stops the test here, since everything after reads info.
    ASSERT_TRUE(accepted) << why;
    EXPECT_EQ(stringsof(info), row.strings);
    EXPECT_EQ(versiontext(info.fileversion), row.fileversion);
    EXPECT_EQ(versiontext(info.productversion), row.productversion);
    EXPECT_EQ(info.language, row.language);
    EXPECT_EQ(info.codepage, row.codepage);

    // The binary block written from info; the rest reads it back with readversionresource and
    // expects every field to survive the round trip.
    std::string block = versionresource(info);
    // The block is padded to a multiple of four bytes, and its first two bytes hold its length low
    // byte first: for 0x0164 bytes, block[0] is 0x64 and block[1] is 0x01.
    EXPECT_EQ(block.size() % 4, 0u);
    EXPECT_EQ(size_t((unsigned char)block[0] | (unsigned char)block[1] << 8), block.size());
    versioninfo back;
    ASSERT_TRUE(readversionresource(block, back, why)) << why;
    EXPECT_EQ(stringsof(back), row.strings);
    EXPECT_EQ(versiontext(back.fileversion), row.fileversion);
    EXPECT_EQ(versiontext(back.productversion), row.productversion);
    EXPECT_EQ(back.language, row.language);
    EXPECT_EQ(back.codepage, row.codepage);
}

// The row's name becomes the test's name, so names must stay unique and made of letters, digits
// and underscores as gtest requires.
INSTANTIATE_TEST_SUITE_P(Vendor, VersionFile, testing::ValuesIn(versionFileRows),
                         [](const testing::TestParamInfo<VersionFileRow>& info) {
                             return std::string(info.param.name);
                         });

// The fixed part's first bytes of the minimal block, and where its table
// name and the translation lie, for the damaged rows.
std::string minimalblock()
{
    versioninfo info;
    std::string why;
    // The parse result is not checked here; NotWellFormed instead asserts that the undamaged block
    // reads back. FileVersion=1.2 gives the text 1.2 that one damaged row alters.
    parseversionfile("FileDescription=x\nFileVersion=1.2\nProductName=y\nProductVersion=3\n", info, why);
    return versionresource(info);
}

struct DamagedBlockRow {
    const char* name;
    // Takes the block by value and returns the damaged copy, so each row starts from a fresh
    // minimal block.
    std::string (*damage)(std::string);
    const char* why;
};

std::ostream& operator<<(std::ostream& os, const DamagedBlockRow& row) { return os << row.name; }

// Writes v as a 16-bit word, low byte at at and high byte at at + 1; the caller keeps both inside
// b.
void put16(std::string& b, size_t at, unsigned v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}

// Where the UTF-16 text of needle (ASCII) starts in the block.
size_t findtext(const std::string& block, const std::string& needle)
{
    std::string wide;
    // An ASCII character followed by a zero byte is its UTF-16LE code unit; find gives only the
    // first occurrence.
    for (char c : needle) wide += std::string{c, '\0'};
    return block.find(wide);
}

const DamagedBlockRow damagedBlockRows[] = {
    {"length_past_the_end",
     [](std::string b) {
         // The root's length word now claims four bytes more than the string holds.
         put16(b, 0, unsigned(b.size() + 4));
         return b;
     },
     "a block's length lies past its parent"},
    {"no_fixed_signature",
     [](std::string b) {
         // After the 6-byte header, the key's 15 UTF-16 characters and terminator take 32 bytes,
         // ending at 38; two bytes of padding reach 40, a multiple of four, where the fixed part's
         // signature begins, and zeroing its first byte spoils it.
         b[findtext(b, "VS_VERSION_INFO") + 32 + 2] = 0;
         return b;
     },
     "no fixed part with its signature"},
    {"another_name",
     [](std::string b) {
         // Only the first character changes, V to W, so every length stays right and the name
         // check alone refuses it.
         b[findtext(b, "VS_VERSION_INFO")] = 'W';
         return b;
     },
     "the block is not named VS_VERSION_INFO"},
    {"table_name_not_hex",
     [](std::string b) {
         // The table name's first digit becomes g, outside hexadecimal, with its length kept.
         b[findtext(b, "040904b0")] = 'g';
         return b;
     },
     "a string table named 'g40904b0', not eight hex digits"},
    {"translation_of_another_table",
     [](std::string b) {
         // The block ends with the translation's language and code page words; this is the
         // language's low byte, so 0x0409 becomes 0x0407 and no longer matches the table 040904b0.
         b[b.size() - 4] = 0x07;
         return b;
     },
     "the translation names another string table than the one present"},
    {"file_version_string_against_the_fixed_part",
     [](std::string b) {
         // The row relies on the first UTF-16 1.2 in the block being the FileVersion string's
         // value; it becomes 4.2 while the fixed part still says 1.2.
         b[findtext(b, "1.2")] = '4';
         return b;
     },
     "a version string whose numbers differ from the fixed part"},
    {"string_value_not_terminated",
     [](std::string b) {
         size_t value = findtext(b, "ProductVersion") + 30; // the key, its zero, padding: "3"
         // The key's 14 characters and terminator are 30 bytes; with the 6-byte header that is 36,
         // already aligned, so the value 3 is at +30 and its terminator at +32, which x
         // overwrites.
         put16(b, value + 2, 'x');
         return b;
     },
     "ProductVersion: its value is not terminated UTF-16"},
    {"lone_surrogate_in_a_value",
     [](std::string b) {
         // The key's 15 characters and terminator are 32 bytes; 6 + 32 = 38, padded to 40, so +34
         // is the value x, replaced by a low surrogate with no high one before it.
         put16(b, findtext(b, "FileDescription") + 34, 0xDC00); // the key, its zero, padding: "x"
         return b;
     },
     "FileDescription: its value is not terminated UTF-16"},
};

class DamagedBlock : public testing::TestWithParam<DamagedBlockRow> {};

// info and why are reused: the damaged read must fail and overwrite why with the row's message.
TEST_P(DamagedBlock, NotWellFormed)
{
    const DamagedBlockRow& row = GetParam();
    std::string block = minimalblock();
    versioninfo info;
    std::string why;
    // The undamaged block is checked first, so a failure below comes from the damage and not from
    // minimalblock.
    ASSERT_TRUE(readversionresource(block, info, why)) << "the undamaged block: " << why;
    EXPECT_FALSE(readversionresource(row.damage(block), info, why));
    EXPECT_EQ(why, row.why);
}

INSTANTIATE_TEST_SUITE_P(Vendor, DamagedBlock, testing::ValuesIn(damagedBlockRows),
                         [](const testing::TestParamInfo<DamagedBlockRow>& info) {
                             return std::string(info.param.name);
                         });

// Eight optional strings of 4096 characters are 8192 bytes each in UTF-16, 65536 bytes for the
// values alone, above the 65535 a 16-bit length word can hold, so parsing itself refuses them.
TEST(VersionFile, StringsTooLongForOneBlockAreRefused)
{
    std::string text = "FileDescription=x\nFileVersion=1\nProductName=y\nProductVersion=1\n";
    for (const char* key : {"Comments", "CompanyName", "InternalName", "LegalCopyright", "LegalTrademarks",
                            "OriginalFilename", "PrivateBuild", "SpecialBuild"})
        text += std::string(key) + "=" + std::string(4096, 'w') + "\n";
    versioninfo info;
    std::string why;
    EXPECT_FALSE(parseversionfile(text, info, why));
    EXPECT_EQ(why, "the strings together are longer than a version resource can hold (64 KiB)");
}

// A manifest, the level readexecutionlevel should find in it, and the text setexecutionlevel
// should leave after writing asInvoker.
struct LevelRow {
    const char* name;
    const char* manifest;
    const char* level;    // read; nullptr: none
    const char* replaced; // with asInvoker; nullptr: unchanged
};

std::ostream& operator<<(std::ostream& os, const LevelRow& row) { return os << row.name; }

// prefixed_and_single_quoted shows a namespace prefix, single quotes, another attribute first and
// a line break before level all accepted; a_longer_name_first shows an element whose name only
// begins with requestedExecutionLevel skipped, and asInvoker written over asInvoker still
// reporting success with the text unchanged. An unquoted value, or no attribute or element, is
// refused both ways.
const LevelRow levelRows[] = {
    {"the_programs_own", "<r><requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/></r>",
     "requireAdministrator", "<r><requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/></r>"},
    {"prefixed_and_single_quoted", "<asmv3:requestedExecutionLevel uiAccess='false'\n  level='highestAvailable' />",
     "highestAvailable", "<asmv3:requestedExecutionLevel uiAccess='false'\n  level='asInvoker' />"},
    {"a_longer_name_first",
     "<requestedExecutionLevelX level=\"a\"/><requestedExecutionLevel level=\"asInvoker\"></requestedExecutionLevel>",
     "asInvoker",
     "<requestedExecutionLevelX level=\"a\"/><requestedExecutionLevel level=\"asInvoker\"></requestedExecutionLevel>"},
    {"no_level_attribute", "<requestedExecutionLevel uiAccess=\"false\"/>", nullptr, nullptr},
    {"unquoted_value", "<requestedExecutionLevel level=asInvoker/>", nullptr, nullptr},
    {"no_element", "<assembly/>", nullptr, nullptr},
};

class ExecutionLevel : public testing::TestWithParam<LevelRow> {};

TEST_P(ExecutionLevel, ReadAndReplaced)
{
    const LevelRow& row = GetParam();
    std::string value;
    // The return value alone tells whether a level was found; value is compared only then.
    EXPECT_EQ(readexecutionlevel(row.manifest, value), row.level != nullptr);
    if (row.level) {
        EXPECT_EQ(value, row.level);
    }
    std::string manifest = row.manifest;
    // On refusal the manifest must come back unchanged, byte for byte.
    EXPECT_EQ(setexecutionlevel(manifest, "asInvoker"), row.replaced != nullptr);
    EXPECT_EQ(manifest, row.replaced ? row.replaced : row.manifest);
}

INSTANTIATE_TEST_SUITE_P(Vendor, ExecutionLevel, testing::ValuesIn(levelRows),
                         [](const testing::TestParamInfo<LevelRow>& info) { return std::string(info.param.name); });

// Each short name maps to its manifest value and back; the last two checks show neither function
// takes the other's form, each answering an empty string instead.
TEST(ExecutionLevel, NamesAndManifestValues)
{
    const char* const pairs[][2] = {
        {"administrator", "requireAdministrator"}, {"invoker", "asInvoker"}, {"highest", "highestAvailable"}};
    for (const auto& pair : pairs) {
        EXPECT_EQ(manifestlevel(pair[0]), pair[1]);
        EXPECT_EQ(levelname(pair[1]), pair[0]);
    }
    EXPECT_EQ(manifestlevel("requireAdministrator"), "");
    EXPECT_EQ(levelname("administrator"), "");
}

// A PNG's signature and image header: 580 x 54, then what the rows change.
std::string pngheader(uint32_t width, uint32_t height)
{
    // The length argument keeps the embedded zeros: the 8-byte PNG signature, the IHDR chunk's
    // length 13 as four big-endian bytes, and its type, 16 bytes in all.
    std::string b("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) b.push_back(char(v >> shift));
    // The other five IHDR fields complete its 13 data bytes; no CRC follows, and these 29 bytes
    // are enough for pngsize.
    return b + std::string("\x08\x06\0\0\0", 5);
}

TEST(SplashPicture, SizeFromThePngHeader)
{
    // large checks all four bytes of each number in their order; cut_in_the_header stops at 23
    // bytes, one short of the height's last byte; another_first_chunk has a good signature but a
    // first chunk other than IHDR.
    struct {
        const char* name;
        std::string bytes;
        bool png;
        uint32_t width, height;
    } rows[] = {
        {"the_panel", pngheader(580, 54), true, 580, 54},
        {"large", pngheader(0x12345678, 70000), true, 0x12345678, 70000},
        {"cut_in_the_header", pngheader(580, 54).substr(0, 23), false, 0, 0},
        {"another_first_chunk", "\x89PNG\r\n\x1a\n" + std::string("\0\0\0\x0dIHDX", 8) + std::string(13, '\0'), false,
         0, 0},
        {"a_gif", "GIF89a" + std::string(40, '\0'), false, 0, 0},
    };
    for (const auto& row : rows) {
        uint32_t width = 0, height = 0;
        // width and height are compared only when pngsize accepts the bytes.
        EXPECT_EQ(pngsize(reinterpret_cast<const unsigned char*>(row.bytes.data()), row.bytes.size(), width, height),
                  row.png)
            << row.name;
        if (row.png) {
            EXPECT_EQ(width, row.width) << row.name;
            EXPECT_EQ(height, row.height) << row.name;
        }
    }
}

TEST(SplashText, Utf16BothWays)
{
    std::string out;
    // A one-byte character and a four-byte sequence; the latter becomes a surrogate pair, each
    // unit low byte first, six bytes in all.
    EXPECT_TRUE(utf8toutf16le("A\xF0\x9F\x98\x80", out));
    EXPECT_EQ(out, std::string("A\0\x3d\xd8\x00\xde", 6));
    EXPECT_FALSE(utf8toutf16le("\xC0\x80", out)) << "an overlong form is no UTF-8";
    // The same six bytes turn back into the original UTF-8.
    EXPECT_TRUE(utf16letoutf8(std::string("A\0\x3d\xd8\x00\xde", 6), out));
    EXPECT_EQ(out, "A\xF0\x9F\x98\x80");
    EXPECT_FALSE(utf16letoutf8(std::string("A\0B", 3), out)) << "odd size";
    EXPECT_FALSE(utf16letoutf8(std::string("\x3d\xd8", 2), out)) << "high surrogate at the end";
    EXPECT_FALSE(utf16letoutf8(std::string("\x00\xde"
                                           "A\0",
                                           4),
                               out))
        << "low surrogate alone";
}

} // namespace
