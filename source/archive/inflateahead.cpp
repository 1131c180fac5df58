#include "inflateahead.h"

#include "installerentry.h"

#include <cstring>

namespace {

const SIZE_T STACK_SIZE = 64 * 1024;
// The ring is committed in steps of this many bytes, and reserved in no less.
const size_t RING_STEP = 64 * 1024;

int processors()
{
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    return int(system.dwNumberOfProcessors);
}

} // namespace

inflateahead::inflateahead(unzFile source, uint32_t start, uint32_t entries, size_t size, size_t slots, int decoders,
                           const uint8_t* entryfilters)
    : archive(source), filters(entryfilters), first(start), count(entries), piecesize(size), pieces(slots ? slots : 1),
      buffers(pieces.size() * size)
{
    for (size_t i = 0; i < pieces.size(); ++i) pieces[i].data = buffers.data() + i * piecesize;
    madepiece.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    freedpiece.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (decoders < 0) {
        int found = processors();
        decoders = found >= 2 ? found : 0;
    }
    wantedworkers = decoders < int(AHEAD_MOST_WORKERS) ? decoders : int(AHEAD_MOST_WORKERS);
    // What the workers wait on is made here, so the destructor can signal it
    // whatever the thread did; the workers start at the first entry they take, so
    // a package without one has none.
    if (wantedworkers > 0) {
        wholequeued.reset(CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, nullptr));
        wholedone.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    }
    // A small stack: inflating needs little, and a default one counts a
    // megabyte against the installer's memory.
    if (madepiece && freedpiece && piecesize > 0)
        thread.start<inflateahead, &inflateahead::work>(this, STACK_SIZE, STACK_SIZE_PARAM_IS_A_RESERVATION);
}

inflateahead::~inflateahead()
{
    // The thread may wait for a decoded entry as well as for a free piece:
    // stopping is set before either is signalled.
    {
        scopedlock hold(lock);
        stopping = true;
    }
    if (wholedone) SetEvent(wholedone.get());
    thread.stop(lock, stopping, freedpiece.get());
    // The workers, which the thread starts, after it: each wakes on a count
    // of its own, sees stopping and ends.
    if (workercount > 0) ReleaseSemaphore(wholequeued.get(), LONG(workercount), nullptr);
    for (size_t i = 0; i < workercount; ++i) workers[i].stop(lock, stopping, nullptr);
}

bool inflateahead::startworkers()
{
    int wanted = wantedworkers;
    wantedworkers = 0; // tried once
    // Small stacks as the thread's: decoding needs little. Without a worker
    // (or a ring for them) every entry is read on the thread.
    if (wanted > 0 && !reservering()) return false;
    for (int i = 0; i < wanted && wholequeued && wholedone; ++i)
        if (workers[workercount].start<inflateahead, &inflateahead::decodework>(this, STACK_SIZE,
                                                                                STACK_SIZE_PARAM_IS_A_RESERVATION))
            ++workercount;
    return workercount > 0;
}

void inflateahead::work()
{
    uint32_t i = first;
    bool more = true;
    for (;;) {
        // Entries the workers take go to them as long as they follow one another
        // and there is room. The oldest is handed out once decoded; until it
        // is, each entry a worker ends is a chance to give it another.
        while (more && i < count && wholeready(i)) more = readwhole(i++);
        if (wholecount > 0) {
            int oldest = waitoldest();
            if (oldest < 0 || (oldest > 0 && !publishwhole())) break;
            continue;
        }
        if (!more || i >= count || !readentry(i++)) break;
    }
    bool wake;
    {
        scopedlock hold(lock);
        finished = true;
        wake = consumerwaits;
    }
    if (wake) SetEvent(madepiece.get());
}

int32_t inflateahead::openentry(entryrecord& info, char* name)
{
    if (!filters) return openinstallerentry(archive, info, name);
    // A solid archive's blocks are no files: their names are the reader's
    // to check, one by one.
    int32_t cause = readentryrecord(archive, info);
    size_t length = info.name.size() < INFLATEAHEAD_NAME_SIZE ? info.name.size() : INFLATEAHEAD_NAME_SIZE - 1;
    memcpy(name, info.name.data(), length);
    name[length] = 0;
    return cause == ENTRY_OK ? openentrydata(archive, info) : cause;
}

