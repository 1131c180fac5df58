#include "lzmaencoder.h"

#include "packagerules.h"

extern "C" {
#include <7zVersion.h>
#include <LzmaEnc.h>
}

#include <cstdlib>

namespace {

// The encoder's version in the header is for information only: the SDK's
// own, so an entry's bytes depend on its data and the SDK alone.
const unsigned char VERSION[2] = {MY_VER_MAJOR, MY_VER_MINOR};
const size_t PROPERTIES = LZMA_PROPS_SIZE;
const size_t HEADER = 4;

// The encoder's memory, counted: every block carries its size before it.
struct countingalloc {
    ISzAlloc alloc;
    uint64_t held = 0;
    uint64_t most = 0;
};

const size_t BLOCK_HEAD = 16;

void* countedalloc(ISzAllocPtr p, size_t size)
{
    countingalloc* self = reinterpret_cast<countingalloc*>(const_cast<ISzAlloc*>(p));
    unsigned char* block = static_cast<unsigned char*>(malloc(size + BLOCK_HEAD));
    if (!block) return nullptr;
    *reinterpret_cast<size_t*>(block) = size;
    self->held += size;
    if (self->held > self->most) self->most = self->held;
    return block + BLOCK_HEAD;
}

void countedfree(ISzAllocPtr p, void* address)
{
    if (!address) return;
    countingalloc* self = reinterpret_cast<countingalloc*>(const_cast<ISzAlloc*>(p));
    unsigned char* block = static_cast<unsigned char*>(address) - BLOCK_HEAD;
    self->held -= *reinterpret_cast<size_t*>(block);
    free(block);
}

// The SDK's streams over the caller's source and output. A failed read or a
// short write makes the encoder stop and return the error.
struct instream {
    ISeqInStream stream;
    const codecsource* source;
};

SRes readinput(ISeqInStreamPtr p, void* data, size_t* size)
{
    const instream* self = reinterpret_cast<const instream*>(p);
    if (self->source->read(self->source->context, static_cast<unsigned char*>(data), *size)) return SZ_OK;
    *size = 0;
    return SZ_ERROR_READ;
}

struct outstream {
    ISeqOutStream stream;
    const codecsink* output;
};

size_t writeoutput(ISeqOutStreamPtr p, const void* data, size_t size)
{
    const outstream* self = reinterpret_cast<const outstream*>(p);
    return self->output->take(self->output->context, static_cast<const unsigned char*>(data), size) ? size : 0;
}

void propsfor(uint64_t size, const lzmasettings& settings, CLzmaEncProps& props)
{
    LzmaEncProps_Init(&props);
    props.level = ENTRY_LZMA_LEVEL;
    props.dictSize = settings.dictionary ? settings.dictionary : lzmadictionary(size, ENTRY_LZMA_LARGEST_DICTIONARY);
    props.lc = int(ENTRY_LZMA_LITERAL_CONTEXT_BITS);
    props.lp = int(ENTRY_LZMA_LITERAL_POSITION_BITS);
    props.pb = int(ENTRY_LZMA_POSITION_BITS);
    props.algo = 1;
    props.fb = int(ENTRY_LZMA_FAST_BYTES);
    props.btMode = 1;
    props.numHashBytes = 4;
    props.mc = ENTRY_LZMA_MATCH_CYCLES;
    props.writeEndMark = settings.endmarker ? 1 : 0;
    // The match finder on threads of its own (cmake/lzma.cmake): the
    // stream's bytes are the same.
    props.numThreads = 2;
    LzmaEncProps_Normalize(&props);
}

bool encodewith(uint64_t size, const lzmasettings& settings, const codecsource& input, const codecsink& output,
                countingalloc& memory)
{
    CLzmaEncProps props;
    propsfor(size, settings, props);
    CLzmaEncHandle encoder = LzmaEnc_Create(&memory.alloc);
    if (!encoder) return false;
    unsigned char header[HEADER + PROPERTIES] = {VERSION[0], VERSION[1], PROPERTIES, 0};
    SizeT written = PROPERTIES;
    bool done = LzmaEnc_SetProps(encoder, &props) == SZ_OK &&
                LzmaEnc_WriteProperties(encoder, header + HEADER, &written) == SZ_OK && written == PROPERTIES &&
                output.take(output.context, header, sizeof header);
    if (done) {
        LzmaEnc_SetDataSize(encoder, size);
        instream in{{readinput}, &input};
        outstream out{{writeoutput}, &output};
        done = LzmaEnc_Encode(encoder, &out.stream, &in.stream, nullptr, &memory.alloc, &memory.alloc) == SZ_OK;
    }
    LzmaEnc_Destroy(encoder, &memory.alloc, &memory.alloc);
    return done;
}

} // namespace

uint32_t lzmadictionary(uint64_t size, uint32_t limit)
{
    uint64_t fitted = ENTRY_LZMA_SMALLEST_DICTIONARY;
    while (fitted < size) {
        // 2^n, then 3 * 2^(n-1): 4 KiB, 6 KiB, 8 KiB, 12 KiB, ...
        bool power = (fitted & (fitted - 1)) == 0;
        fitted = power ? fitted + fitted / 2 : fitted / 3 * 4;
    }
    return fitted < limit ? uint32_t(fitted) : limit;
}

uint64_t lzmaencodermemory(uint64_t size, const lzmasettings& settings)
{
    uint64_t dictionary =
        settings.dictionary ? settings.dictionary : lzmadictionary(size, ENTRY_LZMA_LARGEST_DICTIONARY);
    // The binary tree's two links per position of the window, the window
    // with what the encoder keeps before and after it, the 4-byte hash
    // table (a power of two near the dictionary, 64 MiB at most), the
    // encoder's own state (its price tables and the range coder's buffer)
    // and what the match finder's threads pass on: 5 MiB of buffers, and
    // about 2 MiB more of window and hash table (measured: tests/pack).
    uint64_t hash = dictionary * 8 / 3 < (64u << 20) ? dictionary * 8 / 3 : (64u << 20);
    return dictionary * 8 + dictionary * 3 / 2 + hash + (1u << 20) + (7u << 20);
}

bool lzmaencodeentry(uint64_t size, const lzmasettings& settings, const codecsource& input, const codecsink& output)
{
    countingalloc memory{{countedalloc, countedfree}};
    return encodewith(size, settings, input, output, memory);
}

bool lzmaencode(const std::string& data, const lzmasettings& settings, std::string& out, uint64_t* memory)
{
    out.clear();
    struct whole {
        const std::string& data;
        size_t at;
        static bool read(void* context, unsigned char* bytes, size_t& length)
        {
            whole* self = static_cast<whole*>(context);
            size_t left = self->data.size() - self->at;
            if (length > left) length = left;
            self->data.copy(reinterpret_cast<char*>(bytes), length, self->at);
            self->at += length;
            return true;
        }
    } source{data, 0};
    auto append = [](void* context, const unsigned char* bytes, size_t length) {
        static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes), length);
        return true;
    };
    countingalloc counted{{countedalloc, countedfree}};
    bool done = encodewith(data.size(), settings, codecsource{&source, whole::read}, codecsink{&out, append}, counted);
    if (memory) *memory = counted.most;
    return done;
}
