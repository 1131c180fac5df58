// Writes archive A as a solid archive (solidindex.h): the files in the
// order that puts alike files together, one run of bytes cut into blocks of
// equal size, each block passed through the x86 branch filter when most of
// it is 32-bit x86 programs, LZMA-compressed on every core, and written after the
// index.
//
// Order: by extension, then by file name, then by the whole entry name, each
// compared without case (ASCII). Files of one kind (DLLs, pictures, texts)
// then lie side by side, and so do the versions of one file in several
// directories: LZMA finds what one shares with the next only within its
// dictionary, that is within its block.
//
// Blocks: as many as the run of bytes needs for none to pass
// SOLID_LARGEST_BLOCK, and at least SOLID_LEAST_BLOCKS when each still holds
// SOLID_SMALLEST_SPLIT bytes, so that the installer's workers have a block
// each; cut at equal sizes, through files where the cut falls (a block
// boundary costs the same wherever it lies).
#pragma once

#include "packwalk.h"

#include <cstdint>
#include <string>
#include <vector>

const uint64_t SOLID_LEAST_BLOCKS = 2;
const uint64_t SOLID_SMALLEST_SPLIT = 4u << 20;

// The order in which files go into a solid archive: indexes into files.
std::vector<size_t> solidorder(const std::vector<packfile>& files);

// The size of each block for total bytes of files.
std::vector<uint64_t> solidblocksizes(uint64_t total);

// Writes files (below source) to the archive archivepath as a solid
// archive, compressing up to threads blocks at once (at least one). False
// with message naming the file or the archive on failure (a file that cannot
// be read or changed while it was packed); the archive is then incomplete
// and the caller removes it.
bool writesolidarchive(const std::string& archivepath, const std::string& source, const std::vector<packfile>& files,
                       unsigned threads, std::string& message);
