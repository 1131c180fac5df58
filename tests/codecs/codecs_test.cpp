// The table of compression methods as one table: every row's encoder
// against its decoder, streaming and (where the read-ahead's workers take
// the method) whole in place, over the same data and the same faults, which
// every row must name alike. Stored data are the data themselves; LZMA
// is encoded only where the packer is built (natively).
#include "codecs.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

extern "C" int codecadmits(unsigned long method);

namespace {

enum datakind { EMPTY, ONE_BYTE, TEXT, NOISE };

enum fault {
    NONE,
    FLIP_MIDDLE,      // a byte in the middle of the data changed
    CUT_END,          // the data stop 8 bytes early
    EXTRA_BYTE,       // a byte follows the data
    RECORD_ONE_SHORT, // the record says one byte less than the data make
    RECORD_ONE_LONG,  // the record says one byte more
    CRC_WRONG,        // the record's CRC-32 differs
    OUTPUT_REFUSES,   // the output stops taking data after its first buffer
};

// Any of the results that name damage, never ENTRY_OK.
const int32_t ANY_DAMAGE = -1;

struct CodecRow {
    const char* label;
    datakind kind;
    size_t size;
    fault change;
    int32_t expected;
};

std::ostream& operator<<(std::ostream& os, const CodecRow& row) { return os << row.label; }

const size_t KIB = 1024;
// Input read and output handed out in pieces smaller than the codecs' own
// buffers, and data larger than those.
const size_t INPUT_PIECE = 1000;
const size_t OUTPUT_PIECE = 4096;

const CodecRow ROWS[] = {
    {"empty", EMPTY, 0, NONE, ENTRY_OK},
    {"one_byte", ONE_BYTE, 1, NONE, ENTRY_OK},
    {"text_larger_than_every_buffer", TEXT, 300 * KIB, NONE, ENTRY_OK},
    {"incompressible", NOISE, 100 * KIB, NONE, ENTRY_OK},
    {"damaged_in_the_middle", TEXT, 300 * KIB, FLIP_MIDDLE, ANY_DAMAGE},
    {"damaged_incompressible", NOISE, 100 * KIB, FLIP_MIDDLE, ANY_DAMAGE},
    {"cut_short", TEXT, 300 * KIB, CUT_END, ANY_DAMAGE},
    {"cut_short_incompressible", NOISE, 100 * KIB, CUT_END, ANY_DAMAGE},
    {"bytes_after_the_data", TEXT, 10 * KIB, EXTRA_BYTE, ANY_DAMAGE},
    {"longer_than_recorded", TEXT, 10 * KIB, RECORD_ONE_SHORT, ENTRY_SIZE_MISMATCH},
    {"shorter_than_recorded", TEXT, 10 * KIB, RECORD_ONE_LONG, ANY_DAMAGE},
    {"crc_differs", TEXT, 10 * KIB, CRC_WRONG, ENTRY_CRC_MISMATCH},
    {"empty_crc_differs", EMPTY, 0, CRC_WRONG, ENTRY_CRC_MISMATCH},
    {"output_refuses", TEXT, 300 * KIB, OUTPUT_REFUSES, ENTRY_WRITE_FAILED},
};

const uint16_t METHODS[] = {0, 8, 14};

struct Case {
    uint16_t method;
    CodecRow row;
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << "method " << c.method << ' ' << c.row; }

std::vector<Case> cases()
{
    std::vector<Case> all;
    for (uint16_t method : METHODS)
        for (const CodecRow& row : ROWS) all.push_back({method, row});
    return all;
}

std::string makedata(datakind kind, size_t size)
{
    std::string out;
    uint32_t seed = 777;
    while (out.size() < size) {
        switch (kind) {
        case EMPTY: return out;
        case ONE_BYTE: out.push_back('x'); break;
        case TEXT: out += "line " + std::to_string(out.size() % 911) + ": over the lazy dog\n"; break;
        case NOISE:
            seed = seed * 1103515245u + 12345u;
            out.push_back(char(seed >> 16));
            break;
        }
    }
    out.resize(size);
    return out;
}

struct wholesource {
    const std::string& data;
    size_t at = 0;
    static bool read(void* self, unsigned char* bytes, size_t& length)
    {
        wholesource* s = static_cast<wholesource*>(self);
        length = std::min({length, INPUT_PIECE, s->data.size() - s->at});
        memcpy(bytes, s->data.data() + s->at, length);
        s->at += length;
        return true;
    }
};

bool append(void* out, const unsigned char* bytes, size_t length)
{
    static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(bytes), length);
    return true;
}

struct pieceinput {
    const std::string& bytes;
    size_t at = 0;
    static long read(void* self, unsigned char* buffer, size_t size)
    {
        pieceinput* in = static_cast<pieceinput*>(self);
        size_t n = std::min({size, INPUT_PIECE, in->bytes.size() - in->at});
        memcpy(buffer, in->bytes.data() + in->at, n);
        in->at += n;
        return long(n);
    }
};

struct collectoutput {
    bool refuse;
    std::string data;
    char buffer[OUTPUT_PIECE];
    static char* next(void* self, size_t* size)
    {
        *size = OUTPUT_PIECE;
        return static_cast<collectoutput*>(self)->buffer;
    }
    static bool filled(void* self, size_t length)
    {
        collectoutput* out = static_cast<collectoutput*>(self);
        out->data.append(out->buffer, length);
        return !out->refuse;
    }
};

