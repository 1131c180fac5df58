// A solid archive A: the files of the setup tree one after another, as one
// run of bytes, cut into blocks that decode independently of one another,
// so that the installer decodes them side by side. The archive stays a ZIP
// that any reader tests whole: its first entry is the index (the files'
// names, sizes and CRC-32s, the blocks' sizes and filters), the others are
// the blocks, each an LZMA entry (codecs.h) whose CRC-32 is that of the
// block's bytes as stored (after its filter). A file may begin in one block
// and end in a later one. No platform header: it builds natively too.
#pragma once

#include "codecs.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The index's entry name, first in the archive: no file of a package has it
// (every file's entry name begins with its tree's name). The blocks follow
// as SOLID_BLOCK_PREFIX and their number from 1.
const char SOLID_INDEX_NAME[] = "solid\\index";
const char SOLID_BLOCK_PREFIX[] = "solid\\";

// A block holds at most this many bytes: the read-ahead's workers decode a
// block whole in place, in its own size (and the dictionary is never larger
// than the block).
const uint64_t SOLID_LARGEST_BLOCK = 48u << 20;
// At most this many files and blocks; an index is at most SOLID_INDEX_LIMIT
// bytes.
const uint32_t SOLID_MOST_FILES = 1u << 20;
const uint32_t SOLID_MOST_BLOCKS = 1u << 16;
const size_t SOLID_INDEX_LIMIT = 64u << 20;

struct solidfile {
    std::string name; // entry name, bytes in the package's code page
    uint64_t size = 0;
    uint32_t crc = 0;
};

struct solidblock {
    uint64_t size = 0;            // its bytes before compression
    uint8_t filter = FILTER_NONE; // what its bytes passed through (codecs.h)
};

struct solidindex {
    std::vector<solidblock> blocks;
    std::vector<solidfile> files;
};

// The index as stored in its entry.
std::string writesolidindex(const solidindex& index);

// Reads an index stored by writesolidindex. True when it is whole and
// sound: known filters, no empty block and none larger than
// SOLID_LARGEST_BLOCK, names of 1 to 511 bytes without a zero byte, the
// files' sizes adding up to the blocks', within the limits above, and
// nothing after it. False leaves index empty.
bool readsolidindex(const std::string& stored, solidindex& index);

// The block name of block number (from 1).
std::string solidblockname(size_t number);