inflatedpiece* inflateahead::acquire()
{
    scopedlock hold(lock);
    while (!stopping && published - released >= pieces.size()) {
        producerwaits = true;
        hold.unlock();
        WaitForSingleObject(freedpiece.get(), INFINITE);
        hold.lock();
        producerwaits = false;
    }
    if (stopping) return nullptr;
    inflatedpiece& piece = pieces[size_t(published % pieces.size())];
    const char* data = piece.data;
    piece = inflatedpiece();
    piece.data = data;
    return &piece;
}

void inflateahead::publish()
{
    bool wake;
    {
        scopedlock hold(lock);
        held += pieces[size_t(published % pieces.size())].length;
        if (held > most) most = held;
        ++published;
        wake = consumerwaits;
    }
    if (wake) SetEvent(madepiece.get());
}

bool inflateahead::readentry(uint32_t index)
{
    inflatedpiece* piece = acquire();
    if (!piece) return false;
    piece->entry = index;
    piece->first = true;
    unzGetFilePos64(archive, &piece->where);
    piece->cause = openentry(piece->info, piece->name);
    // Bytes still filtered must never pass for the entry's own.
    if (piece->cause == ENTRY_OK && filterof(index) != FILTER_NONE) {
        unzCloseCurrentFile(archive);
        piece->cause = ENTRY_DATA_DAMAGED;
    }
    piece->opened = piece->cause == ENTRY_OK;
    if (piece->opened) {
        filling = piece;
        fillingentry = index;
        size_t last = 0;
        // A copy: the first piece goes back to the pool once the consumer
        // has written it, which may be long before the entry ends.
        const entryrecord record = piece->info;
        int32_t cause = inflateentry(archive, record, entryoutput{this, nextbuffer, publishbuffer}, &last);
        piece = filling;
        // Stopping: no piece to end the entry with.
        if (!piece) return false;
        piece->length = last;
        piece->cause = cause;
    }
    piece->last = true;
    if (index + 1 < count && unzGoToNextFile(archive) != UNZ_OK) piece->advanced = -1;
    bool more = piece->advanced == 0;
    publish();
    return more;
}

char* inflateahead::nextbuffer(void* self, size_t* size)
{
    inflateahead* ahead = static_cast<inflateahead*>(self);
    if (!ahead->filling) return nullptr;
    *size = ahead->piecesize;
    return const_cast<char*>(ahead->filling->data);
}

bool inflateahead::publishbuffer(void* self, size_t length)
{
    inflateahead* ahead = static_cast<inflateahead*>(self);
    ahead->filling->length = length;
    ahead->publish();
    ahead->filling = ahead->acquire();
    if (!ahead->filling) return false;
    ahead->filling->entry = ahead->fillingentry;
    return true;
}

const inflatedpiece* inflateahead::next()
{
    scopedlock hold(lock);
    while (released == published && !finished && thread) {
        consumerwaits = true;
        hold.unlock();
        WaitForSingleObject(madepiece.get(), INFINITE);
        hold.lock();
        consumerwaits = false;
    }
    if (released == published) return nullptr;
    return &pieces[size_t(released % pieces.size())];
}

void inflateahead::release()
{
    bool wake;
    {
        scopedlock hold(lock);
        if (released == published) return;
        held -= pieces[size_t(released % pieces.size())].length;
        ++released;
        // A waiting thread is woken when half the pieces are free, not for
        // each one: the writer is usually the slower side.
        wake = producerwaits && published - released <= pieces.size() / 2;
    }
    if (wake) SetEvent(freedpiece.get());
}

size_t inflateahead::mostheld()
{
    scopedlock hold(lock);
    return most;
}

uint64_t inflateahead::mostwhole()
{
    scopedlock hold(lock);
    return ringmost;
}

bool inflateahead::reservering()
{
    // As much as the workers may ever hold; in a crowded 32-bit address
    // space, less: entries that do not fit then go on the thread.
    for (size_t size = size_t(AHEAD_WHOLE_MEMORY); size >= RING_STEP; size /= 2) {
        ring.reset(VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS));
        if (ring) {
            ringreserved = size;
            return true;
        }
    }
    return false;
}

void inflateahead::growring(size_t capacity)
{
    if (capacity > ringreserved) capacity = ringreserved;
    if (capacity <= ringcapacity) return;
    size_t commit = capacity + (RING_STEP - capacity % RING_STEP) % RING_STEP;
    if (commit > ringreserved) commit = ringreserved;
    if (commit > ringcommitted) {
        unsigned char* base = static_cast<unsigned char*>(ring.get());
        if (!VirtualAlloc(base + ringcommitted, commit - ringcommitted, MEM_COMMIT, PAGE_READWRITE)) return;
        ringcommitted = commit;
    }
    ringcapacity = capacity;
}

