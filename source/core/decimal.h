// Whole numbers given on a command line, read without the C library's
// locale-dependent conversions: only decimal digits, after an optional
// minus sign, that fit an int.
#pragma once

#include <charconv>
#include <cstring>
#include <system_error>

inline bool parsedecimal(const char* text, int& value)
{
    const char* end = text + std::strlen(text);
    int parsed = 0;
    auto result = std::from_chars(text, end, parsed);
    if (result.ec != std::errc() || result.ptr != end || result.ptr == text) return false;
    value = parsed;
    return true;
}
