// Inflates the entries of an open archive on a second thread, ahead of the
// thread that writes them, so that extraction uses both cores: one inflates
// the next pieces while the other creates and writes files. Entries come out
// in archive order, in pieces of a fixed set of buffers, so the memory held
// ahead is bounded whatever the entries' sizes; the thread waits while every
// buffer is full. It only reads: what the entries become on disk is decided
// by the consumer, piece by piece.
// Some methods decode several times slower than deflate inflates (LZMA):
// their codecs' rows say so (codecs.h), and the thread reads their entries
// of up to AHEAD_WHOLE_ENTRY whole and hands them to workers, one a
// processor, which decode them side by side, each in place in a block of
// the size the row asks for; it hands their pieces out in turn, the oldest
// entry's as its worker decodes them, so the consumer writes its first
// bytes while the rest decode (its CRC-32 is known only at its end, as
// with any entry that streams).
// What is held so stays within the block of the largest such entry met so
// far and, for each other worker, a part of that entry's size (and
// AHEAD_WHOLE_MEMORY), unless it is a single entry: the memory of as many
// entries as are decoded at once. A solid archive's blocks (solidindex.h)
// go this way whatever the processors: without workers the thread decodes
// them whole itself. A block's filter is undone on the pieces as they are
// handed out: the block itself is its decoder's dictionary until it ends.
// It is one ring, reserved once and used
// again entry after entry: memory fresh for each entry costs a page fault
// every few kilobytes decoded (under Wine, a sixth of the install's time).
#pragma once

#include "entryreader.h"
#include "handles.h"
#include "owners.h"
#include "workerthread.h"

#include <unzip.h>

#include <cstddef>
#include <cstdint>
#include <vector>

const size_t INFLATEAHEAD_NAME_SIZE = 512;
// Entries decoded whole by the workers: each of at most this size...
const uint64_t AHEAD_WHOLE_ENTRY = 64u << 20;
// ...and all held at once never more than this many bytes, compressed and
// decoded, whatever the processors (the 32-bit program's address space).
const uint64_t AHEAD_WHOLE_MEMORY = 192u << 20;
// While the largest entry decodes, the other workers go on through the
// entries after it in what the ring has left: for each, this part of the
// largest entry's size (in eighths). On the DLL tree of bench/compress
// under Wine, half keeps the install's peak working set 1.1 MiB below the
// deflate install's plus the two entries decoded at once, and the install
// within 4 % of its time with three quarters, which takes 1.6 MiB more.
const uint64_t AHEAD_BESIDE_LARGEST_EIGHTHS = 4;
// Workers at most, whatever the processors.
const size_t AHEAD_MOST_WORKERS = 8;

// One piece of an entry. The first piece of an entry carries its header,
// the last one its outcome; a piece can be both.
struct inflatedpiece {
    uint32_t entry = 0; // index of the entry in the archive
    bool first = false;
    bool last = false;
    // First piece: true when the entry was opened and its data follow, in
    // this piece and the next ones.
    bool opened = false;
    // Last piece: ENTRY_OK when the data are complete and their CRC-32
    // matches, else why not; for an entry that was not opened, why it could
    // not be.
    int32_t cause = 0;
    // Last piece: 0, or -1 when moving on to the next entry failed (nothing
    // follows then). Moving on past the archive's last entry is not tried.
    int32_t advanced = 0;
    entryrecord info;          // first piece
    unz64_file_pos where = {}; // first piece: the entry's place, to go back to it
    char name[INFLATEAHEAD_NAME_SIZE] = {};
    const char* data = nullptr;
    size_t length = 0;
};

class inflateahead {
public:
    // Starts the thread on the archive's current entry, which is entry first
    // of count; pieces of piecesize bytes, at most pieces of them held at once.
    // The archive belongs to the thread until the object is destroyed.
    // decoders workers decode the entries they take beside it (0: the thread decodes
    // them itself, streaming, like the others; -1: one a processor when there
    // are two or more, at most AHEAD_MOST_WORKERS). filters, when given,
    // holds a filter (codecs.h) for each entry from 0 to count: an entry
    // with one is decoded whole and then unfiltered, or fails as damaged
    // (ENTRY_DATA_DAMAGED) where it cannot be held whole.
    inflateahead(unzFile archive, uint32_t first, uint32_t count, size_t piecesize, size_t pieces, int decoders = -1,
                 const uint8_t* filters = nullptr);
    // Stops the thread and waits for it; the archive's current entry is then
    // wherever the thread stopped, with no entry open.
    ~inflateahead();
    inflateahead(const inflateahead&) = delete;
    inflateahead& operator=(const inflateahead&) = delete;

