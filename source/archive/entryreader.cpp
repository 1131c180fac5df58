#include "entryreader.h"

int32_t readentryrecord(unzFile archive, entryrecord& entry)
{
    unz_file_info64 record;
    // Asked twice: first for the name's length, then for the whole name.
    if (unzGetCurrentFileInfo64(archive, &record, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return ENTRY_NO_INFO;
    entry.name.assign(size_t(record.size_filename) + 1, '\0');
    if (unzGetCurrentFileInfo64(archive, &record, &entry.name[0], uLong(entry.name.size()), nullptr, 0, nullptr, 0) !=
        UNZ_OK) {
        entry.name.clear();
        return ENTRY_NO_INFO;
    }
    entry.name.resize(size_t(record.size_filename));
    entry.crc = uint32_t(record.crc);
    entry.compressed = record.compressed_size;
    entry.size = record.uncompressed_size;
    entry.method = uint16_t(record.compression_method);
    entry.flags = uint16_t(record.flag);
    return ENTRY_OK;
}

namespace {

// minizip hands out an entry's data as they are stored, bounded by the
// entry's compressed size; the codec decodes them.
long readstored(void* archive, unsigned char* buffer, size_t size)
{
    const size_t most = 1u << 30;
    return unzReadCurrentFile(static_cast<unzFile>(archive), buffer, unsigned(size < most ? size : most));
}

} // namespace

int32_t openentrydata(unzFile archive, const entryrecord& entry)
{
    if (entry.flags & 1) return ENTRY_ENCRYPTED;
    // minizip would hand out the data of some other methods as they are
    // stored, and they must never pass for the file's bytes.
    if (!findcodec(entry.method)) return ENTRY_UNKNOWN_METHOD;
    return unzOpenCurrentFile2(archive, nullptr, nullptr, 1) == UNZ_OK ? ENTRY_OK : ENTRY_OPEN_FAILED;
}

int32_t inflateentry(unzFile archive, const entryrecord& entry, const entryoutput& output, size_t* lastlength)
{
    *lastlength = 0;
    const codec* row = findcodec(entry.method);
    int32_t result =
        row ? row->decode(codecinput{archive, readstored}, entry, output, lastlength) : ENTRY_UNKNOWN_METHOD;
    unzCloseCurrentFile(archive);
    return result;
}
