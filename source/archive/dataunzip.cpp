#include "dataunzip.h"

#include "entryname.h"
#include "handles.h"
#include "inflateahead.h"
#include "installerentry.h"
#include "installsink.h"
#include "logline.h"
#include "md5digest.h"
#include "packageview.h"
#include "packagetrailer.h"
#include "pathhelpers.h"
#include "platform.h"
#include "solidindex.h"

#include <unzip.h>
#include <windows.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const int32_t NAME_SIZE = ENTRY_NAME_SIZE;
static_assert(NAME_SIZE == int32_t(INFLATEAHEAD_NAME_SIZE), "one name buffer size");

// An archive opened with unzOpen2_64.
using unzhandle = uniquehandle<unzFile, unzClose, emptynull>;

} // namespace

struct dataunzip::state {
    // Declared in the order they are released: the archive before the file
    // it reads, then the saved directory is made current again.
    savedcurrentdirectory saveddir;
    stdiofile stream;
    unzhandle handle;
    packageview view;
    unz_global_info global = {};
    entryrecord current;
    int32_t trailerpos = -1;
    uint32_t offsetA = 0;
    uint32_t offsetB = 0;
    // The entry readcurfile opened, until filewrite or gotonextfile consumes it.
    bool entryopen = false;
    char entryname[NAME_SIZE] = {};
    int32_t failure = ENTRY_OK;
    crtbuffer<char> buffer;
    // Where the entries go: files below the target.
    installsink output;

    // Reading ahead: the thread owns the archive while it runs. at is the
    // entry the caller is on; its header piece has been handed out
    // (headertaken), its last piece consumed (entrydone, with the thread's
    // advance result).
    size_t aheadpieces = DATAUNZIP_AHEAD_PIECES;
    size_t piecesize = DATAUNZIP_PIECE_SIZE;
    int decoders = -1;
    std::unique_ptr<inflateahead> ahead;
    uint32_t at = 0;
    bool headertaken = false;
    bool entrydone = false;
    int32_t advanced = 0;
    unz64_file_pos where = {};

    // A solid archive (solidindex.h): the reader hands out the index's
    // files, cut from the run of the blocks' bytes. filestart is where file
    // at begins in the run, runat how much of the run has been taken; the
    // blocks come from the read-ahead's pieces (piece, pieceused), always:
    // its workers (or its thread) decode them whole, in place.
    bool solid = false;
    int32_t indexcause = ENTRY_OK; // why the index cannot be read
    solidindex index;
    std::string filters; // each archive entry's filter, for the read-ahead
    uint64_t filestart = 0;
    uint64_t runat = 0;
    uint32_t nextblock = 1; // the archive entry of the next block
    const inflatedpiece* piece = nullptr;
    size_t pieceused = 0;
    int32_t blockfailure = ENTRY_OK; // the run cannot go on past here

    int32_t fail(int32_t cause)
    {
        failure = cause;
        return -1;
    }

    void closeentry()
    {
        // Ahead, the thread opens and closes the entries itself.
        if (entryopen && !ahead && !solid) unzCloseCurrentFile(handle.get());
        entryopen = false;
    }

    // Consumes a piece of entry at; true when it was the entry's last.
    bool consume(const inflatedpiece* piece)
    {
        bool last = piece->last;
        if (last) {
            advanced = piece->advanced;
            entrydone = true;
        }
        ahead->release();
        return last;
    }

    // Drops what is left of entry at.
    void finishentry()
    {
        while (!entrydone) {
            const inflatedpiece* piece = ahead->next();
            if (!piece || piece->entry != at) {
                // The thread ended without the entry's end: nothing follows.
                advanced = -1;
                entrydone = true;
                break;
            }
            consume(piece);
        }
    }

    // An entry read a second time: the thread stops and the archive goes
    // back to the entry, which is then read here, as all that follow.
    void stopahead()
    {
        ahead.reset();
        if (headertaken) unzGoToFilePos64(handle.get(), &where);
    }

