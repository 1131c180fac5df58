// The one writer of ZIP archives, the program's builder's and the packer's:
// entries of any method of the table of codecs (codecs.h), written record
// by record, in the shape every package's archives have: no time stamps
// (time 0, the date of zipentry), no directory entries, the flags the
// method's codec set (0x0002 for deflate at level 9, and for LZMA: the
// stream ends with its marker), no extra fields, the text flag as internal
// attribute, version made by 0; version needed as the codec's row says. An
// entry's sizes and CRC-32 are known before its data (begin), or written
// into its local header once they are (beginstream, finish). With 65535
// entries or more a zip64 end record and locator stand before the end
// record.
#pragma once

#include "owners.h"

#include <cstddef>
#include <cstdint>
#include <string>

const uint16_t ZIP_DAY_ZERO = 0x0020;
const uint16_t ZIP_FIRST_DAY = 0x0021; // 1 January 1980

struct zipentry {
    std::string name; // bytes as stored
    uint16_t method = 8;
    uint16_t flags = 0x0002; // what the method's codec set
    uint32_t crc = 0;
    uint32_t compressed = 0;
    uint32_t size = 0;
    bool text = false;
    // The DOS date: day 0 of January 1980 in every package's archives so
    // far (what minizip wrote for no date), which 7-Zip reports as a header
    // error; ZIP_FIRST_DAY in solid archives, which test clean.
    uint16_t date = ZIP_DAY_ZERO;
};

class zipwriter {
public:
    // Creates the archive file (an existing one is emptied): false when it
    // cannot be created.
    bool open(const std::string& path);
    // Writes entry's local header; entry.compressed bytes of data follow
    // through add. False when writing failed, the archive would pass the
    // 32-bit offsets or no codec has the entry's method.
    bool begin(const zipentry& entry);
    bool add(const char* data, size_t length);
    // Writes entry's local header before its data are known: any number of
    // bytes follow through add, and finish writes the CRC-32, the sizes and
    // the text flag they came to. False as begin.
    bool beginstream(const zipentry& entry);
    // Ends the entry beginstream began: entry as begun, with what its data
    // came to. False when writing failed or the data passed what entry says.
    bool finish(const zipentry& entry);
    // Writes the central directory and the end records and closes the file:
    // false when any write so far failed or an entry's data did not come
    // whole.
    bool close();

private:
    bool write(const char* bytes, size_t length);
    // Starts an entry: its local header, and its central record unless it
    // streams (then finish adds it).
    bool start(const zipentry& entry, bool streaming);
    void addcentral(const zipentry& entry, uint64_t offset);

    stdiofile file;
    uint64_t position = 0;
    uint64_t entries = 0;
    uint64_t expected = 0;  // data bytes the entry begun last still needs
    bool streaming = false; // the entry begun last takes any number
    uint64_t streamed = 0;  // and has had this many
    uint64_t local = 0;     // where its local header is
    std::string central;
    bool failed = false;
};
