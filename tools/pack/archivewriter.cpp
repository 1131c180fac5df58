#include "archivewriter.h"

#include "codecs.h"
#include "packagerules.h"
#include "owners.h"
#include "zipwriter.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <zlib.h>
#include <mutex>

namespace {

// Spilled data are copied to the archive in pieces of this size.
const size_t PIECE = 256 * 1024;

struct deflated {
    std::string head;   // the compressed data, or as much as memory may hold
    stdiofile spill;    // the rest, when there is more
    uint64_t bytes = 0; // of compressed data, head and spill
    uint16_t method = ENTRY_METHOD;
    uint16_t flags = 0; // the general-purpose bits the codec sets
    uint32_t crc = 0;   // of the file's bytes
    uint32_t size = 0;  // the file's size
    bool text = false;  // deflate classed the data as text
    std::string error;  // why the file could not be compressed; empty on success
};

bool emit(deflated& out, const unsigned char* data, size_t length, uint64_t memory)
{
    out.bytes += length;
    if (!out.spill && out.head.size() + length <= memory) {
        out.head.append(reinterpret_cast<const char*>(data), length);
        return true;
    }
    if (!out.spill) out.spill.reset(tmpfile());
    return out.spill && fwrite(data, 1, length, out.spill.get()) == length;
}

// An encoder's input, read from the file with its CRC-32, and its output,
// into the entry's memory and spill.
struct entryio {
    FILE* source;
    deflated& out;
    uint64_t memory;
    uLong crc = crc32(0, nullptr, 0);
    uint64_t total = 0;
    bool full = false; // the temporary file took no more

    static bool read(void* self, unsigned char* data, size_t& length)
    {
        entryio* io = static_cast<entryio*>(self);
        length = fread(data, 1, length, io->source);
        if (ferror(io->source)) {
            io->out.error = "reading failed";
            return false;
        }
        io->total += length;
        if (io->total >= PACKAGE_SIZE_LIMIT) {
            io->out.error = "grew to 2 GiB or more while it was packed";
            return false;
        }
        io->crc = crc32(io->crc, data, uInt(length));
        return true;
    }

