#include "solidwriter.h"

#include "codecs.h"
#include "owners.h"
#include "packagerules.h"
#include "solidindex.h"
#include "solidsketch.h"
#include "zipwriter.h"

#include <pthread.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {

const size_t PIECE = 256 * 1024;
// Encoders running at once take at most this much memory together, besides
// the first.
const uint64_t ENCODER_MEMORY = 1u << 30;

std::string lowered(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

struct sortkey {
    std::string extension, name, whole;
    bool operator<(const sortkey& other) const
    {
        if (extension != other.extension) return extension < other.extension;
        if (name != other.name) return name < other.name;
        return whole < other.whole;
    }
};

sortkey keyof(const packfile& file)
{
    sortkey key;
    key.whole = lowered(file.name);
    size_t slash = key.whole.find_last_of('\\');
    key.name = slash == std::string::npos ? key.whole : key.whole.substr(slash + 1);
    size_t dot = key.name.find_last_of('.');
    if (dot != std::string::npos) key.extension = key.name.substr(dot + 1);
    return key;
}

// Bytes in memory as an encoder's source, and an encoder's output appended
// to a string.
struct wholesource {
    const std::string& bytes;
    size_t at;
    static bool read(void* self, unsigned char* data, size_t& length)
    {
        wholesource* w = static_cast<wholesource*>(self);
        length = std::min(length, w->bytes.size() - w->at);
        memcpy(data, w->bytes.data() + w->at, length);
        w->at += length;
        return true;
    }
};

bool appendto(void* out, const unsigned char* data, size_t length)
{
    static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), length);
    return true;
}

// True for the start of a Windows program for 32-bit x86: the x86 filter
// makes its code smaller. 64-bit code gains nothing from it (its calls are
// as often to addresses relative to the instruction as its data are).
bool x86program(const unsigned char* data, size_t size)
{
    if (size < 0x40 || data[0] != 'M' || data[1] != 'Z') return false;
    size_t pe = size_t(data[0x3C]) | size_t(data[0x3D]) << 8 | size_t(data[0x3E]) << 16 | size_t(data[0x3F]) << 24;
    return pe <= size - 6 && memcmp(data + pe, "PE\0\0", 4) == 0 && data[pe + 4] == 0x4C && data[pe + 5] == 0x01;
}

// What the first pass found of a file.
struct filefacts {
    uint32_t crc = 0;
    bool program = false; // a Windows program for 32-bit x86
    filesketch sketch;
};

// Reads a whole file for its CRC-32 and sketch; false with message when it cannot be
// read or its size is no longer the walk's.
bool readfacts(const std::string& path, uint64_t size, filefacts& facts, std::string& message)
{
    stdiofile file(fopen(path.c_str(), "rb"));
    if (!file) {
        message = strerror(errno);
        return false;
    }
    std::vector<unsigned char> piece(PIECE);
    uLong crc = crc32(0, nullptr, 0);
    sketcher sketch;
    uint64_t total = 0;
    size_t got;
    while ((got = fread(piece.data(), 1, piece.size(), file.get())) > 0) {
        if (total == 0) facts.program = x86program(piece.data(), got);
        crc = crc32(crc, piece.data(), uInt(got));
        sketch.add(piece.data(), got);
        total += got;
    }
    if (ferror(file.get())) {
        message = "reading failed";
        return false;
    }
    if (total != size) {
        message = "changed while it was packed";
        return false;
    }
    facts.crc = uint32_t(crc);
    facts.sketch = sketch.finish();
    return true;
}

// A part of a file in a block.
struct blockpart {
    size_t file; // index in the archive's order
    uint64_t offset;
    uint64_t length;
    uint32_t crc = 0; // of the bytes read, once the block is made
};

struct block {
    std::vector<blockpart> parts;
    uint64_t size = 0;
    uint64_t programbytes = 0; // of 32-bit x86 programs
    uint8_t filter = FILTER_NONE;
    enum { WAITING, WORKING, DONE } state = WAITING;
    std::string compressed;
    uint32_t crc = 0; // of the block's bytes as stored (after the filter)
    uint16_t flags = 0;
    std::string error;
};

class blockqueue {
public:
    blockqueue(const std::string& source, const std::vector<packfile>& files, const std::vector<size_t>& order,
               std::vector<block>& blocks)
        : source(source), files(files), order(order), blocks(blocks)
    {
    }

    void start(unsigned count)
    {
        for (unsigned i = 0; i < count; ++i) {
            pthread_t thread;
            if (pthread_create(&thread, nullptr, run, this) == 0) threads.push_back(thread);
        }
    }

    void stop()
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
        }
        changed.notify_all();
        for (pthread_t thread : threads) pthread_join(thread, nullptr);
        threads.clear();
    }

    // Waits for block index, made here when no thread has begun it.
    void take(size_t index)
    {
        std::unique_lock<std::mutex> hold(lock);
        if (blocks[index].state == block::WAITING) {
            blocks[index].state = block::WORKING;
            busy += encodermemory(index);
            makeclaimed(index, hold);
        }
        changed.wait(hold, [&] { return blocks[index].state == block::DONE; });
        taken = index + 1;
        changed.notify_all();
    }

