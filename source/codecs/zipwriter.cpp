/*
 * Writes a ZIP archive front to back through one file. The order of calls is open, then for each
 * entry either begin and add, or beginstream, add and finish, then close. Each step adds to
 * position, and the central records build up in central until close writes them after the data.
 * The failed flag stays set once raised: every later call returns false, and close reports it.
 */
#include "zipwriter.h"

#include "codecs.h"

#include <cstdio>

namespace {

// Version needed that the zip64 end record gives.
const uint16_t NEEDED_ZIP64 = 45;
// The largest value a 32-bit offset or size field holds.
const uint64_t OFFSET_LIMIT = 0xFFFFFFFFu;
// From this many entries on, the 16-bit counts read 0xFFFF and the zip64 records hold the real
// count.
const uint64_t ENTRY_LIMIT = 0xFFFF;

void put16(std::string& out, uint16_t v)
{
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}
void put32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}
void put64(std::string& out, uint64_t v)
{
    for (int i = 0; i < 8; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

// The fields local header and central record share, from version needed
// to the extra field's length.
void common(std::string& out, const zipentry& entry)
{
    // Dereferenced without a check: start refuses a method with no codec before any header is
    // built.
    put16(out, findcodec(entry.method)->needed);
    put16(out, entry.flags);
    put16(out, entry.method);
    // Time 0.
    put16(out, 0);
    put16(out, entry.date);
    put32(out, entry.crc);
    put32(out, entry.compressed);
    put32(out, entry.size);
    put16(out, uint16_t(entry.name.size()));
    put16(out, 0);
}

// A 64-bit seek, so offsets past 2 GiB are reachable on each platform.
int seekto(FILE* file, uint64_t offset)
{
#ifdef _WIN32
    return _fseeki64(file, int64_t(offset), SEEK_SET);
#else
    return fseeko(file, off_t(offset), SEEK_SET);
#endif
}

} // namespace

bool zipwriter::open(const std::string& path)
{
    file.reset(fopen(path.c_str(), "wb"));
    position = entries = expected = streamed = 0;
    streaming = false;
    central.clear();
    failed = !file;
    return !failed;
}

bool zipwriter::write(const char* bytes, size_t length)
{
    // Once failed, nothing more is written, but position still grows by the length asked.
    if (failed || fwrite(bytes, 1, length, file.get()) != length) failed = true;
    position += length;
    return !failed;
}

bool zipwriter::begin(const zipentry& entry) { return start(entry, false); }

bool zipwriter::beginstream(const zipentry& entry) { return start(entry, true); }

bool zipwriter::start(const zipentry& entry, bool stream)
{
    // The entry's record and data must end where a 32-bit offset still
    // reaches, and its method be one a codec decodes.
    if (!file || expected != 0 || streaming || entry.name.size() > 0xFFFF || !findcodec(entry.method) ||
        position + 30 + entry.name.size() + entry.compressed > OFFSET_LIMIT)
        failed = true;
    if (failed) return false;
    // Kept for finish, which writes back into this header.
    local = position;
    // Sizes are known now, so the central record can be added at once; a streamed entry's waits
    // for finish.
    if (!stream) addcentral(entry, position);
    std::string record;
    put32(record, 0x04034b50);
    common(record, entry);
    record += entry.name;
    ++entries;
    // Zero for a streamed entry, so close does not treat its data as missing.
    expected = stream ? 0 : entry.compressed;
    streaming = stream;
    streamed = 0;
    return write(record.data(), record.size());
}

void zipwriter::addcentral(const zipentry& entry, uint64_t offset)
{
    put32(central, 0x02014b50);
    put16(central, 0); // made by
    common(central, entry);
    put16(central, 0); // comment
    put16(central, 0); // disk
    // Internal attributes: bit 0 marks a text entry.
    put16(central, entry.text ? 1 : 0);
    put32(central, 0); // external attributes
    // Fits: start kept every local header below OFFSET_LIMIT.
    put32(central, uint32_t(offset));
    central += entry.name;
}

bool zipwriter::finish(const zipentry& entry)
{
    // The bytes passed to add must match the size the caller gives, and the header must still lie
    // within 32-bit offsets.
    if (!streaming || streamed != entry.compressed || position > OFFSET_LIMIT) failed = true;
    streaming = false;
    if (failed) return false;
    // The CRC-32 and both sizes, in the local header's fields 14 to 25.
    std::string fields;
    // At offset 14: signature 4, version 2, flags 2, method 2, time 2 and date 2 bytes come first.
    put32(fields, entry.crc);
    put32(fields, entry.compressed);
    put32(fields, entry.size);
    // Flushing first puts the buffered data on disk before the seek back; seeking to position
    // afterwards lets later writes append again.
    if (fflush(file.get()) != 0 || seekto(file.get(), local + 14) != 0 ||
        fwrite(fields.data(), 1, fields.size(), file.get()) != fields.size() || fflush(file.get()) != 0 ||
        seekto(file.get(), position) != 0)
        failed = true;
    if (!failed) addcentral(entry, local);
    return !failed;
}

bool zipwriter::add(const char* data, size_t length)
{
    if (streaming)
        streamed += length;
    else if (length > expected)
        failed = true;
    else
        expected -= length;
    if (failed) return false;
    return write(data, length);
}

bool zipwriter::close()
{
    if (!file) return false;
    // An unfinished entry marks failure, but the directory is still written and the file closed.
    if (expected != 0 || streaming) failed = true;
    uint64_t start = position;
    write(central.data(), central.size());
    if (position > OFFSET_LIMIT) failed = true;
    std::string end;
    if (entries >= ENTRY_LIMIT) {
        uint64_t record = position;
        put32(end, 0x06064b50);
        // Length of the zip64 end record after its signature and this field: 56 bytes minus 12.
        put64(end, 44);
        put16(end, NEEDED_ZIP64); // made by
        put16(end, NEEDED_ZIP64);
        put32(end, 0);
        put32(end, 0);
        put64(end, entries);
        put64(end, entries);
        put64(end, central.size());
        put64(end, start);
        // The zip64 locator: disk 0, the record's offset, 1 disk in all.
        put32(end, 0x07064b50);
        put32(end, 0);
        put64(end, record);
        put32(end, 1);
    }
    uint16_t counted = entries >= ENTRY_LIMIT ? 0xFFFF : uint16_t(entries);
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, counted);
    put16(end, counted);
    put32(end, uint32_t(central.size()));
    put32(end, uint32_t(start));
    put16(end, 0);
    write(end.data(), end.size());
    // A failure when closing, which can flush buffered data, also fails the archive.
    if (closechecked(file) != 0) failed = true;
    return !failed;
}
