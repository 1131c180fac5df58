#include "codecs.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

// The rows, each defined beside its method's functions.
extern const codec STORED_CODEC;
extern const codec DEFLATE_CODEC;
extern const codec LZMA_CODEC;

extern const codecfilter X86_FILTER;

namespace {

const codec* const TABLE[] = {&STORED_CODEC, &DEFLATE_CODEC, &LZMA_CODEC};

const codecfilter NO_FILTER = {FILTER_NONE, "none", nullptr, nullptr};
const codecfilter* const FILTERS[] = {&NO_FILTER, &X86_FILTER};

} // namespace

const codecfilter* findfilter(uint8_t id)
{
    for (const codecfilter* row : FILTERS)
        if (row->id == id) return row;
    return nullptr;
}

const codec* findcodec(uint16_t method)
{
    for (const codec* row : TABLE)
        if (row->method == method) return row;
    return nullptr;
}

// minizip's reader asks this before it opens an entry's local header: it
// admits the methods of the table, and hands out the data of every method
// but its own two (stored, deflate) as they are stored.
extern "C" int codecadmits(unsigned long method) { return method <= 0xFFFF && findcodec(uint16_t(method)) != nullptr; }

outputfeed::outputfeed(const entryoutput& to) : output(to), crc(uint32_t(crc32(0, nullptr, 0))) {}

bool outputfeed::put(const unsigned char* bytes, size_t length)
{
    crc = uint32_t(crc32(crc, bytes, uInt(length)));
    while (length > 0) {
        if (!buffer || used == size) {
            if (buffer && !output.filled(output.context, used)) return false;
            buffer = output.buffer(output.context, &size);
            used = 0;
            if (!buffer || size == 0) return false;
        }
        size_t n = std::min(length, size - used);
        memcpy(buffer + used, bytes, n);
        used += n;
        bytes += n;
        length -= n;
    }
    return true;
}
