// The encoder of the LZMA codec (lzmacodec.h), the LZMA SDK's (the same
// library as the installer's decoder), built where the packer is: the 4-byte header
// (version, size of the properties) and the 5 property bytes the format puts
// before the stream, then the raw LZMA stream, with an end marker (flag bit 1
// of the entry) unless asked otherwise. Each entry's dictionary is no larger
// than the entry needs, so whoever decodes it needs no more memory than the
// entry's size.
#pragma once

#include "codecs.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct lzmasettings {
    uint32_t dictionary = 0; // 0: fitted to the entry (lzmadictionary)
    bool endmarker = true;
};

// The dictionary for an entry of size bytes: the smallest 2^n or 3 * 2^(n-1)
// bytes that hold it, at least 4 KiB, at most limit.
uint32_t lzmadictionary(uint64_t size, uint32_t limit);

// At most the memory the encoder takes for an entry of size bytes with these
// settings (its match finder, window and state).
uint64_t lzmaencodermemory(uint64_t size, const lzmasettings& settings = lzmasettings());

// Encodes an entry of size bytes, read from input until it gives no more,
// into output: header, properties and stream. False when the encoder could
// not start or stopped (the source or the output failed, or no memory).
bool lzmaencodeentry(uint64_t size, const lzmasettings& settings, const codecsource& input, const codecsink& output);

// Encodes data whole into out: the entry data of method 14. With memory, the
// most the encoder held at once is set there.
bool lzmaencode(const std::string& data, const lzmasettings& settings, std::string& out, uint64_t* memory = nullptr);
