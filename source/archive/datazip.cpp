#include "datazip.h"

#include "codecs.h"
#include "deflateahead.h"
#include "entryname.h"
#include "handles.h"
#include "logline.h"
#include "packagerules.h"

#include <windows.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>

namespace {

const char* const PUT_FUNCTION = "datazip::putfileinzip";
const uint16_t DEFLATE = 8;

// Names reach the writer in the ANSI code page.
bool ansileadbyte(unsigned char byte) { return IsDBCSLeadByte(BYTE(byte)) != 0; }

// The size line of a file.
void logsize(const char* path, long long size)
{
    // %I64d: the %lld of Windows XP's C runtime.
    logline("datazip", "datazip::isLargeFile", 104, "File : %s is %I64d bytes\n", path, size);
}

// The entry name for path: leading separators are not part of it. Null for a
// directory (a name that ends with a separator), which gets no entry.
const char* entrynamefor(const char* path)
{
    const char* name = path;
    while (isseparator(*name)) ++name;
    return endswithseparator(name, ansileadbyte) ? nullptr : name;
}

// Starts a deflate entry (stream: its CRC-32 and sizes come with finish);
// false, with its line, when the writer refuses it.
bool startentry(zipwriter& archive, const zipentry& entry, bool stream)
{
    if (stream ? archive.beginstream(entry) : archive.begin(entry)) return true;
    logline("datazip", PUT_FUNCTION, 46, "err in opening %s in zipfile\n", entry.name.c_str());
    return false;
}

// The deflate codec's input: the file, its CRC-32 and size kept.
struct filesource {
    FILE* file;
    const char* name;
    uint32_t crc;
    uint64_t size;
    bool failed;

    static bool read(void* context, unsigned char* data, size_t& length)
    {
        filesource* source = static_cast<filesource*>(context);
        size_t got = fread(data, 1, length, source->file);
        if (got < length && !feof(source->file)) {
            logline("datazip", PUT_FUNCTION, 59, "error in reading %s\n", source->name);
            source->failed = true;
            return false;
        }
        source->crc = uint32_t(crc32(source->crc, data, uInt(got)));
        source->size += got;
        length = got;
        return true;
    }
};

// The deflate codec's output: the entry's data.
struct entrydata {
    zipwriter* archive;
    const char* name;
    uint64_t written;
    bool failed;

    static bool take(void* context, const unsigned char* data, size_t length)
    {
        entrydata* out = static_cast<entrydata*>(context);
        if (!out->archive->add(reinterpret_cast<const char*>(data), length)) {
            logline("datazip", PUT_FUNCTION, 65, "err in writing %s in the zipfile\n", out->name);
            out->failed = true;
            return false;
        }
        out->written += length;
        return true;
    }
};

// Ends an entry: true when the archive took it whole; else false with its line.
bool finishentry(bool written, const char* name)
{
    if (!written) logline("datazip", PUT_FUNCTION, 79, "error in closing %s in the zipfile!\n", name);
    return written;
}

} // namespace

datazip::datazip(const char* filename) : filename(filename), error(0) {}

// An archive left open still gets its central directory.
datazip::~datazip()
{
    if (open) archive.close();
}

void datazip::setfilename(const char* name) { filename = name; }

bool datazip::zipfopen()
{
    if (open) archive.close();
    open = filename && archive.open(filename);
    if (!open) {
        logline("datazip", "datazip::zipfopen", 16, "Error opening %s\n", filename ? filename : "");
        error = -1;
        return false;
    }
    error = 0;
    return true;
}

bool datazip::closezipfile()
{
    // An archive that failed to open cannot be closed either.
    bool closed = open && archive.close();
    open = false;
    const char* name = filename ? filename : "";
    if (!closed) {
        logline("datazip", "datazip::closezipfile", 88, "error in closing %s\n", name);
        return false;
    }
    logline("datazip", "datazip::closezipfile", 91, "zipfile %s is closed\n", name);
    return true;
}

int datazip::isLargeFile(const char* path)
{
    stdiofile file(fopen(path, "rb"));
    if (!file) return 0;
    // Measured with 64 bits: the runtime's 32-bit ftell wraps at 2 GiB and
    // reports a 4 GiB file as empty.
    long long size = _fseeki64(file.get(), 0, SEEK_END) == 0 ? _ftelli64(file.get()) : -1;
    logsize(path, size);
    return size < 0 || uint64_t(size) >= PACKAGE_SIZE_LIMIT ? 1 : 0;
}

bool datazip::putfileinzip(const char* path)
{
    isLargeFile(path);
    const char* name = entrynamefor(path);
    if (!name) return true;

    // The source is opened before the entry is started, so a file that cannot
    // be read leaves no empty entry behind under its name.
    stdiofile source(fopen(name, "rb"));
    error = -1;
    if (!source) {
        logline("datazip", PUT_FUNCTION, 50, "error in opening %s\n", name);
        return false;
    }
    zipentry entry;
    entry.name = name;
    entry.method = DEFLATE;
    if (!startentry(archive, entry, true)) return false;

    // Deflated as it is read; its local header gets the CRC-32 and sizes after.
    filesource in = {source.get(), name, 0, 0, false};
    entrydata out = {&archive, name, 0, false};
    codecmade made;
    const codec* row = findcodec(DEFLATE);
    bool encoded = row->encode(0, codecsource{&in, filesource::read}, codecsink{&out, entrydata::take}, made);
    // A file that was not read whole leaves an entry holding only part of
    // it: the caller must not ship the archive.
    if (in.failed || out.failed) return false;
    entry.flags = made.flags;
    entry.text = made.text;
    entry.crc = in.crc;
    entry.size = uint32_t(in.size);
    entry.compressed = uint32_t(out.written);
    bool fits = in.size <= 0xFFFFFFFFu && out.written <= 0xFFFFFFFFu;
    if (!finishentry(encoded && fits && archive.finish(entry), name)) return false;
    error = 0;
    return true;
}

bool datazip::putdeflated(const char* path, const deflatedfile& file)
{
    // The size line gives the size that was read and compressed, without
    // opening the file again.
    logsize(path, file.size);
    const char* name = entrynamefor(path);
    if (!name) return true;

    // The data go in as they are, with the record deflate would have made.
    zipentry entry;
    entry.name = name;
    entry.method = DEFLATE;
    entry.text = file.text;
    entry.crc = file.crc;
    entry.size = file.size;
    entry.compressed = uint32_t(file.data.size());
    error = -1;
    if (!startentry(archive, entry, false)) return false;
    entrydata out = {&archive, name, 0, false};
    if (!file.data.empty() &&
        !entrydata::take(&out, reinterpret_cast<const unsigned char*>(file.data.data()), file.data.size()))
        return false;
    error = 0;
    return true;
}
