// The codec of ZIP method 8: one raw deflate stream, made and inflated by
// zlib.
#include "codecs.h"

#include "owners.h"
#include "packagerules.h"

#include <zlib.h>

#include <climits>

namespace {

const size_t INPUT_SIZE = 65536;

// An inflate stream, ended when it goes.
struct inflater {
    z_stream stream = {};
    bool ready;
    inflater() { ready = inflateInit2(&stream, -MAX_WBITS) == Z_OK; }
    ~inflater()
    {
        if (ready) inflateEnd(&stream);
    }
    inflater(const inflater&) = delete;
    inflater& operator=(const inflater&) = delete;
};

int32_t decodedeflate(const codecinput& input, const entryrecord& entry, const entryoutput& output, size_t* lastlength)
{
    *lastlength = 0;
    crtbuffer<unsigned char> inputbytes(static_cast<unsigned char*>(malloc(INPUT_SIZE)));
    inflater z;
    if (!inputbytes || !z.ready) return ENTRY_DATA_DAMAGED;
    z_stream& s = z.stream;
    uLong crc = crc32(0, nullptr, 0);
    uint64_t produced = 0;
    bool ended = false; // the input has no more
    for (;;) {
        size_t size = 0;
        char* buffer = output.buffer(output.context, &size);
        if (!buffer || size == 0) return ENTRY_WRITE_FAILED;
        if (size > UINT_MAX) size = UINT_MAX;
        s.next_out = reinterpret_cast<Bytef*>(buffer);
        s.avail_out = uInt(size);
        int result = Z_OK;
        int32_t cause = ENTRY_OK;
        while (s.avail_out > 0) {
            if (s.avail_in == 0 && !ended) {
                long got = input.read(input.context, inputbytes.get(), INPUT_SIZE);
                if (got < 0) {
                    cause = ENTRY_DATA_DAMAGED;
                    break;
                }
                ended = got == 0;
                s.next_in = inputbytes.get();
                s.avail_in = uInt(got);
            }
            result = inflate(&s, Z_NO_FLUSH);
            if (result == Z_STREAM_END) break;
            // Nothing moves once the data are used up: they end before the
            // stream does.
            if ((result != Z_OK && result != Z_BUF_ERROR) || (result == Z_BUF_ERROR && ended && s.avail_in == 0)) {
                cause = ENTRY_DATA_DAMAGED;
                break;
            }
        }
        size_t length = size - s.avail_out;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer), uInt(length));
        produced += length;
        if (cause != ENTRY_OK || produced > entry.size || result == Z_STREAM_END) {
            *lastlength = length;
            if (cause != ENTRY_OK) return cause;
            if (produced != entry.size) return ENTRY_SIZE_MISMATCH;
            // Bytes after the stream's end are not the file's.
            unsigned char extra;
            if (s.avail_in > 0 || (!ended && input.read(input.context, &extra, 1) != 0)) return ENTRY_DATA_DAMAGED;
            return uint32_t(crc) == entry.crc ? ENTRY_OK : ENTRY_CRC_MISMATCH;
        }
        if (!output.filled(output.context, length)) return ENTRY_WRITE_FAILED;
    }
}

// The package's settings, which are minizip's own when it deflates an
// entry itself: the builder's archives and the packer's are the same.
bool encodedeflate(uint64_t, const codecsource& input, const codecsink& output, codecmade& made)
{
    z_stream stream = {};
    if (deflateInit2(&stream, ENTRY_LEVEL, Z_DEFLATED, -ENTRY_WINDOW_BITS, ENTRY_MEMORY_LEVEL, ENTRY_STRATEGY) != Z_OK)
        return false;
    crtbuffer<unsigned char> in(static_cast<unsigned char*>(malloc(INPUT_SIZE)));
    crtbuffer<unsigned char> out(static_cast<unsigned char*>(malloc(INPUT_SIZE)));
    bool done = in && out;
    int flush = Z_NO_FLUSH;
    while (done && flush != Z_FINISH) {
        size_t got = INPUT_SIZE;
        if (!input.read(input.context, in.get(), got)) {
            done = false;
            break;
        }
        // zlib's output does not depend on how its input is divided: only
        // the end is told.
        flush = got == 0 ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = in.get();
        stream.avail_in = uInt(got);
        int result;
        do {
            stream.next_out = out.get();
            stream.avail_out = uInt(INPUT_SIZE);
            result = deflate(&stream, flush);
            size_t made = INPUT_SIZE - stream.avail_out;
            if (result == Z_STREAM_ERROR || (made > 0 && !output.take(output.context, out.get(), made))) done = false;
        } while (done && stream.avail_out == 0);
        if (done && flush == Z_FINISH && result != Z_STREAM_END) done = false;
    }
    made.text = stream.data_type == Z_TEXT;
    // Bit 1 with bit 2 clear: maximum compression, as the level says.
    made.flags = ENTRY_LEVEL >= 8 ? 0x0002 : 0;
    deflateEnd(&stream);
    return done;
}

} // namespace

extern const codec DEFLATE_CODEC = {8, "deflate", 20, decodedeflate, nullptr, nullptr, encodedeflate, nullptr};
