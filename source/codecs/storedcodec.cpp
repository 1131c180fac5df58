// The codec of ZIP method 0: the data are the file's bytes.
#include "codecs.h"

#include <zlib.h>

namespace {

// Copies the entry's bytes unchanged from input into the buffers output hands out, one buffer at a
// time, keeping a running CRC-32 and byte count to check against entry at the end.
int32_t decodestored(const codecinput& input, const entryrecord& entry, const entryoutput& output, size_t* lastlength)
{
    *lastlength = 0;
    // zlib's starting CRC value, before any byte is counted.
    uLong crc = crc32(0, nullptr, 0);
    uint64_t total = 0;
    for (;;) {
        size_t size = 0;
        char* buffer = output.buffer(output.context, &size);
        if (!buffer || size == 0) return ENTRY_WRITE_FAILED;
        size_t length = 0;
        // Starts positive so that a buffer filled whole does not count as the end of the data.
        long got = 1;
        while (length < size) {
            got = input.read(input.context, reinterpret_cast<unsigned char*>(buffer) + length, size - length);
            if (got <= 0) break;
            crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer) + length, uInt(got));
            length += size_t(got);
            total += uint64_t(got);
        }
        // A read of zero or less ends the entry: this last buffer is not passed to filled, and its
        // length goes back through lastlength instead.
        if (got <= 0) {
            *lastlength = length;
            if (got < 0) return ENTRY_DATA_DAMAGED;
            // The size is checked before the CRC, so a short entry reports a size mismatch.
            if (total != entry.size) return ENTRY_SIZE_MISMATCH;
            return uint32_t(crc) == entry.crc ? ENTRY_OK : ENTRY_CRC_MISMATCH;
        }
        if (!output.filled(output.context, length)) return ENTRY_WRITE_FAILED;
    }
}

} // namespace

// Never written: every file the tools pack is compressed.
extern const codec STORED_CODEC = {0, "stored", 10, decodestored, nullptr, nullptr, nullptr, nullptr};