size_t inflateahead::ringtail() const
{
    for (size_t i = 0; i < wholecount; ++i) {
        const wholeentry& entry = whole[(wholefirst + i) % WHOLE_SLOTS];
        if (entry.room > 0) return entry.offset;
    }
    return SIZE_MAX;
}

bool inflateahead::ringplace(size_t size, size_t* at)
{
    size_t tail = ringtail();
    if (tail == SIZE_MAX) {
        if (size > ringcapacity) return false;
        *at = 0;
    } else if (ringhead > tail) {
        // Held: from the tail to the head. Free: after the head, and before
        // the tail once the end has no room.
        if (ringhead + size <= ringcapacity)
            *at = ringhead;
        else if (size <= tail)
            *at = 0;
        else
            return false;
    } else {
        // Held: from the tail to the end and from the start to the head.
        if (ringhead + size > tail) return false;
        *at = ringhead;
    }
    ringhead = *at + size;
    if (ringhead > ringmost) ringmost = ringhead;
    return true;
}

bool inflateahead::wholeready(uint32_t index)
{
    bool filtered = filterof(index) != FILTER_NONE;
    if (wantedworkers == 0 && workercount == 0 && !filtered) return false;
    if (wholecount == WHOLE_SLOTS) return false;
    entryrecord record;
    // An entry the reader refuses (encrypted, say) goes this way too: it is
    // refused when opened, as on the thread, and handed out with its cause.
    if (readentryrecord(archive, record) != ENTRY_OK || record.size >= AHEAD_WHOLE_ENTRY ||
        record.compressed > AHEAD_WHOLE_ENTRY)
        return false;
    const codec* row = findcodec(record.method);
    if (!row || !row->decodewhole) return false;
    // Started at the first entry they take: packages without one have no
    // workers. Without them, the thread decodes filtered entries itself.
    if (!startworkers() && !(filtered && (ring || reservering()))) return false;
    size_t size = row->wholeroom(record.size, record.compressed);
    if (size == 0) return false;
    // A large entry decoding on one worker leaves room for the others to go
    // on through the small ones after it.
    uint64_t others = workercount > 0 ? workercount - 1 : 0;
    uint64_t budget = size + others * ((record.size + 1) * AHEAD_BESIDE_LARGEST_EIGHTHS / 8);
    if (budget > AHEAD_WHOLE_MEMORY) budget = AHEAD_WHOLE_MEMORY;
    scopedlock hold(lock);
    if (stopping) return false;
    // One entry alone may always be held.
    growring(ringtail() == SIZE_MAX && size > budget ? size : size_t(budget));
    nextsize = size;
    return ringplace(size, &nextblock);
}

bool inflateahead::readwhole(uint32_t index)
{
    // The slot after the last held: no worker looks at it until it is counted.
    wholeentry& entry = whole[(wholefirst + wholecount) % WHOLE_SLOTS];
    entry = wholeentry();
    inflatedpiece& header = entry.header;
    header.entry = index;
    header.first = true;
    unzGetFilePos64(archive, &header.where);
    header.cause = openentry(header.info, header.name);
    header.opened = header.cause == ENTRY_OK;
    entry.offset = nextblock;
    if (header.opened) {
        size_t compressed = size_t(header.info.compressed);
        size_t got = 0;
        int read = 1;
        // The record wholeready placed the block for: the compressed bytes
        // go to its end.
        const codec* row = findcodec(header.info.method);
        if (!row || !row->decodewhole || row->wholeroom(header.info.size, compressed) != nextsize) read = -1;
        unsigned char* end = static_cast<unsigned char*>(ring.get()) + entry.offset + nextsize;
        while (got < compressed && read > 0) {
            read = unzReadCurrentFile(archive, end - compressed + got, unsigned(compressed - got));
            if (read > 0) got += size_t(read);
        }
        unzCloseCurrentFile(archive);
        // Data that cannot be read whole fail as the decoder would fail them.
        if (read < 0 || got < compressed) entry.cause = ENTRY_DATA_DAMAGED;
        entry.length = got;
    }
    if (index + 1 < count && unzGoToNextFile(archive) != UNZ_OK) entry.advanced = -1;
    bool decode = header.opened && entry.cause == ENTRY_OK;
    bool here = decode && workercount == 0;
    {
        scopedlock hold(lock);
        entry.room = decode ? nextsize : 0;
        entry.queued = decode && !here;
        entry.done = !decode;
        ++wholecount;
    }
    if (here)
        decodeentry(&entry);
    else if (decode)
        ReleaseSemaphore(wholequeued.get(), 1, nullptr);
    return entry.advanced == 0;
}

