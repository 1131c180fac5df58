// The C library's C23 number conversions, for the pieces of the static C++
// runtime that a C library from 2.38 on compiled against them (its exception
// pool reads a tunable with strtoul). With them defined here the tools ask
// nothing of the C library newer than Debian 12's, whose emulated machine
// runs the packer this host built. Those pieces read decimal numbers, where
// the C23 rule (0b prefixes, with base 0 or 2) changes nothing; strtol is
// defined beside strtoul for any other piece of the runtime that reads one.
#include <features.h>

#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 38))

// The conversion every C library since 2.2.5 exports under this name, which
// no header redirects.
extern "C" unsigned long __strtoul_internal(const char* text, char** end, int base, int group);
extern "C" long __strtol_internal(const char* text, char** end, int base, int group);

extern "C" unsigned long __isoc23_strtoul(const char* text, char** end, int base)
{
    return __strtoul_internal(text, end, base, 0);
}

extern "C" long __isoc23_strtol(const char* text, char** end, int base)
{
    return __strtol_internal(text, end, base, 0);
}

#endif
