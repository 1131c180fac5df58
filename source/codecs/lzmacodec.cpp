#include "lzmacodec.h"

#ifdef CODEC_LZMA_ENCODER
#include "lzmaencoder.h"
#endif

#include "owners.h"

#include <LzmaDec.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

const size_t INPUT_SIZE = 65536;
// Decoding in place, each step writes no further than the compressed bytes
// read so far. When fewer than this many bytes lie between the two, what is
// left of the compressed bytes is copied aside, so that the steps never
// become short and many.
const size_t INPLACE_LEAST_AHEAD = 4096;
// The margin of an in-place block beyond the entry (or its compressed
// bytes): the room above, and what LZMA makes a stretch at the stream's end
// longer than it was. It does so only to data it cannot shrink, by about a
// 75th (random bytes), so a 64th of the compressed bytes covers the longest
// such stretch; a stream that grows more takes the copy aside.
const size_t INPLACE_MARGIN = 2 * INPLACE_LEAST_AHEAD;
const size_t INPLACE_MARGIN_PART = 64;
// Decoding in place and telling its progress, steps of at most this many
// bytes: whoever waits for the bytes gets them soon after they are made.
const size_t PROGRESS_STEP = 256 * 1024;

void* lzmaalloc(ISzAllocPtr, size_t size) { return malloc(size); }
void lzmafree(ISzAllocPtr, void* address) { free(address); }
const ISzAlloc ALLOCATOR = {lzmaalloc, lzmafree};

// The decoder's probabilities, released when it goes; the dictionary is
// the caller's.
struct decoder {
    CLzmaDec state;
    decoder() { LzmaDec_Construct(&state); }
    ~decoder() { LzmaDec_FreeProbs(&state, &ALLOCATOR); }
    decoder(const decoder&) = delete;
    decoder& operator=(const decoder&) = delete;
};

// Reads until buffer holds size bytes or the input ends: the count, or -1.
long readfull(const codecinput& input, unsigned char* buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        long got = input.read(input.context, buffer + done, size - done);
        if (got < 0) return -1;
        if (got == 0) break;
        done += size_t(got);
    }
    return long(done);
}

// An entry's compressed data held whole in memory: the last length bytes
// of the block, whose start receives the decoded ones.
struct wholeentry {
    unsigned char* block;
    size_t blocksize;
    size_t length;
    const codecprogress* progress; // or null
};

