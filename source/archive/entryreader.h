// One entry of an archive open in minizip, read the same way wherever
// entries are read (the installer's reader, its read-ahead thread, the
// package inspector): the central record, the data opened and handed as
// they are stored to the codec of the entry's method (codecs.h), which
// decodes them into buffers the caller hands out and checks the size and
// CRC-32. No platform header: it builds natively too.
#pragma once

#include "codecs.h"

#include <unzip.h>

#include <cstddef>
#include <cstdint>

// Reads the record of the archive's current entry: ENTRY_OK or ENTRY_NO_INFO.
int32_t readentryrecord(unzFile archive, entryrecord& entry);

// Opens the current entry's data: ENTRY_OK, ENTRY_ENCRYPTED,
// ENTRY_UNKNOWN_METHOD (no codec decodes it: nothing is opened, so no data
// of such a method is ever handed out) or ENTRY_OPEN_FAILED.
int32_t openentrydata(unzFile archive, const entryrecord& entry);

// Decodes the entry openentrydata opened into output's buffers with its
// method's codec and closes it: the codec's results (codecs.h), and the
// last buffer's length in *lastlength.
int32_t inflateentry(unzFile archive, const entryrecord& entry, const entryoutput& output, size_t* lastlength);
