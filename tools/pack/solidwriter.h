// Writes archive A as a solid archive (solidindex.h): the files in the
// order that puts alike files together, one run of bytes cut into blocks of
// about equal size, each block passed through the x86 branch filter when most
// of it is 32-bit x86 programs, LZMA-compressed on every core, and written
// after the index.
//
// Order: first by extension, then by file name, then by the whole entry name,
// each compared without case (ASCII): files of one kind (DLLs, pictures,
// texts) side by side, and the versions of one file in several directories.
// Then each file is followed by the file left most alike to it in content
// (solidsketch.h), so that a family of alike files (programs built with one
// runtime, say) lies together whatever their names. LZMA finds what one file
// shares with another only within its dictionary, that is within its block.
//
// Blocks: as many as the run of bytes needs for none to pass
// SOLID_LARGEST_BLOCK, and at least SOLID_LEAST_BLOCKS when each still holds
// SOLID_SMALLEST_SPLIT bytes, so that the installer's workers have a block
// each. Each cut lies near its even share, between the files there that are
// least alike (solidcuts), through a file where no boundary lies near: a
// block does without what the others hold, which costs least where the
// files on either side share little.
#pragma once

#include "packwalk.h"

#include <cstdint>
#include <string>
#include <vector>

const uint64_t SOLID_LEAST_BLOCKS = 2;
const uint64_t SOLID_SMALLEST_SPLIT = 4u << 20;

// The first order of the files of a solid archive, by their names: indexes
// into files.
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