// decodelzmaentry, or with whole, decodelzmainplace: the data are then read
// where they are, and the dictionary is the block, never used as a ring: the
// output; output is not used.
int32_t decode(const codecinput& input, uint64_t size, uint32_t crc, uint16_t flags, const entryoutput& output,
               size_t* lastlength, size_t* dictionary, const wholeentry* whole)
{
    *lastlength = 0;
    if (dictionary) *dictionary = 0;
    unsigned char header[LZMA_HEADER_SIZE + LZMA_PROPERTIES_SIZE];
    const unsigned char* data = whole ? whole->block + (whole->blocksize - whole->length) : nullptr;
    if (whole) {
        if (whole->length < sizeof header) return ENTRY_DATA_DAMAGED;
        memcpy(header, data, sizeof header);
    } else if (readfull(input, header, sizeof header) != long(sizeof header)) {
        return ENTRY_DATA_DAMAGED;
    }
    // The first two bytes name the encoder's version, which decoding does not need.
    if (header[2] != LZMA_PROPERTIES_SIZE || header[3] != 0) return ENTRY_DATA_DAMAGED;
    const unsigned char* properties = header + LZMA_HEADER_SIZE;
    CLzmaProps parsed;
    if (LzmaProps_Decode(&parsed, properties, unsigned(LZMA_PROPERTIES_SIZE)) != SZ_OK) return ENTRY_DATA_DAMAGED;

    bool marker = (flags & ENTRY_LZMA_END_MARKER) != 0;
    // With a marker the decoder may make one byte more than recorded: a
    // stream that goes on past the recorded size shows so.
    uint64_t limit = marker && size < UINT64_MAX ? size + 1 : size;
    // A stream never reaches back further than it has made, so a dictionary
    // of the entry's size serves whatever the properties name; it is used as
    // a ring only when the properties' own is smaller.
    uint64_t ring = std::max<uint64_t>(whole ? limit : std::min<uint64_t>(parsed.dicSize, limit), 1);
    if (ring > SIZE_MAX || (whole && ring > whole->blocksize)) return ENTRY_DATA_DAMAGED;
    crtbuffer<unsigned char> dictionarybytes(whole ? nullptr : static_cast<unsigned char*>(malloc(size_t(ring))));
    crtbuffer<unsigned char> inputbytes(whole ? nullptr : static_cast<unsigned char*>(malloc(INPUT_SIZE)));
    decoder d;
    if ((!whole && (!dictionarybytes || !inputbytes)) ||
        LzmaDec_AllocateProbs(&d.state, properties, unsigned(LZMA_PROPERTIES_SIZE), &ALLOCATOR) != SZ_OK)
        return ENTRY_DATA_DAMAGED;
    d.state.dic = whole ? whole->block : dictionarybytes.get();
    d.state.dicBufSize = size_t(ring);
    LzmaDec_Init(&d.state);
    if (dictionary) *dictionary = size_t(ring);

    outputfeed feed(output);
    // Held whole, the data are all there from the start.
    const unsigned char* next = whole ? data + sizeof header : inputbytes.get();
    size_t available = whole ? whole->length - sizeof header : 0;
    bool ended = whole != nullptr;
    // In place, the data still to be read once the decoder comes too close
    // to them.
    crtbuffer<unsigned char> aside(nullptr);
    uint64_t produced = 0;
    for (;;) {
        if (available == 0 && !ended) {
            long got = input.read(input.context, inputbytes.get(), INPUT_SIZE);
            if (got < 0) return ENTRY_DATA_DAMAGED;
            ended = got == 0;
            next = inputbytes.get();
            available = size_t(got);
        }
        if (d.state.dicPos == d.state.dicBufSize) d.state.dicPos = 0;
        size_t from = d.state.dicPos;
        uint64_t room = limit - produced;
        size_t step = size_t(std::min<uint64_t>(room, d.state.dicBufSize - from));
        // In place, no step writes over data not read yet: the decoder reads
        // them only forward, and keeps what it holds of them itself.
        if (whole && !aside && available > 0) {
            size_t ahead = size_t(next - d.state.dic) - from;
            if (ahead < INPLACE_LEAST_AHEAD) {
                aside.reset(static_cast<unsigned char*>(malloc(available)));
                if (!aside) return ENTRY_DATA_DAMAGED;
                memcpy(aside.get(), next, available);
                next = aside.get();
            } else if (step > ahead) {
                step = ahead;
            }
        }
        if (whole && whole->progress && step > PROGRESS_STEP) step = PROGRESS_STEP;
        // Without a marker the stream must end exactly at the recorded size.
        ELzmaFinishMode finish = !marker && step == room ? LZMA_FINISH_END : LZMA_FINISH_ANY;
        SizeT used = available;
        ELzmaStatus status;
        SRes result = LzmaDec_DecodeToDic(&d.state, from + step, next, &used, finish, &status);
        next += used;
        available -= used;
        size_t made = d.state.dicPos - from;
        produced += made;
        // Nothing past the recorded size is handed on.
        size_t kept = produced > size ? made - size_t(produced - size) : made;
        if (whole) {
            feed.crc = uint32_t(crc32(feed.crc, d.state.dic + from, uInt(kept)));
            if (kept > 0 && whole->progress)
                whole->progress->decoded(whole->progress->context, size_t(produced < size ? produced : size));
        } else if (kept > 0 && !feed.put(d.state.dic + from, kept))
            return ENTRY_WRITE_FAILED;
        *lastlength = feed.used;
        // Without a marker, a stream that goes on past the recorded size is
        // a data error to the decoder, told to finish there.
        if (!marker && produced == size && status == LZMA_STATUS_NOT_FINISHED) return ENTRY_SIZE_MISMATCH;
        if (result != SZ_OK) return ENTRY_DATA_DAMAGED;
        if (produced > size) return ENTRY_SIZE_MISMATCH;
        if (status == LZMA_STATUS_FINISHED_WITH_MARK) break;
        if (!marker && produced == size && status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK) break;
        // Nothing moves: the data end before the stream does (or the
        // decoder takes no more of them).
        if (used == 0 && made == 0 && (available > 0 || ended)) return ENTRY_DATA_DAMAGED;
    }
    // A marker before the recorded size, or bytes after the stream's end.
    if (produced != size) return ENTRY_SIZE_MISMATCH;
    if (available > 0) return ENTRY_DATA_DAMAGED;
    unsigned char extra;
    if (!ended && input.read(input.context, &extra, 1) != 0) return ENTRY_DATA_DAMAGED;
    if (feed.crc != crc) return ENTRY_CRC_MISMATCH;
    return ENTRY_OK;
}

} // namespace

