// The ZIP format's compression methods, one row each: the entry reader, the
// read-ahead, the inspector, the writers of archives and minizip's reader
// ask a method's row what to do with an entry's data, never a switch of
// their own. A new method is one
// file (its functions and its row) and one line in the table of codecs.cpp.
// No platform header and no minizip: it builds natively too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What became of an entry.
const int32_t ENTRY_OK = 0;
const int32_t ENTRY_NOT_OPEN = 1;        // no archive open, or no entry opened before its data were asked for
const int32_t ENTRY_NO_INFO = 2;         // the central-directory record cannot be read
const int32_t ENTRY_UNSAFE_NAME = 3;     // the name fails the rule of whoever writes the entry
const int32_t ENTRY_OPEN_FAILED = 4;     // minizip refuses the local header
const int32_t ENTRY_ENCRYPTED = 5;       // flagged as encrypted
const int32_t ENTRY_CREATE_FAILED = 6;   // the output could not take the entry (its file cannot be created)
const int32_t ENTRY_WRITE_FAILED = 7;    // the output refused the data, or writing or closing failed
const int32_t ENTRY_DATA_DAMAGED = 8;    // inflating or decoding failed
const int32_t ENTRY_CRC_MISMATCH = 9;    // inflated to the recorded size, CRC-32 differs
const int32_t ENTRY_SIZE_MISMATCH = 10;  // the data ended at another size than recorded
const int32_t ENTRY_UNKNOWN_METHOD = 11; // compressed by a method the reader does not decode

// An entry's central-directory record.
struct entryrecord {
    std::string name; // bytes as stored, in the builder's code page
    uint32_t crc = 0;
    uint64_t compressed = 0;
    uint64_t size = 0;
    uint16_t method = 0;
    uint16_t flags = 0;
};

// Where an entry's compressed bytes come from: read fills buffer with up to
// size bytes and returns how many, 0 at the end of the entry's data, or a
// negative number when reading failed.
struct codecinput {
    void* context;
    long (*read)(void* context, unsigned char* buffer, size_t size);
};

// Where an entry's decoded bytes go: buffer hands out the next buffer to
// fill (its size in *size; null stops the entry), filled takes one that was
// filled whole while more data may follow (false stops the entry).
struct entryoutput {
    void* context;
    char* (*buffer)(void* context, size_t* size);
    bool (*filled)(void* context, size_t length);
};

// Gives the next piece of an entry's bytes to an encoder: up to length
// bytes into data, length set to what it gave (0 at the end). False when
// reading failed.
struct codecsource {
    void* context;
    bool (*read)(void* context, unsigned char* data, size_t& length);
};

// Takes a piece of an encoder's output; false stops the encoding.
struct codecsink {
    void* context;
    bool (*take)(void* context, const unsigned char* data, size_t length);
};

// Told, while an entry decodes whole, how far it has come: decoded is how
// many bytes at the block's start hold their decoded value and keep it,
// whatever follows (the CRC-32 of the whole is checked only at the end).
struct codecprogress {
    void* context;
    void (*decoded)(void* context, size_t decoded);
};

// What an encoder tells the entry's record of the data it made.
struct codecmade {
    uint16_t flags = 0; // the general-purpose bits the method sets
    bool text = false;  // deflate classed the data as text
};

// One compression method.
struct codec {
    uint16_t method;  // its ZIP id
    const char* name; // as the inspector shows it
    uint16_t needed;  // the version needed to extract it (APPNOTE 4.4.3.2)
    // Decodes an entry's compressed data from input into output's buffers:
    // the last buffer handed out is not passed to filled, its length goes to
    // *lastlength (0 when none was handed out). ENTRY_OK when the data end
    // where the record says, with its CRC-32; else ENTRY_WRITE_FAILED (output
    // stopped it), ENTRY_DATA_DAMAGED (data the method refuses, that end
    // before its stream does or go on after it, or memory it cannot have),
    // ENTRY_SIZE_MISMATCH (the stream makes another size) or
    // ENTRY_CRC_MISMATCH.
    int32_t (*decode)(const codecinput& input, const entryrecord& entry, const entryoutput& output, size_t* lastlength);
    // For a method that decodes many times slower than its data are read,
    // the read-ahead's workers decode its entries side by side, each whole
    // in a block of memory; null for the others, which the read-ahead's
    // thread decodes as they stream. wholeroom: the block's size for an
    // entry (0 when it would not fit in memory's addresses), its last length
    // bytes the compressed data; decodewhole decodes them in place to the
    // block's start: decode's results but ENTRY_WRITE_FAILED. progress,
    // when given, is told as the decoded bytes grow, at least every 256 KiB,
    // so that they can be handed on before the entry ends.
    size_t (*wholeroom)(uint64_t size, uint64_t compressed);
    int32_t (*decodewhole)(unsigned char* block, size_t blocksize, size_t length, const entryrecord& entry,
                           const codecprogress* progress);
    // Encodes an entry of size bytes, read from input until it gives no
    // more, into output at the package's settings (packagerules.h), and says
    // in made what the record holds of it. False when the encoder could not
    // start or stopped (the source or the output failed, or no memory).
    // Null where the method is not written: the program's build has the
    // encoders of the methods its builder writes.
    bool (*encode)(uint64_t size, const codecsource& input, const codecsink& output, codecmade& made);
    // At most the memory encode holds at once for an entry of size bytes;
    // null when it is small and the same for every entry.
    uint64_t (*encodermemory)(uint64_t size);
};

// The row of a method; null for a method no row decodes.
const codec* findcodec(uint16_t method);

// Filters that data may pass through before they are compressed (in a
// solid archive's blocks, solidindex.h), which make them compress better:
// each changes bytes in place, the same number, and decode undoes encode.
const uint8_t FILTER_NONE = 0;
const uint8_t FILTER_X86 = 1; // x86 branch targets made absolute (x86filter.cpp)

struct codecfilter {
    uint8_t id;
    const char* name;
    // Null for FILTER_NONE.
    void (*encode)(unsigned char* data, size_t size);
    // Undoes encode on a part of the data as it comes: part holds the
    // length bytes from offset at of data of size bytes in all, at being
    // where the last call's final bytes ended (0 at first). Returns how
    // many of them are final; the others come again at the start of the
    // next part. All of them are final when the part reaches the data's
    // end, so decode(data, size, 0, size) undoes encode whole.
    size_t (*decode)(unsigned char* part, size_t length, uint64_t at, uint64_t size);
};

// The row of a filter; null for an id no row has.
const codecfilter* findfilter(uint8_t id);

// Hands decoded bytes on through an output's buffers, asking for the next
// one only when there is something to put in it, and keeps their CRC-32.
struct outputfeed {
    const entryoutput& output;
    char* buffer = nullptr;
    size_t size = 0;
    size_t used = 0;
    uint32_t crc;

    explicit outputfeed(const entryoutput& to);
    // False when the output stopped taking them.
    bool put(const unsigned char* bytes, size_t length);
};
