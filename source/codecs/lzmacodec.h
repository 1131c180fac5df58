// The codec of ZIP method 14 (LZMA), decoded with the LZMA SDK's decoder:
// the format's 4-byte header (the encoder's version, the size of the
// properties), the 5 property bytes, then the LZMA stream, which ends with
// an end marker when the entry's flag bit 1 says so and otherwise after
// exactly the recorded size. Its entries are decoded whole by the
// read-ahead's workers. No platform header: it builds natively too, where
// it is tested and fuzzed.
#pragma once

#include "codecs.h"
#include "packagerules.h"

#include <cstddef>
#include <cstdint>

// The header before the stream (the method and the end-marker flag are the
// package's rules: ENTRY_LZMA_METHOD, ENTRY_LZMA_END_MARKER in packagerules.h).
const size_t LZMA_HEADER_SIZE = 4;
const size_t LZMA_PROPERTIES_SIZE = 5;

// Decodes an entry's compressed data from input into output's buffers, as
// every codec does (codecs.h): the last buffer handed out is not passed to filled, its
// length goes to *lastlength. size, crc and flags are the entry's record. The
// dictionary held is never larger than the entry needs (its size plus one
// byte, to see a stream that goes on), whatever the properties ask for; its
// size goes to *dictionary when given. ENTRY_OK when the stream ends where
// the record says, with the recorded CRC-32; ENTRY_WRITE_FAILED (output
// stopped it), ENTRY_DATA_DAMAGED (a header, properties or stream the
// decoder refuses, data that end before the stream does or go on after it,
// memory the dictionary cannot have), ENTRY_SIZE_MISMATCH (the stream ends
// at another size) or ENTRY_CRC_MISMATCH.
int32_t decodelzmaentry(const codecinput& input, uint64_t size, uint32_t crc, uint16_t flags, const entryoutput& output,
                        size_t* lastlength, size_t* dictionary = nullptr);

// The room an entry of size bytes, compressed to compressed bytes, is
// decoded in by decodelzmainplace: its size and one byte more (or its
// compressed bytes, when those are more) and a margin, which lets the
// decoded bytes stay behind the compressed ones still to be read for any
// stream that grows by no more than it over some stretch of its end. 0 when
// the block would not fit in memory's addresses.
size_t lzmainplaceblock(size_t size, size_t compressed);

// Decodes an entry's compressed data held whole in memory, in place: the
// last length bytes of the blocksize bytes at block are the data, and the
// entry's bytes are decoded from the block's start over them as they are
// used up. Each step writes no further than the data read so far; when
// too little room is left ahead (a stream that grows by more than the
// block's margin), what is still to be read is first copied aside. The
// block is at once the dictionary and the output, so decoding an entry
// this way takes no memory beyond it; the read-ahead's workers decode
// entries so, side by side. The block holds at least the entry's size and
// one byte and at least length bytes (lzmainplaceblock). The same results
// as decodelzmaentry but ENTRY_WRITE_FAILED; the block's start holds the
// data only after ENTRY_OK, but progress, when given, is told as each step
// ends how many bytes at its start hold their decoded value (codecs.h).
int32_t decodelzmainplace(unsigned char* block, size_t blocksize, size_t length, uint64_t size, uint32_t crc,
                          uint16_t flags, const codecprogress* progress = nullptr);