    // False when the thread could not be started (nothing will come).
    bool started() const { return bool(thread); }
    // The oldest piece not yet released, waiting for it; null when no more
    // will come (after the last entry or a failed advance).
    const inflatedpiece* next();
    // Hands the piece next() returned back to the thread.
    void release();
    // The most bytes of inflated data held at one time so far.
    size_t mostheld();
    // The most memory entries held whole have used so far: how far into
    // the ring their blocks have reached.
    uint64_t mostwhole();

private:
    // An entry read whole, decoded by a worker, handed out in turn. It
    // holds one block of the ring: its compressed bytes at the block's end,
    // decoded in place to its start.
    struct wholeentry {
        inflatedpiece header; // the first piece's fields
        int32_t advanced = 0;
        size_t offset = 0; // the block in the ring
        size_t room = 0;   // its size: 0 when the entry is not decoded
        size_t length = 0; // compressed bytes read, at the block's end
        int32_t cause = ENTRY_OK;
        bool queued = false; // waiting for a worker
        bool done = false;
        size_t decoded = 0; // bytes at the block's start decoded so far
        // Handed out, on the thread: the first piece, and the bytes in pieces.
        bool begun = false;
        size_t sent = 0;
    };
    // A worker's entry as it decodes, told of its progress.
    struct decoding {
        inflateahead* ahead;
        wholeentry* entry;
    };
    static void decodedsome(void* context, size_t decoded);

    void work();
    void decodework();
    // Opens the current entry as the installer's reader does (its name
    // checked by the installer's rule), or, with filters (a solid
    // archive's blocks), whatever its name.
    int32_t openentry(entryrecord& info, char* name);
    // Decodes a whole entry in its block.
    void decodeentry(wholeentry* entry);
    // The filter of entry index (FILTER_NONE without filters).
    uint8_t filterof(uint32_t index) const { return filters ? filters[index] : 0; }
    // True when the archive's current entry, entry index, can go to the
    // workers (or be decoded whole on the thread) now.
    bool wholeready(uint32_t index);
    // Reads the current entry whole and queues it for the workers; false
    // when nothing may follow it.
    bool readwhole(uint32_t index);
    // Hands out what the oldest whole entry has of full pieces decoded, and
    // all the rest once it ends; false when stopping.
    bool publishwhole();
    // True when the oldest whole entry has something to hand out: a full
    // piece that is not its last, or its end. Under the lock.
    bool oldestready() const;
    // True when an entry of size bytes, sent of them handed out and decoded
    // of them decoded, has a full piece ready that is not its last: until
    // it ends, only such pieces go out.
    bool fullpiece(size_t decoded, size_t sent, uint64_t size) const
    {
        return decoded - sent >= piecesize && sent + piecesize < size;
    }
    // Reserves the ring's address space; false when none can be had.
    bool reservering();
    // Lets the ring hold capacity bytes, as far as its reservation and the
    // system's memory allow.
    void growring(size_t capacity);
    // Where the oldest bytes held in the ring begin; SIZE_MAX when it holds
    // none. Under the lock.
    size_t ringtail() const;
    // Places a block of size bytes after the newest one, or at the ring's
    // start when the end has no room; false when the ring has none. Under
    // the lock.
    bool ringplace(size_t size, size_t* at);
    // 1 when the oldest whole entry has something to hand out; else waits
    // until a worker ends an entry or a step of one (any entry), then 0; -1
    // when stopping.
    int waitoldest();
    bool startworkers();
    // Waits for a free piece; null when stopping.
    inflatedpiece* acquire();
    void publish();
    // Reads one entry; false when nothing may follow it.
    bool readentry(uint32_t index);
    // The reader's buffers are the pieces: each one filled is published and
    // the next one acquired.
    static char* nextbuffer(void* self, size_t* size);
    static bool publishbuffer(void* self, size_t length);
    inflatedpiece* filling = nullptr; // the piece the reader fills, on the thread
    uint32_t fillingentry = 0;

    unzFile archive;
    const uint8_t* filters;
    uint32_t first;
    uint32_t count;
    size_t piecesize;
    std::vector<inflatedpiece> pieces;
    std::vector<char> buffers;
    uint64_t published = 0; // pieces handed out so far
    uint64_t released = 0;  // pieces given back so far
    size_t held = 0;        // data bytes published and not released
    size_t most = 0;
    bool finished = false;
    bool stopping = false;
    // Whole entries in archive order, a ring of wholecount from wholefirst,
    // and what they hold.
    // Small entries need many slots to keep the workers busy beside a large one.
    static const size_t WHOLE_SLOTS = 64;
    wholeentry whole[WHOLE_SLOTS];
    size_t wholefirst = 0;
    size_t wholecount = 0;
    // The ring of whole entries' blocks, in archive order. Its capacity is
    // set by the largest entry met (or one entry alone), and is committed
    // as it grows.
    reservedmemory ring;
    size_t ringreserved = 0;
    size_t ringcommitted = 0;
    size_t ringcapacity = 0;
    size_t ringhead = 0;  // where the newest block ends
    size_t ringmost = 0;  // the furthest a block has reached
    size_t nextblock = 0; // the place wholeready found for the next entry
    size_t nextsize = 0;  // and its size
    bool producerwaitswhole = false;
    kernelhandle wholequeued; // a semaphore: one count a queued entry, and the workers' stop
    kernelhandle wholedone;
    int wantedworkers = 0; // workers to start at the first entry they take
    workerthread workers[AHEAD_MOST_WORKERS];
    size_t workercount = 0;
    // Each side signals only a waiting other side: under Wine every event
    // call is a trip to the server, and most pieces find no one waiting.
    bool consumerwaits = false;
    bool producerwaits = false;
    criticalsection lock;
    kernelhandle madepiece; // set when a piece is published or the thread ends
    kernelhandle freedpiece;
    workerthread thread; // declared last: stopped before what it uses goes
};