    int32_t takeheader(char* name)
    {
        const inflatedpiece* piece = ahead->next();
        if (!piece || piece->entry != at || !piece->first) return fail(ENTRY_NO_INFO);
        headertaken = true;
        where = piece->where;
        current = piece->info;
        memcpy(name, piece->name, size_t(NAME_SIZE));
        if (!piece->opened) {
            int32_t cause = piece->cause;
            consume(piece);
            return fail(cause);
        }
        // The piece stays: it holds the entry's first data.
        entryopen = true;
        memcpy(entryname, name, size_t(NAME_SIZE));
        failure = ENTRY_OK;
        return 0;
    }

    // Hands the inflated entry to the output: a ENTRY_ value.
    int32_t copyahead()
    {
        for (;;) {
            const inflatedpiece* piece = ahead->next();
            if (!piece || piece->entry != at) return ENTRY_DATA_DAMAGED;
            if (!output.data(reinterpret_cast<const unsigned char*>(piece->data), piece->length))
                return ENTRY_WRITE_FAILED;
            int32_t cause = piece->cause;
            if (consume(piece)) return cause;
        }
    }

    // The same, inflating here.
    int32_t copyhere()
    {
        if (!buffer) buffer.reset(static_cast<char*>(malloc(piecesize)));
        size_t last = 0;
        int32_t cause = inflateentry(handle.get(), current, entryoutput{this, nextbuffer, filledbuffer}, &last);
        entryopen = false;
        if (!filledbuffer(this, last) && cause == ENTRY_OK) cause = ENTRY_WRITE_FAILED;
        return cause;
    }

    // Starts the read-ahead on the archive's current entry, first of the entries.
    void startahead(uint32_t first)
    {
        // A solid archive's blocks are always decoded by the read-ahead:
        // with one piece at least.
        size_t pieces = solid && aheadpieces == 0 ? 1 : aheadpieces;
        if (pieces == 0) return;
        const uint8_t* entryfilters = solid ? reinterpret_cast<const uint8_t*>(filters.data()) : nullptr;
        ahead = std::make_unique<inflateahead>(handle.get(), first, uint32_t(global.number_entry), piecesize, pieces,
                                               decoders, entryfilters);
        // Without a thread everything is read here.
        if (!ahead->started()) ahead.reset();
    }

    // Reads the index, the archive's first entry: ENTRY_OK or why not. The
    // archive is then on the first block.
    int32_t readindex()
    {
        entryrecord record;
        int32_t cause = readentryrecord(handle.get(), record);
        if (cause == ENTRY_OK) cause = openentrydata(handle.get(), record);
        if (cause != ENTRY_OK) return cause;
        if (record.size > SOLID_INDEX_LIMIT) {
            unzCloseCurrentFile(handle.get());
            return ENTRY_DATA_DAMAGED;
        }
        // One byte of room more than the index holds: its stream ends within
        // the one buffer, and what passes it is damage.
        std::string stored(size_t(record.size) + 1, '\0');
        struct into {
            std::string* stored;
            bool given;
            static char* buffer(void* self, size_t* size)
            {
                into* to = static_cast<into*>(self);
                if (to->given) return nullptr;
                to->given = true;
                *size = to->stored->size();
                return &(*to->stored)[0];
            }
            static bool filled(void*, size_t) { return false; }
        } to = {&stored, false};
        size_t last = 0;
        cause = inflateentry(handle.get(), record, entryoutput{&to, into::buffer, into::filled}, &last);
        if (cause == ENTRY_WRITE_FAILED) cause = ENTRY_DATA_DAMAGED;
        if (cause != ENTRY_OK) return cause;
        stored.resize(size_t(record.size));
        // The blocks follow the index, as many as it names.
        if (!readsolidindex(stored, index) || global.number_entry != index.blocks.size() + 1 ||
            unzGoToNextFile(handle.get()) != UNZ_OK)
            return ENTRY_DATA_DAMAGED;
        filters.assign(1, char(FILTER_NONE));
        for (const solidblock& b : index.blocks) filters += char(b.filter);
        return ENTRY_OK;
    }