int32_t decodelzmaentry(const codecinput& input, uint64_t size, uint32_t crc, uint16_t flags, const entryoutput& output,
                        size_t* lastlength, size_t* dictionary)
{
    return decode(input, size, crc, flags, output, lastlength, dictionary, nullptr);
}

size_t lzmainplaceblock(size_t size, size_t compressed)
{
    size_t held = std::max(size + 1, compressed);
    size_t margin = INPLACE_MARGIN + compressed / INPLACE_MARGIN_PART;
    return size == SIZE_MAX || held > SIZE_MAX - margin ? 0 : held + margin;
}

int32_t decodelzmainplace(unsigned char* block, size_t blocksize, size_t length, uint64_t size, uint32_t crc,
                          uint16_t flags, const codecprogress* progress)
{
    if (size >= SIZE_MAX || length > blocksize) return ENTRY_DATA_DAMAGED;
    const wholeentry whole{block, blocksize, length, progress};
    size_t last = 0;
    return decode(codecinput{nullptr, nullptr}, size, crc, flags, entryoutput{nullptr, nullptr, nullptr}, &last,
                  nullptr, &whole);
}

namespace {

int32_t decoderow(const codecinput& input, const entryrecord& entry, const entryoutput& output, size_t* lastlength)
{
    return decodelzmaentry(input, entry.size, entry.crc, entry.flags, output, lastlength);
}

size_t wholeroomrow(uint64_t size, uint64_t compressed)
{
    return size >= SIZE_MAX || compressed >= SIZE_MAX ? 0 : lzmainplaceblock(size_t(size), size_t(compressed));
}

int32_t decodewholerow(unsigned char* block, size_t blocksize, size_t length, const entryrecord& entry,
                       const codecprogress* progress)
{
    return decodelzmainplace(block, blocksize, length, entry.size, entry.crc, entry.flags, progress);
}

#ifdef CODEC_LZMA_ENCODER
bool encoderow(uint64_t size, const codecsource& input, const codecsink& output, codecmade& made)
{
    made.flags = ENTRY_LZMA_END_MARKER;
    made.text = false;
    return lzmaencodeentry(size, lzmasettings(), input, output);
}

uint64_t encodermemoryrow(uint64_t size) { return lzmaencodermemory(size); }
#else
// The program never writes LZMA: its encoder is built with the packer only.
const auto encoderow = nullptr;
const auto encodermemoryrow = nullptr;
#endif

} // namespace

extern const codec LZMA_CODEC = {
    uint16_t(ENTRY_LZMA_METHOD), "lzma", 63, decoderow, wholeroomrow, decodewholerow, encoderow, encodermemoryrow};