void inflateahead::decodework()
{
    for (;;) {
        WaitForSingleObject(wholequeued.get(), INFINITE);
        wholeentry* entry = nullptr;
        {
            scopedlock hold(lock);
            if (stopping) return;
            for (size_t i = 0; i < wholecount && !entry; ++i) {
                wholeentry& held = whole[(wholefirst + i) % WHOLE_SLOTS];
                if (held.queued) entry = &held;
            }
            if (entry) entry->queued = false;
        }
        if (entry) decodeentry(entry);
    }
}

void inflateahead::decodeentry(wholeentry* entry)
{
    const entryrecord& info = entry->header.info;
    unsigned char* block = static_cast<unsigned char*>(ring.get()) + entry->offset;
    // A filter no row has: the bytes can never be the entry's own.
    int32_t cause = ENTRY_DATA_DAMAGED;
    if (findfilter(filterof(entry->header.entry))) {
        decoding told{this, entry};
        const codecprogress progress{&told, decodedsome};
        // The codec's row was asked when the entry was queued.
        cause = findcodec(info.method)->decodewhole(block, entry->room, entry->length, info, &progress);
    }
    bool wake;
    {
        scopedlock hold(lock);
        entry->cause = cause;
        entry->done = true;
        wake = producerwaitswhole;
    }
    if (wake) SetEvent(wholedone.get());
}

void inflateahead::decodedsome(void* context, size_t decoded)
{
    const decoding* told = static_cast<const decoding*>(context);
    inflateahead* self = told->ahead;
    bool wake;
    {
        scopedlock hold(self->lock);
        told->entry->decoded = decoded;
        wake = self->producerwaitswhole;
    }
    if (wake) SetEvent(self->wholedone.get());
}

bool inflateahead::oldestready() const
{
    const wholeentry& entry = whole[wholefirst];
    return entry.done || fullpiece(entry.decoded, entry.sent, entry.header.info.size);
}

int inflateahead::waitoldest()
{
    scopedlock hold(lock);
    if (stopping) return -1;
    if (oldestready()) return 1;
    producerwaitswhole = true;
    hold.unlock();
    WaitForSingleObject(wholedone.get(), INFINITE);
    hold.lock();
    producerwaitswhole = false;
    return stopping ? -1 : 0;
}

bool inflateahead::publishwhole()
{
    wholeentry* entry = &whole[wholefirst];
    size_t decoded;
    bool done;
    int32_t cause;
    {
        scopedlock hold(lock);
        decoded = entry->decoded;
        done = entry->done;
        cause = entry->cause;
    }
    const inflatedpiece& header = entry->header;
    const uint64_t size = header.info.size;
    // A failed entry hands out no more bytes, only its end.
    bool good = header.opened && cause == ENTRY_OK;
    const codecfilter* filter = findfilter(filterof(header.entry));
    const char* block = static_cast<const char*>(ring.get()) + entry->offset;
    for (;;) {
        if (!done && !fullpiece(decoded, entry->sent, size)) return true;
        size_t n = good ? decoded - entry->sent : 0;
        if (n > piecesize) n = piecesize;
        bool end = done && (!good || entry->sent + n == size);
        inflatedpiece* piece = acquire();
        if (!piece) return false;
        if (!entry->begun) {
            const char* data = piece->data;
            *piece = header;
            piece->data = data;
            entry->begun = true;
        } else {
            piece->entry = header.entry;
        }
        char* bytes = const_cast<char*>(piece->data);
        if (n > 0) memcpy(bytes, block + entry->sent, n);
        // The bytes an opcode's operand still lacks come again with the next
        // piece; a piece that reaches the entry's end is final whole.
        if (n > 0 && filter && filter->decode)
            n = filter->decode(reinterpret_cast<unsigned char*>(bytes), n, entry->sent, size);
        piece->length = n;
        entry->sent += n;
        if (end) {
            piece->cause = header.opened ? cause : header.cause;
            piece->last = true;
            piece->advanced = entry->advanced;
            publish();
            break;
        }
        publish();
    }
    // Handed out: its block is free for the next entries.
    {
        scopedlock hold(lock);
        wholefirst = (wholefirst + 1) % WHOLE_SLOTS;
        --wholecount;
    }
    return true;
}