    // Whether the archive's entry number (from 1) is that block of the
    // index: ENTRY_OK, or why it cannot be read as that block.
    int32_t blockcause(const entryrecord& record, uint32_t number) const
    {
        const codec* row = findcodec(record.method);
        if (record.name != solidblockname(number) || record.size != index.blocks[number - 1].size)
            return ENTRY_DATA_DAMAGED;
        return row && row->decodewhole ? ENTRY_OK : ENTRY_UNKNOWN_METHOD;
    }

    // The next bytes of the run, at most to the end of what is decoded:
    // ENTRY_OK with *length of them at *data, or why the run stops here.
    int32_t runbytes(const unsigned char** data, size_t* length)
    {
        for (;;) {
            // Without the read-ahead's thread (it could not start) the run
            // cannot be decoded: a resource the reader cannot have.
            if (blockfailure != ENTRY_OK) return blockfailure;
            if (!ahead) return blockfailure = ENTRY_DATA_DAMAGED;
            if (!piece) {
                piece = ahead->next();
                pieceused = 0;
                if (!piece) return blockfailure = ENTRY_DATA_DAMAGED;
                // Blocks in order, each as the index says.
                int32_t cause = ENTRY_OK;
                if (piece->first)
                    cause = piece->entry != nextblock ? ENTRY_DATA_DAMAGED
                            : piece->opened           ? blockcause(piece->info, nextblock++)
                                                      : piece->cause;
                else if (piece->entry != nextblock - 1)
                    cause = ENTRY_DATA_DAMAGED;
                if (cause != ENTRY_OK) return blockfailure = cause;
            }
            if (pieceused < piece->length) {
                *data = reinterpret_cast<const unsigned char*>(piece->data) + pieceused;
                *length = piece->length - pieceused;
                return ENTRY_OK;
            }
            int32_t cause = piece->last ? piece->cause : ENTRY_OK;
            if (piece->last && cause == ENTRY_OK && piece->advanced != 0) cause = ENTRY_NO_INFO;
            ahead->release();
            piece = nullptr;
            if (cause != ENTRY_OK) return blockfailure = cause;
        }
    }

    // Takes length bytes that runbytes gave.
    void runtaken(size_t length)
    {
        runat += length;
        pieceused += length;
    }

    // Goes back to the run's start, to read a file again.
    void restartrun()
    {
        if (ahead && piece) ahead->release();
        piece = nullptr;
        ahead.reset();
        runat = 0;
        nextblock = 1;
        blockfailure = ENTRY_OK;
        if (unzGoToFirstFile(handle.get()) != UNZ_OK || unzGoToNextFile(handle.get()) != UNZ_OK)
            blockfailure = ENTRY_NO_INFO;
        else
            startahead(1);
    }

    // Hands file at of a solid archive to the output: an ENTRY_ value.
    int32_t copysolid()
    {
        if (runat > filestart) restartrun();
        const unsigned char* data = nullptr;
        size_t length = 0;
        // The files before it that were not written.
        while (runat < filestart) {
            int32_t cause = runbytes(&data, &length);
            if (cause != ENTRY_OK) return cause;
            runtaken(size_t(length < filestart - runat ? length : filestart - runat));
        }
        uint64_t left = current.size;
        uLong crc = crc32(0, nullptr, 0);
        while (left > 0) {
            int32_t cause = runbytes(&data, &length);
            if (cause != ENTRY_OK) return cause;
            if (length > left) length = size_t(left);
            crc = crc32(crc, data, uInt(length));
            if (!output.data(data, length)) return ENTRY_WRITE_FAILED;
            runtaken(length);
            left -= length;
        }
        return uint32_t(crc) == current.crc ? ENTRY_OK : ENTRY_CRC_MISMATCH;
    }