    static bool take(void* self, const unsigned char* data, size_t length)
    {
        entryio* io = static_cast<entryio*>(self);
        io->full = !emit(io->out, data, length, io->memory);
        return !io->full;
    }
};

// The file as an entry of the codec's method.
void encodefile(const codec& row, const std::string& path, uint64_t size, uint64_t memory, deflated& out)
{
    stdiofile source(fopen(path.c_str(), "rb"));
    if (!source) {
        out.error = strerror(errno);
        return;
    }
    entryio io{source.get(), out, memory};
    codecmade made;
    bool done = row.encode(size, codecsource{&io, entryio::read}, codecsink{&io, entryio::take}, made);
    if (!done && out.error.empty())
        out.error = io.full ? "no room for its compressed data in a temporary file" : "compression failed";
    if (out.spill && fflush(out.spill.get()) != 0) out.error = "no room for its compressed data in a temporary file";
    out.method = row.method;
    out.flags = made.flags;
    out.text = made.text;
    out.crc = uint32_t(io.crc);
    out.size = uint32_t(io.total);
}

// The file in the archive's method; LZMA entries that LZMA does not make
// smaller (data that do not compress, the smallest files) are deflated.
void compressfile(const std::string& path, uint64_t size, archivemethod method, uint64_t memory, deflated& out)
{
    const codec& deflate = *findcodec(ENTRY_METHOD);
    if (method != ARCHIVE_LZMA) return encodefile(deflate, path, size, memory, out);
    encodefile(*findcodec(ENTRY_LZMA_METHOD), path, size, memory, out);
    if (!out.error.empty() || out.bytes < out.size) return;
    out = deflated();
    encodefile(deflate, path, size, memory, out);
}

// Files compressed ahead of the writer by worker threads.
class compressqueue {
public:
    compressqueue(const std::string& source, const std::vector<packfile>& files, const archivelimits& limits,
                  archivemethod method)
        : source(source), files(files), limits(limits), method(method), states(files.size(), WAITING),
          results(files.size()), reserved(files.size(), 0), working(files.size(), 0)
    {
        uint64_t total = 0;
        for (const packfile& f : files) total += f.size;
        // Large files first, largest first: one left for the end would keep
        // a core busy while the others have nothing left to do. They
        // spill past their share, so they hold little memory meanwhile.
        std::vector<size_t> large;
        for (size_t i = 0; i < files.size(); ++i)
            if (files[i].size > limits.entry && files[i].size >= total / 64) large.push_back(i);
        std::stable_sort(large.begin(), large.end(), [&](size_t a, size_t b) { return files[a].size > files[b].size; });
        std::vector<bool> early(files.size(), false);
        for (size_t i : large) early[i] = true;
        order = large;
        for (size_t i = 0; i < files.size(); ++i)
            if (!early[i]) order.push_back(i);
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

    // The compressed item index, compressed now when no thread has begun it.
    void take(size_t index, deflated& out)
    {
        std::unique_lock<std::mutex> hold(lock);
        if (states[index] == WAITING) {
            // The writer's next item is compressed whatever the budget says.
            states[index] = WORKING;
            working[index] = encodermemory(index);
            busy += working[index];
            hold.unlock();
            compress(index, results[index]);
            hold.lock();
            busy -= working[index];
            states[index] = DONE;
        }
        changed.wait(hold, [&] { return states[index] == DONE; });
        out = std::move(results[index]);
        held -= reserved[index];
        reserved[index] = 0;
        states[index] = TAKEN;
        hold.unlock();
        changed.notify_all();
    }

private:
    enum itemstate { WAITING, WORKING, DONE, TAKEN };

    static void* run(void* self)
    {
        static_cast<compressqueue*>(self)->work();
        return nullptr;
    }

    // Memory the encoder of item takes (LZMA; deflate's is small and fixed).
    uint64_t encodermemory(size_t item) const
    {
        const codec* row = findcodec(method == ARCHIVE_LZMA ? ENTRY_LZMA_METHOD : ENTRY_METHOD);
        return row->encodermemory ? row->encodermemory(files[item].size) : 0;
    }

    void compress(size_t item, deflated& out)
    {
        compressfile(source + "/" + files[item].path, files[item].size, method, limits.entry, out);
    }

    // Under the lock: the next item to compress within the budgets, or
    // files.size().
    size_t claim()
    {
        while (next < order.size() && states[order[next]] != WAITING) ++next;
        if (next >= order.size()) return files.size();
        size_t item = order[next];
        uint64_t share = std::min<uint64_t>(files[item].size + files[item].size / 8 + 64, limits.entry);
        if (held > 0 && held + share > limits.queue) return files.size();
        uint64_t memory = encodermemory(item);
        if (busy > 0 && busy + memory > limits.encoders) return files.size();
        ++next;
        states[item] = WORKING;
        reserved[item] = share;
        held += share;
        working[item] = memory;
        busy += memory;
        return item;
    }

    void work()
    {
        std::unique_lock<std::mutex> hold(lock);
        while (!stopping) {
            size_t item = claim();
            if (item >= files.size()) {
                if (next >= order.size()) break;
                changed.wait(hold);
                continue;
            }
            hold.unlock();
            deflated result;
            compress(item, result);
            hold.lock();
            results[item] = std::move(result);
            busy -= working[item];
            states[item] = DONE;
            changed.notify_all();
        }
    }

    const std::string& source;
    const std::vector<packfile>& files;
    const archivelimits limits;
    const archivemethod method;
    std::vector<size_t> order;
    std::vector<itemstate> states;
    std::vector<deflated> results;
    std::vector<uint64_t> reserved;
    std::vector<uint64_t> working; // encoder memory of each item being compressed
    size_t next = 0;
    uint64_t held = 0;
    uint64_t busy = 0; // encoder memory of the items being compressed
    bool stopping = false;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<pthread_t> threads;
};

// Hands an entry's compressed data, from memory and then from its spill,
// to write; false when write refuses or the spill cannot be read.
template <typename Write>
bool copydata(deflated& data, Write write)
{
    bool written = data.head.empty() || write(data.head.data(), data.head.size());
    if (written && data.spill) {
        rewind(data.spill.get());
        std::vector<char> piece(PIECE);
        size_t got;
        while (written && (got = fread(piece.data(), 1, piece.size(), data.spill.get())) > 0)
            written = write(piece.data(), got);
        written = written && !ferror(data.spill.get());
    }
    return written;
}

bool writeentry(zipwriter& archive, const packfile& file, deflated& data, std::string& message)
{
    zipentry entry;
    entry.name = file.name;
    entry.method = data.method;
    entry.flags = data.flags;
    entry.crc = data.crc;
    entry.size = data.size;
    entry.text = data.text;
    // Every file is below 2 GiB and LZMA never grows one much: a
    // compressed size past 32 bits cannot be held, and is refused.
    entry.compressed = uint32_t(data.bytes);
    bool written = data.bytes <= 0xFFFFFFFFu && archive.begin(entry) &&
                   copydata(data, [&](const char* bytes, size_t length) { return archive.add(bytes, length); });
    if (!written) message = file.path + ": writing the archive failed";
    return written;
}

// Takes the compressed files in order from the queue and writes them.
bool writeentries(zipwriter& archive, compressqueue& queue, const std::vector<packfile>& files, std::string& message)
{
    for (size_t i = 0; i < files.size(); ++i) {
        deflated data;
        queue.take(i, data);
        if (!data.error.empty()) {
            message = files[i].path + ": " + data.error;
            return false;
        }
        if (!writeentry(archive, files[i], data, message)) return false;
    }
    return true;
}

} // namespace

bool writearchive(const std::string& archivepath, const std::string& source, const std::vector<packfile>& files,
                  unsigned threads, std::string& message, const archivelimits& limits, archivemethod method)
{
    compressqueue queue(source, files, limits, method);
    zipwriter archive;
    if (!archive.open(archivepath)) {
        message = archivepath + ": cannot be created";
        return false;
    }
    queue.start(threads);
    bool complete = writeentries(archive, queue, files, message);
    queue.stop();
    if (!archive.close() && complete) {
        message = archivepath + ": writing the archive failed";
        complete = false;
    }
    return complete;
}
