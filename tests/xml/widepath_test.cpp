// Opening files by UTF-16 path through the component's platform layer.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <ostream>
#include <string>

#include "support/scratchdir.h"
#include "xmlplatform.h"

namespace {

std::u16string tempDirectory() { return scratchDirectory16(); }

// Reads in 64-byte pieces until fread returns 0, so at end of file or on a read error it returns
// the text read so far.
std::string readAll(FILE* stream)
{
    std::string out;
    char buffer[64];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, stream)) > 0) out.append(buffer, got);
    return out;
}

struct pathrow {
    const char* label;
    const char16_t* fileName;
    const char* utf8FileName;
};

// Uses the same empty-literal joining as the family rows: one name gives both the UTF-16 path part
// and the UTF-8 one the native check opens.
#define PATHROW(label, name)                                                                                           \
    pathrow { label, u"" name, u8"" name }

// The last name holds U+1F600, which is a surrogate pair in UTF-16 and four bytes in UTF-8.
const pathrow pathrows[] = {
    PATHROW("ascii", "widepath_plain.xml"),
    PATHROW("chinese", "widepath_\u914D\u7F6E.xml"),
    PATHROW("latin_and_cyrillic", "widepath_caf\u00E9_\u0416.xml"),
    PATHROW("outside_basic_plane", "widepath_\U0001F600.xml"),
};

#undef PATHROW

// Opens the file by the platform's own means, to see the name it really got.
FILE* openDirectly(const pathrow& row)
{
#ifdef _WIN32
    const std::u16string path = tempDirectory() + row.fileName;
    // wchar_t is 16 bits on Windows, so the UTF-16 path can be passed as it is.
    return _wfopen(reinterpret_cast<const wchar_t*>(path.c_str()), L"rb");
#else
    return fopen((scratchDirectory() + row.utf8FileName).c_str(), "rb");
#endif
}

std::ostream& operator<<(std::ostream& os, const pathrow& row) { return os << row.label; }

class WidePathTest : public testing::TestWithParam<pathrow> {};

TEST_P(WidePathTest, WritesAndReadsBackWhileShared)
{
    const std::u16string path = tempDirectory() + GetParam().fileName;
    FILE* writer = openFileWide(path.c_str(), "wb");
    ASSERT_NE(writer, nullptr);
    // The CR LF pair must come back byte for byte, which shows that neither the writing nor the
    // reading side translates line ends.
    ASSERT_EQ(fwrite("<a>\r\n", 1, 5, writer), 5u);
    // The flush puts the bytes in the file before the second opener reads it.
    ASSERT_EQ(fflush(writer), 0);

    // Other openers may read the file while it is open for writing.
    FILE* reader = openFileWide(path.c_str(), "rb");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(readAll(reader), "<a>\r\n");
    EXPECT_EQ(fclose(reader), 0);
    EXPECT_EQ(fclose(writer), 0);

    // Opening through the platform's own call checks the name on disk, not just that openFileWide
    // agrees with itself.
    FILE* direct = openDirectly(GetParam());
    ASSERT_NE(direct, nullptr) << "the file does not carry the name given";
    EXPECT_EQ(readAll(direct), "<a>\r\n");
    EXPECT_EQ(fclose(direct), 0);

    // Reopening with "wb" must empty the file, as the read below confirms.
    FILE* truncating = openFileWide(path.c_str(), "wb");
    ASSERT_NE(truncating, nullptr);
    EXPECT_EQ(fclose(truncating), 0);
    reader = openFileWide(path.c_str(), "rb");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(readAll(reader), "");
    EXPECT_EQ(fclose(reader), 0);
}

TEST_P(WidePathTest, MissingFileSetsErrno)
{
    const std::u16string path = tempDirectory() + u"widepath_missing_dir/" + GetParam().fileName;
    // errno is cleared first, so ENOENT can only come from this call; the directory in the path
    // does not exist.
    errno = 0;
    EXPECT_EQ(openFileWide(path.c_str(), "rb"), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

INSTANTIATE_TEST_SUITE_P(Names, WidePathTest, testing::ValuesIn(pathrows),
                         [](const testing::TestParamInfo<pathrow>& info) { return std::string(info.param.label); });

} // namespace
