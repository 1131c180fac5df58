/*
 * Estimates how alike files are from their content and uses it to order files and to cut their
 * combined bytes into blocks. sketcher splits the bytes it is fed into content-defined chunks with
 * a gear rolling hash, hashes each chunk, and keeps per lane the least of a lane-salted mix of
 * those hashes; finish closes the last chunk and returns the sketch. similarorder chains files
 * greedily by how many lanes agree, and solidcuts places block boundaries near equal shares,
 * preferring file boundaries with low alike values.
 */
#include "solidsketch.h"

#include <algorithm>

namespace {

// A chunk ends after at least MIN_CHUNK bytes where the rolling hash's top
// six bits are zero (one byte in 64), and at MAX_CHUNK bytes at the latest.
const size_t MIN_CHUNK = 16;
const size_t MAX_CHUNK = 1024;
const uint64_t FNV_OFFSET = 0xcbf29ce484222325ull;
const uint64_t FNV_PRIME = 0x100000001b3ull;
const uint64_t GOLDEN = 0x9e3779b97f4a7c15ull;

// Scrambles all 64 bits so nearby inputs give unrelated outputs; used for the gear table and the
// per-lane chunk values.
uint64_t mix(uint64_t x)
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// A random value for each byte, the same in every run: the rolling hash
// adds them, each shifted once a byte, so that it forgets a byte after 64.
const uint64_t* gear()
{
    static uint64_t table[256];
    // Filled once, on first call, by the static initialiser.
    static bool made = [] {
        for (uint64_t i = 0; i < 256; ++i) table[i] = mix((i + 1) * GOLDEN);
        return true;
    }();
    (void)made;
    return table;
}

// The number of lanes holding the same minimum; an empty sketch, one that saw no bytes, agrees
// with nothing.
int agreeing(const filesketch& a, const filesketch& b)
{
    if (a.empty || b.empty) return 0;
    int same = 0;
    for (size_t k = 0; k < SKETCH_LANES; ++k) same += a.lanes[k] == b.lanes[k];
    return same;
}

} // namespace

// Lanes start at the largest value so the first chunk's values replace them.
sketcher::sketcher() : chunk(FNV_OFFSET) { std::fill(sketch.lanes, sketch.lanes + SKETCH_LANES, UINT32_MAX); }

void sketcher::add(const unsigned char* data, size_t size)
{
    const uint64_t* table = gear();
    for (size_t i = 0; i < size; ++i) {
        // Each byte shifts earlier contributions up a bit, so after 64 bytes a byte no longer
        // counts; chunk is an FNV-1a hash of the current chunk only, reset at each end, while
        // rolling runs on across chunks.
        rolling = (rolling << 1) + table[data[i]];
        chunk = (chunk ^ data[i]) * FNV_PRIME;
        ++length;
        if ((length >= MIN_CHUNK && rolling >> 58 == 0) || length >= MAX_CHUNK) endchunk();
    }
}

void sketcher::endchunk()
{
    if (length == 0) return;
    // Each lane keeps the least of its own salted mix over all chunks, so files sharing more
    // chunks tend to agree in more lanes.
    for (size_t k = 0; k < SKETCH_LANES; ++k)
        sketch.lanes[k] = std::min(sketch.lanes[k], uint32_t(mix(chunk + (k + 1) * GOLDEN)));
    sketch.empty = false;
    chunk = FNV_OFFSET;
    length = 0;
}

filesketch sketcher::finish()
{
    endchunk();
    return sketch;
}

double similarity(const filesketch& a, const filesketch& b) { return double(agreeing(a, b)) / SKETCH_LANES; }

// Starts from the first compared file and moves each time to the remaining file agreeing with it
// in most lanes, the first on ties; with no agreement the next remaining file in base order
// follows. Files not compared come last, in base order.
std::vector<size_t> similarorder(const std::vector<uint64_t>& sizes, const std::vector<filesketch>& sketches)
{
    size_t count = sizes.size();
    // The files compared: all, or the largest SKETCH_MOST_FILES (on equal
    // sizes the first in the base order), kept in the base order.
    std::vector<size_t> compared(count);
    for (size_t i = 0; i < count; ++i) compared[i] = i;
    if (count > SKETCH_MOST_FILES) {
        std::stable_sort(compared.begin(), compared.end(), [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });
        compared.resize(SKETCH_MOST_FILES);
        std::sort(compared.begin(), compared.end());
    }
    std::vector<size_t> order;
    order.reserve(count);
    std::vector<bool> placed(count, false);
    if (!compared.empty()) {
        std::vector<size_t> left = compared;
        size_t at = 0;
        while (true) {
            size_t current = left[at];
            order.push_back(current);
            placed[current] = true;
            left.erase(left.begin() + long(at));
            if (left.empty()) break;
            at = 0;
            int best = 0;
            for (size_t k = 0; k < left.size(); ++k) {
                int same = agreeing(sketches[current], sketches[left[k]]);
                if (same > best) best = same, at = k;
            }
        }
    }
    for (size_t i = 0; i < count; ++i)
        if (!placed[i]) order.push_back(i);
    return order;
}

// Cut k aims at k/count of the total and, within window of it, takes the boundary before a file
// with the least alike value, nearest the target on ties, else the target itself. Example: sizes
// 140, 100, 60, count 2, largest 400: target 150, window 30, cut 140, blocks 140 and 160.
std::vector<uint64_t> solidcuts(const std::vector<uint64_t>& sizes, const std::vector<double>& alike, size_t count,
                                uint64_t largest)
{
    uint64_t total = 0;
    for (uint64_t size : sizes) total += size;
    std::vector<uint64_t> blocks;
    if (count == 0 || total == 0) return blocks;
    uint64_t each = total / count, most = (total + count - 1) / count;
    // A fifth of a share, narrowed to half the slack between the largest share and largest, since
    // a block can gain up to a window at each end; no slack, no window.
    uint64_t window = each / 5;
    if (most >= largest)
        window = 0;
    else
        window = std::min(window, (largest - most) / 2);
    uint64_t previous = 0;
    for (size_t k = 1; k < count; ++k) {
        // Spreads the remainder: total 10 and count 3 give targets 3 and 6, and the last block
        // holds 4.
        uint64_t target = each * k + (total % count) * k / count;
        uint64_t cut = target;
        double least = 2;
        uint64_t distance = 0;
        uint64_t at = 0;
        for (size_t i = 0; i < sizes.size(); ++i) {
            // The boundary before file i, where it has bytes.
            if (i > 0 && sizes[i] > 0 && at > previous && at + window >= target && at <= target + window) {
                uint64_t off = at > target ? at - target : target - at;
                if (alike[i] < least || (alike[i] == least && off < distance)) {
                    least = alike[i];
                    distance = off;
                    cut = at;
                }
            }
            at += sizes[i];
        }
        blocks.push_back(cut - previous);
        previous = cut;
    }
    blocks.push_back(total - previous);
    return blocks;
}