private:
    static void* run(void* self)
    {
        static_cast<blockqueue*>(self)->work();
        return nullptr;
    }

    uint64_t encodermemory(size_t index) const
    {
        const codec* lzma = findcodec(ENTRY_LZMA_METHOD);
        return lzma->encodermemory ? lzma->encodermemory(blocks[index].size) : 0;
    }

    // Under the lock: the next block to make within the budgets, or
    // blocks.size(). Made blocks wait in memory for the writer, at most
    // twice as many as there are threads.
    size_t claim()
    {
        while (next < blocks.size() && blocks[next].state != block::WAITING) ++next;
        if (next >= blocks.size() || next >= taken + 2 * threads.size()) return blocks.size();
        uint64_t memory = encodermemory(next);
        if (busy > 0 && busy + memory > ENCODER_MEMORY) return blocks.size();
        busy += memory;
        blocks[next].state = block::WORKING;
        return next++;
    }

    void work()
    {
        std::unique_lock<std::mutex> hold(lock);
        while (!stopping) {
            size_t index = claim();
            if (index >= blocks.size()) {
                if (next >= blocks.size()) break;
                changed.wait(hold);
                continue;
            }
            makeclaimed(index, hold);
        }
    }

    // Makes a block claimed under the lock (WORKING, its memory counted in
    // busy) with the lock released, and marks it done.
    void makeclaimed(size_t index, std::unique_lock<std::mutex>& hold)
    {
        hold.unlock();
        make(blocks[index]);
        hold.lock();
        busy -= encodermemory(index);
        blocks[index].state = block::DONE;
        changed.notify_all();
    }

    // Reads the block's parts, filters and compresses them.
    void make(block& b)
    {
        std::string bytes;
        bytes.reserve(size_t(b.size));
        for (blockpart& part : b.parts) {
            const packfile& file = files[order[part.file]];
            stdiofile in(fopen((source + "/" + file.path).c_str(), "rb"));
            if (!in || fseeko(in.get(), off_t(part.offset), SEEK_SET) != 0) {
                b.error = file.path + ": " + (in ? "reading failed" : strerror(errno));
                return;
            }
            size_t at = bytes.size();
            bytes.resize(at + size_t(part.length));
            if (part.length > 0 && fread(&bytes[at], 1, size_t(part.length), in.get()) != part.length) {
                b.error = file.path + ": changed while it was packed";
                return;
            }
            part.crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + at), uInt(part.length)));
        }
        const codecfilter* filter = findfilter(b.filter);
        if (filter->encode) filter->encode(reinterpret_cast<unsigned char*>(&bytes[0]), bytes.size());
        b.crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
        wholesource from{bytes, 0};
        codecmade made;
        if (!findcodec(ENTRY_LZMA_METHOD)
                 ->encode(b.size, codecsource{&from, wholesource::read}, codecsink{&b.compressed, appendto}, made))
            b.error = "a block of " + std::to_string(b.size) + " bytes: compression failed";
        b.flags = made.flags;
    }

    const std::string& source;
    const std::vector<packfile>& files;
    const std::vector<size_t>& order;
    std::vector<block>& blocks;
    size_t next = 0;
    size_t taken = 0;
    uint64_t busy = 0; // encoder memory of the blocks being made
    bool stopping = false;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<pthread_t> threads;
};

bool writeentry(zipwriter& archive, const std::string& name, uint16_t method, uint16_t flags, uint32_t crc,
                uint64_t size, const std::string& data)
{
    zipentry entry;
    entry.name = name;
    entry.method = method;
    entry.flags = flags;
    entry.crc = crc;
    entry.size = uint32_t(size);
    entry.compressed = uint32_t(data.size());
    entry.date = ZIP_FIRST_DAY;
    return data.size() <= 0xFFFFFFFFu && archive.begin(entry) && archive.add(data.data(), data.size());
}

} // namespace