    // Delivers file at of a solid archive: 0, or -1 with why not.
    int32_t delivered(char* name)
    {
        if (indexcause != ENTRY_OK) {
            memcpy(name, SOLID_INDEX_NAME, sizeof SOLID_INDEX_NAME);
            return fail(indexcause);
        }
        const solidfile& file = index.files[at];
        // The index's names were read as at most NAME_SIZE - 1 bytes.
        memcpy(name, file.name.c_str(), file.name.size() + 1);
        if (!safeentryname(name)) return fail(ENTRY_UNSAFE_NAME);
        current = entryrecord();
        current.name = file.name;
        current.size = file.size;
        current.crc = file.crc;
        entryopen = true;
        memcpy(entryname, name, size_t(NAME_SIZE));
        failure = ENTRY_OK;
        return 0;
    }

    // copyhere inflates into the reader's one buffer and hands each one
    // filled to the output.
    static char* nextbuffer(void* self, size_t* size)
    {
        *size = static_cast<state*>(self)->piecesize;
        return static_cast<state*>(self)->buffer.get();
    }
    static bool filledbuffer(void* self, size_t length)
    {
        state* s = static_cast<state*>(self);
        return s->output.data(reinterpret_cast<const unsigned char*>(s->buffer.get()), length);
    }
};

dataunzip::dataunzip() : filecount(0), self(std::make_unique<state>())
{
    memset(digestA, 0, sizeof digestA);
    memset(digestB, 0, sizeof digestB);
}

dataunzip::~dataunzip() { closeunzipfile(); }

int32_t dataunzip::failure() const { return self->failure; }

void dataunzip::setreadahead(size_t pieces, size_t piecesize, int decoders)
{
    self->aheadpieces = pieces;
    self->decoders = decoders;
    self->piecesize = piecesize > 0 ? piecesize : DATAUNZIP_PIECE_SIZE;
}

void dataunzip::unzipfopen(const char* path, char* computedA, char* computedB)
{
    closeunzipfile();
    openpackage(fopen(path, "rb"), computedA, computedB);
}

void dataunzip::unzipfopen(const wchar_t* path, char* computedA, char* computedB)
{
    closeunzipfile();
    openpackage(_wfopen(path, L"rb"), computedA, computedB);
}

void dataunzip::unzipfopen(FILE* package, char* computedA, char* computedB)
{
    closeunzipfile();
    openpackage(package, computedA, computedB);
}

void dataunzip::openpackage(FILE* package, char* computedA, char* computedB)
{
    stdiofile stream(package);
    if (!stream) return;

    PackageTrailer trailer;
    int32_t t = findtrailer(stream.get(), trailer);
    // Digests go to local buffers first: a package that cannot be opened
    // leaves the caller's buffers untouched.
    char regionA[33], regionB[33];
    Md5Digest digest;
    bool readable =
        t >= 0 &&
        digest.digestregion(stream.get(), int32_t(trailer.offsetA), int32_t(trailer.offsetB - trailer.offsetA),
                            regionA) == 0 &&
        digest.digestregion(stream.get(), int32_t(trailer.offsetB), t - int32_t(trailer.offsetB), regionB) == 0;
    if (!readable) return;

    self->view = packageview();
    self->view.stream = stream.get();
    self->view.base = long(trailer.offsetA);
    self->view.size = long(trailer.offsetB - trailer.offsetA);
    zlib_filefunc64_def functions = packagewindow(&self->view);
    unzhandle handle(unzOpen2_64("", &functions));
    if (handle && unzGetGlobalInfo(handle.get(), &self->global) != UNZ_OK) handle.reset();
    // minizip takes an end record at position 0 for none at all, and that is
    // exactly where the end record of an archive without entries stands.
    if (!handle && !emptyarchive(self->view)) return;
    if (!handle) self->global.number_entry = 0;

    // Entries are written relative to WorkspaceDir: where it cannot be made
    // current, they would land wherever the current directory is.
    self->saveddir.save();
    if (!platform.changedirectory(workspacedir().c_str())) {
        self->saveddir.restore();
        return;
    }

    // The archive goes first when the reader closes: declared after the stream.
    self->stream = std::move(stream);
    self->handle = std::move(handle);
    self->trailerpos = t;
    self->offsetA = trailer.offsetA;
    self->offsetB = trailer.offsetB;
    memcpy(digestA, trailer.digestA, 32);
    memcpy(digestB, trailer.digestB, 32);
    memcpy(computedA, regionA, 33);
    memcpy(computedB, regionB, 33);
    filecount = uint32_t(self->global.number_entry);
    self->output.leave();

    self->at = 0;
    self->headertaken = self->entrydone = false;
    self->advanced = 0;
    self->solid = false;
    if (filecount > 0) {
        entryrecord first;
        self->solid = readentryrecord(self->handle.get(), first) == ENTRY_OK && first.name == SOLID_INDEX_NAME;
    }
    if (self->solid) {
        // The reader hands out the index's files; an index that cannot be
        // read is one entry that fails.
        self->index = solidindex();
        self->filestart = self->runat = 0;
        self->nextblock = 1;
        self->blockfailure = ENTRY_OK;
        self->indexcause = self->readindex();
        filecount = self->indexcause == ENTRY_OK ? uint32_t(self->index.files.size()) : 1;
        if (self->indexcause == ENTRY_OK && filecount > 0) self->startahead(1);
    } else if (filecount > 0) {
        self->startahead(0);
    }
}

