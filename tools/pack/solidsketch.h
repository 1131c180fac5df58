// Which files of a solid archive are alike, cheaply: a sketch of each file's
// content (a min-hash of its content-defined chunks), read in the same pass
// as its CRC-32. The solid writer orders the files by it, so that what one
// file shares with another lies in the same block, and cuts its blocks
// between files that share little.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

const size_t SKETCH_LANES = 64;
// Files the order compares pairwise (its cost grows with their square): the
// largest; the others follow them in the base order.
const size_t SKETCH_MOST_FILES = 4096;

struct filesketch {
    // The least hash of the file's chunks under each of SKETCH_LANES mixes:
    // two files agree in a lane about as often as their chunks are shared.
    uint32_t lanes[SKETCH_LANES] = {};
    bool empty = true; // no bytes: alike to nothing
};

// Chunks end where the content says (a rolling hash over the last bytes),
// so that content shifted by an insertion still yields the same chunks.
class sketcher {
public:
    sketcher();
    void add(const unsigned char* data, size_t size);
    // The sketch, the last chunk included.
    filesketch finish();

private:
    void endchunk();
    uint64_t rolling = 0;
    uint64_t chunk;
    size_t length = 0;
    filesketch sketch;
};

// The share of lanes two sketches agree in, 0 to 1; 0 when either is empty.
double similarity(const filesketch& a, const filesketch& b);

// The order of files given in a base order (their sizes and sketches):
// positions into it. The base order, except that each file is followed by
// the one of those left most alike to it (on a tie the first in the base
// order): files alike to nothing keep the base order, and a family of alike
// files follows the first of them. Of more than SKETCH_MOST_FILES files the
// largest are ordered so, and the rest follow them in the base order.
std::vector<size_t> similarorder(const std::vector<uint64_t>& sizes, const std::vector<filesketch>& sketches);

// The sizes of count blocks over files of sizes, in order, whose neighbours
// are alike[i] (file i against file i - 1; alike[0] unused). Each cut lies
// near its even share of the total: at the file boundary within a fifth of a
// block of it (and no block above largest) where the files on either side
// are least alike, the nearest such to the even cut; through a file where no
// boundary lies that near. A boundary between files that share little costs
// the blocks the least: a cut through alike files leaves each block without
// what the other holds.
std::vector<uint64_t> solidcuts(const std::vector<uint64_t>& sizes, const std::vector<double>& alike, size_t count,
                                uint64_t largest);
