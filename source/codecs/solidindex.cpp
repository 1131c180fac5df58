#include "solidindex.h"

#include "codecs.h"

namespace {

// "SOLIDIX" and the layout's version.
const char MAGIC[8] = {'S', 'O', 'L', 'I', 'D', 'I', 'X', '1'};

void put(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(char((value >> (8 * i)) & 0xFF));
}

struct reader {
    const std::string& in;
    size_t at = 0;
    bool failed = false;

    uint64_t get(int bytes)
    {
        if (failed || in.size() - at < size_t(bytes)) {
            failed = true;
            return 0;
        }
        uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) value |= uint64_t(static_cast<unsigned char>(in[at + i])) << (8 * i);
        at += size_t(bytes);
        return value;
    }
};

} // namespace

// Layout, little-endian: the magic, the number of blocks (4 bytes) and of
// files (4 bytes); each block's size (8) and filter (1); each file's name's
// length (2), its name, its size (8) and its CRC-32 (4).
std::string writesolidindex(const solidindex& index)
{
    std::string out(MAGIC, sizeof MAGIC);
    put(out, index.blocks.size(), 4);
    put(out, index.files.size(), 4);
    for (const solidblock& block : index.blocks) {
        put(out, block.size, 8);
        put(out, block.filter, 1);
    }
    for (const solidfile& file : index.files) {
        put(out, file.name.size(), 2);
        out += file.name;
        put(out, file.size, 8);
        put(out, file.crc, 4);
    }
    return out;
}

bool readsolidindex(const std::string& stored, solidindex& index)
{
    index = solidindex();
    if (stored.size() > SOLID_INDEX_LIMIT || stored.compare(0, sizeof MAGIC, MAGIC, sizeof MAGIC) != 0) return false;
    reader in{stored, sizeof MAGIC};
    uint64_t blocks = in.get(4);
    uint64_t files = in.get(4);
    // Each block takes 9 bytes and each file at least 15: counts the stored
    // bytes cannot hold are refused before anything is reserved for them.
    if (in.failed || blocks > SOLID_MOST_BLOCKS || files > SOLID_MOST_FILES ||
        blocks * 9 + files * 15 > stored.size() - in.at)
        return false;
    solidindex read;
    read.blocks.resize(size_t(blocks));
    read.files.resize(size_t(files));
    uint64_t blockbytes = 0;
    for (solidblock& block : read.blocks) {
        block.size = in.get(8);
        block.filter = uint8_t(in.get(1));
        if (block.size == 0 || block.size > SOLID_LARGEST_BLOCK || !findfilter(block.filter)) return false;
        blockbytes += block.size;
    }
    uint64_t filebytes = 0;
    for (solidfile& file : read.files) {
        size_t length = size_t(in.get(2));
        if (in.failed || length == 0 || length >= 512 || stored.size() - in.at < length) return false;
        file.name.assign(stored, in.at, length);
        in.at += length;
        if (file.name.find('\0') != std::string::npos) return false;
        file.size = in.get(8);
        file.crc = uint32_t(in.get(4));
        // No sum can wrap: every file is within the blocks' bytes.
        if (file.size > blockbytes - filebytes) return false;
        filebytes += file.size;
    }
    if (in.failed || in.at != stored.size() || filebytes != blockbytes) return false;
    index = std::move(read);
    return true;
}

std::string solidblockname(size_t number) { return SOLID_BLOCK_PREFIX + std::to_string(number); }