std::vector<size_t> solidorder(const std::vector<packfile>& files)
{
    std::vector<sortkey> keys;
    keys.reserve(files.size());
    for (const packfile& file : files) keys.push_back(keyof(file));
    std::vector<size_t> order(files.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    return order;
}

std::vector<uint64_t> solidblocksizes(uint64_t total)
{
    uint64_t count = (total + SOLID_LARGEST_BLOCK - 1) / SOLID_LARGEST_BLOCK;
    uint64_t split = total / SOLID_SMALLEST_SPLIT;
    if (count < SOLID_LEAST_BLOCKS) count = std::min(SOLID_LEAST_BLOCKS, std::max<uint64_t>(split, 1));
    std::vector<uint64_t> sizes;
    if (total == 0) return sizes;
    uint64_t each = (total + count - 1) / count;
    for (uint64_t left = total; left > 0; left -= std::min(left, each)) sizes.push_back(std::min(left, each));
    return sizes;
}

bool writesolidarchive(const std::string& archivepath, const std::string& source, const std::vector<packfile>& files,
                       unsigned threads, std::string& message)
{
    // The first pass, in the order of names: each file's facts.
    std::vector<size_t> named = solidorder(files);
    std::vector<filefacts> namedfacts(files.size());
    std::vector<uint64_t> namedsizes;
    std::vector<filesketch> sketches;
    uint64_t total = 0;
    for (size_t i = 0; i < named.size(); ++i) {
        const packfile& file = files[named[i]];
        if (!readfacts(source + "/" + file.path, file.size, namedfacts[i], message)) {
            message = file.path + ": " + message;
            return false;
        }
        namedsizes.push_back(file.size);
        sketches.push_back(namedfacts[i].sketch);
        total += file.size;
    }
    // Then alike files side by side.
    std::vector<size_t> order;
    std::vector<filefacts> facts;
    std::vector<uint64_t> sizes;
    std::vector<double> alike;
    const filesketch* before = nullptr; // the last file with bytes
    solidindex index;
    for (size_t at : similarorder(namedsizes, sketches)) {
        const filefacts& f = namedfacts[at];
        order.push_back(named[at]);
        facts.push_back(f);
        sizes.push_back(namedsizes[at]);
        alike.push_back(before ? similarity(*before, f.sketch) : 0);
        if (namedsizes[at] > 0) before = &namedfacts[at].sketch;
        index.files.push_back({files[named[at]].name, namedsizes[at], f.crc});
    }

    // The run of bytes cut into blocks: each file's parts, in order.
    std::vector<block> blocks;
    size_t file = 0;
    uint64_t offset = 0;
    for (uint64_t size : solidcuts(sizes, alike, solidblocksizes(total).size(), SOLID_LARGEST_BLOCK)) {
        block b;
        b.size = size;
        while (size > 0) {
            while (offset == files[order[file]].size) ++file, offset = 0;
            uint64_t length = std::min(size, files[order[file]].size - offset);
            b.parts.push_back({file, offset, length});
            if (facts[file].program) b.programbytes += length;
            offset += length;
            size -= length;
        }
        // Mostly 32-bit x86 code: its branch targets compress better absolute.
        b.filter = b.programbytes * 2 >= b.size ? FILTER_X86 : FILTER_NONE;
        index.blocks.push_back({b.size, b.filter});
        blocks.push_back(std::move(b));
    }

    std::string indexbytes = writesolidindex(index);
    if (files.size() > SOLID_MOST_FILES || indexbytes.size() > SOLID_INDEX_LIMIT) {
        message = archivepath + ": " + std::to_string(files.size()) + " files are more than a solid archive holds (" +
                  std::to_string(SOLID_MOST_FILES) + ")";
        return false;
    }
    std::string deflated;
    codecmade made;
    wholesource from{indexbytes, 0};
    const codec& deflate = *findcodec(ENTRY_METHOD);
    zipwriter archive;
    if (!archive.open(archivepath)) {
        message = archivepath + ": cannot be created";
        return false;
    }
    if (!deflate.encode(indexbytes.size(), codecsource{&from, wholesource::read}, codecsink{&deflated, appendto},
                        made) ||
        !writeentry(archive, SOLID_INDEX_NAME, deflate.method, made.flags,
                    uint32_t(crc32(0, reinterpret_cast<const Bytef*>(indexbytes.data()), uInt(indexbytes.size()))),
                    indexbytes.size(), deflated)) {
        message = archivepath + ": writing the archive failed";
        return false;
    }

    blockqueue queue(source, files, order, blocks);
    queue.start(threads > 1 ? threads - 1 : 0);
    bool complete = true;
    std::vector<uLong> crcs(files.size(), crc32(0, nullptr, 0));
    for (size_t i = 0; i < blocks.size() && complete; ++i) {
        queue.take(i);
        block& b = blocks[i];
        if (!b.error.empty()) {
            message = b.error;
            complete = false;
        } else if (!writeentry(archive, solidblockname(i + 1), uint16_t(ENTRY_LZMA_METHOD), b.flags, b.crc, b.size,
                               b.compressed)) {
            message = archivepath + ": writing the archive failed";
            complete = false;
        }
        for (const blockpart& part : b.parts)
            crcs[part.file] = crc32_combine(crcs[part.file], part.crc, off_t(part.length));
        b.compressed = std::string();
    }
    queue.stop();
    // What went into the blocks is what the index says.
    for (size_t i = 0; i < files.size() && complete; ++i)
        if (uint32_t(crcs[i]) != facts[i].crc) {
            message = files[order[i]].path + ": changed while it was packed";
            complete = false;
        }
    if (!archive.close() && complete) {
        message = archivepath + ": writing the archive failed";
        complete = false;
    }
    return complete;
}