int32_t dataunzip::readcurfile(char* name)
{
    self->closeentry();
    self->entryname[0] = 0;
    name[0] = 0;
    if (!self->handle) return self->fail(ENTRY_NOT_OPEN);
    if (self->solid) return self->delivered(name);
    if (self->ahead && self->headertaken) self->stopahead();
    if (self->ahead) return self->takeheader(name);
    int32_t result = openinstallerentry(self->handle.get(), self->current, name);
    if (result != ENTRY_OK) return self->fail(result);
    self->entryopen = true;
    memcpy(self->entryname, name, NAME_SIZE);
    self->failure = ENTRY_OK;
    return 0;
}

int32_t dataunzip::filewrite(const char* name, const char* target)
{
    if (!self->output.enter(target)) {
        self->closeentry();
        return self->fail(ENTRY_WRITE_FAILED);
    }
    if (!self->entryopen || !name || strcmp(name, self->entryname) != 0) {
        self->closeentry();
        return self->fail(ENTRY_NOT_OPEN);
    }
    if (!self->output.begin(self->current)) {
        logline("dataunzip", "dataunzip::filewrite", 231, "fopen %s filename failed!\n", name);
        self->closeentry();
        return self->fail(ENTRY_CREATE_FAILED);
    }
    int32_t cause = self->solid ? self->copysolid() : self->ahead ? self->copyahead() : self->copyhere();
    self->entryopen = false;
    cause = self->output.end(cause);
    if (cause != ENTRY_OK) return self->fail(cause);
    self->failure = ENTRY_OK;
    return 0;
}

int32_t dataunzip::gotonextfile(uint32_t index)
{
    self->closeentry();
    if (!self->handle || filecount == 0 || index >= filecount - 1) return 0;
    if (self->solid) {
        self->filestart += self->index.files[self->at].size;
        ++self->at;
        return 0;
    }
    if (self->ahead) {
        self->finishentry();
        if (self->advanced != 0) return -1;
        ++self->at;
        self->headertaken = self->entrydone = false;
        return 0;
    }
    return unzGoToNextFile(self->handle.get()) == UNZ_OK ? 0 : -1;
}

void dataunzip::closeunzipfile()
{
    // The thread reads the archive: it goes first.
    if (self->ahead && self->piece) self->ahead->release();
    self->piece = nullptr;
    self->ahead.reset();
    self->index = solidindex();
    self->solid = false;
    self->closeentry();
    self->handle.reset();
    self->stream.reset();
    self->saveddir.restore();
    self->output.leave();
    self->buffer.reset();
}
