// The vendor's splash in a package: resources of the package's program that
// the packer writes, as it writes the icon, and the installer shows in place
// of its compiled-in picture and message. Without them the program shows its
// own. No platform header.
#pragma once

#include <cstddef>
#include <cstdint>

const uint32_t SPLASH_RESOURCE_TYPE = 10;    // RT_RCDATA
const uint32_t SPLASH_PICTURE_ID = 1001;     // a PNG of the panel's size
const uint32_t SPLASH_TEXT_ID = 1002;        // the message: UTF-16LE, no terminating zero
const uint32_t SPLASH_RESOURCE_LANGUAGE = 0; // neutral: found whatever the user's language
// Bounds the program holds the resources to: what lies beyond them is not
// the vendor's splash, and the compiled-in one is shown.
const size_t SPLASH_TEXT_MAX_UNITS = 200;
const size_t SPLASH_PICTURE_MAX_BYTES = 4u << 20;

// The width and height a PNG's header gives; false when bytes do not start
// with a PNG signature and its image header.
inline bool pngsize(const unsigned char* bytes, size_t size, uint32_t& width, uint32_t& height)
{
    static const unsigned char signature[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                                0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    if (size < 24) return false;
    for (size_t i = 0; i < sizeof signature; ++i)
        if (bytes[i] != signature[i]) return false;
    width = uint32_t(bytes[16]) << 24 | uint32_t(bytes[17]) << 16 | uint32_t(bytes[18]) << 8 | bytes[19];
    height = uint32_t(bytes[20]) << 24 | uint32_t(bytes[21]) << 16 | uint32_t(bytes[22]) << 8 | bytes[23];
    return true;
}