class CodecTable : public testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        row = findcodec(GetParam().method);
        ASSERT_NE(row, nullptr);
        const CodecRow& r = GetParam().row;
        data = makedata(r.kind, r.size);
        entry.method = row->method;
        entry.size = data.size();
        entry.crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
        if (row->encode) {
            wholesource source{data};
            codecmade made;
            ASSERT_TRUE(
                row->encode(data.size(), codecsource{&source, wholesource::read}, codecsink{&bytes, append}, made));
            entry.flags = made.flags;
        } else if (row->method == 0) {
            bytes = data;
        } else {
            GTEST_SKIP() << row->name << " has no encoder in this build";
        }
        switch (r.change) {
        case NONE:
        case OUTPUT_REFUSES: break;
        case FLIP_MIDDLE: bytes[bytes.size() / 2] ^= 0x10; break;
        case CUT_END: bytes.resize(bytes.size() - 8); break;
        case EXTRA_BYTE: bytes.push_back('\0'); break;
        case RECORD_ONE_SHORT: entry.size -= 1; break;
        case RECORD_ONE_LONG: entry.size += 1; break;
        case CRC_WRONG: entry.crc ^= 1; break;
        }
        entry.compressed = bytes.size();
    }

    void expectresult(int32_t result)
    {
        int32_t expected = GetParam().row.expected;
        if (expected == ANY_DAMAGE) {
            EXPECT_TRUE(result == ENTRY_DATA_DAMAGED || result == ENTRY_CRC_MISMATCH || result == ENTRY_SIZE_MISMATCH)
                << result;
        } else {
            EXPECT_EQ(result, expected);
        }
    }

    const codec* row = nullptr;
    std::string data;
    std::string bytes;
    entryrecord entry;
};

TEST_P(CodecTable, StreamingGivesTheBytesOrNamesTheFault)
{
    pieceinput in{bytes};
    collectoutput out{GetParam().row.change == OUTPUT_REFUSES, {}, {}};
    size_t last = 0;
    int32_t result = row->decode(codecinput{&in, pieceinput::read}, entry,
                                 entryoutput{&out, collectoutput::next, collectoutput::filled}, &last);
    expectresult(result);
    if (result == ENTRY_OK) {
        out.data.append(out.buffer, last);
        EXPECT_TRUE(out.data == data) << "decoded " << out.data.size() << " bytes of " << data.size();
    }
}

// What a whole decode told of its progress: each time, the bytes it said
// were decoded already had the data's value (they are handed on then).
struct progressseen {
    const std::string& data;
    const unsigned char* block;
    size_t last = 0;
    size_t reports = 0;
    std::string fault;
    static void decoded(void* context, size_t decoded)
    {
        progressseen* seen = static_cast<progressseen*>(context);
        ++seen->reports;
        if (decoded <= seen->last || decoded > seen->data.size())
            seen->fault = "told " + std::to_string(decoded) + " after " + std::to_string(seen->last);
        else if (seen->fault.empty() && memcmp(seen->block, seen->data.data(), decoded) != 0)
            seen->fault = "the first " + std::to_string(decoded) + " bytes told were not the data's";
        seen->last = decoded;
    }
};

// The read-ahead's way, for the rows whose entries it decodes whole: the
// same results and bytes in a block of exactly the size the row asks for
// (the sanitizers see a byte written past it), told as the bytes come.
TEST_P(CodecTable, WholeInPlaceTheSame)
{
    if (!row->decodewhole) {
        EXPECT_EQ(row->wholeroom, nullptr) << "a room without a way to decode in it";
        GTEST_SKIP() << "decoded as it streams";
    }
    if (GetParam().row.change == OUTPUT_REFUSES) GTEST_SKIP() << "no output to refuse";
    size_t room = row->wholeroom(entry.size, entry.compressed);
    ASSERT_GE(room, std::max<size_t>(size_t(entry.size) + 1, bytes.size()));
    std::vector<unsigned char> block(room);
    memcpy(block.data() + room - bytes.size(), bytes.data(), bytes.size());
    progressseen seen{data, block.data(), 0, 0, {}};
    const codecprogress progress{&seen, progressseen::decoded};
    int32_t result = row->decodewhole(block.data(), room, bytes.size(), entry, &progress);
    expectresult(result);
    if (result == ENTRY_OK) {
        EXPECT_TRUE(std::string(reinterpret_cast<const char*>(block.data()), data.size()) == data);
        EXPECT_EQ(seen.fault, "");
        EXPECT_EQ(seen.last, data.size()) << "the end never told";
        // Told at least every 256 KiB, not only at the end.
        if (data.size() > 256 * KIB) {
            EXPECT_GE(seen.reports, 2u) << data.size() << " bytes";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, CodecTable, testing::ValuesIn(cases()), [](const auto& info) {
    return "method" + std::to_string(info.param.method) + "_" + info.param.row.label;
});

TEST(CodecTableRows, EachMethodOnceAndMinizipAdmitsExactlyThose)
{
    for (uint16_t method : METHODS) {
        const codec* row = findcodec(method);
        ASSERT_NE(row, nullptr) << method;
        EXPECT_EQ(row->method, method);
        EXPECT_NE(row->decode, nullptr) << row->name;
        EXPECT_EQ(codecadmits(method), 1) << row->name;
    }
    EXPECT_STREQ(findcodec(0)->name, "stored");
    EXPECT_STREQ(findcodec(8)->name, "deflate");
    EXPECT_STREQ(findcodec(14)->name, "lzma");
    // bzip2, a method beyond 16 bits that wraps to deflate's id, and ids no row has.
    for (unsigned long method : {12ul, 0x10008ul, 99ul, 0xFFFFul}) {
        EXPECT_EQ(codecadmits(method), 0) << method;
        if (method <= 0xFFFF) {
            EXPECT_EQ(findcodec(uint16_t(method)), nullptr) << method;
        }
    }
}

} // namespace
