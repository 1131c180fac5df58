/*
 * Inspects a package file made of a program, two ZIP archive regions A and B, and a trailer that
 * gives their offsets and digests. open must run first: it finds the trailer, computes both
 * regions' digests and reads each archive's central-directory records, and for an A whose first
 * entry is the solid index it lists the index's files as A's entries instead. check, behind both
 * verify and extract, then appends findings: trailer, identity and digest faults, each archive
 * decoded entry by entry (or solid block by block) into an optional sink, names that cannot be
 * written, and a missing setup program. Each pass returns INSPECT_SOUND only when it added no
 * finding.
 */
#include "packageinspect.h"

#include "bytes.h"
#include "md5digest.h"
#include "namecodec.h"
#include "owners.h"
#include "packagerules.h"
#include "packageview.h"

#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace {

// The packer takes bare programs up to this size; what a package holds
// before archive A is read whole for its resources.
const uint32_t PROGRAM_LIMIT = 64u << 20;

// An archive region opened in minizip; closes it when it goes.
class openarchive {
public:
    // The view's base and size bound what minizip can read to archive.start .. archive.start +
    // length. The path given to unzOpen2_64 is empty because every read goes through the view's
    // functions.
    openarchive(FILE* stream, const inspectedarchive& archive)
    {
        view.stream = stream;
        view.base = long(archive.start);
        view.size = long(archive.length);
        zlib_filefunc64_def functions = packagewindow(&view);
        opened.reset(unzOpen2_64("", &functions));
    }

    // True when the region holds an end record without entries and nothing else.
    bool emptyarchive() { return ::emptyarchive(view); }

    // The archive, or null when the region holds none.
    unzFile handle() const { return opened.get(); }

private:
    packageview view;
    // Declared after the view it reads through: closed first.
    uniquehandle<unzFile, unzClose, emptynull> opened;
};

// Eight hex digits, zero padded: 0x1a2b gives "00001a2b".
std::string hex32(uint32_t value)
{
    char text[16];
    snprintf(text, sizeof text, "%08x", unsigned(value));
    return text;
}

// The installer's rule for a name of this archive: below its top directory,
// shorter than its name buffer, and no zero byte inside.
bool safename(const inspectedarchive& archive, const std::string& name, leadbytetest islead)
{
    // The zero-byte test is needed because c_str would end the name at an embedded zero, and the
    // path check would then pass a shorter name than the one stored. The length must stay below
    // ENTRY_NAME_SIZE so the name fits with its terminator.
    if (name.size() >= size_t(ENTRY_NAME_SIZE) || name.find('\0') != std::string::npos) return false;
    return safeentrynameunder(name.c_str(), archive.top, islead);
}

// Bytes an entry takes in its archive: from where its local header starts
// at the latest (the fixed part and the name before the data; the extra
// field may make it start earlier) to the end of its data.
struct entryspan {
    // Clamped at zero when the estimate would fall before the region.
    uint64_t start;
    uint64_t end;
    // Points at a name held by the inspected archive, so the spans must not outlive it.
    const std::string* name;
};

// One finding per entry whose bytes overlap an earlier one's: two central
// records on one local header, or data inside another entry's data.
void overlapfindings(char which, std::vector<entryspan>& spans, std::vector<finding>& findings)
{
    // Sorted by start with stable order, so among equal starts the entry listed first counts as
    // the earlier one. The sweep keeps the span reaching furthest: with a [0,100), b [50,80) and c
    // [90,120), b and c each get one finding naming a, and c then becomes the reach. Each span
    // gets at most one finding, naming only that span.
    std::stable_sort(spans.begin(), spans.end(),
                     [](const entryspan& a, const entryspan& b) { return a.start < b.start; });
    // Points into spans, which is left unchanged during the sweep.
    const entryspan* reach = nullptr; // the span that reaches furthest so far
    for (const entryspan& span : spans) {
        if (reach && span.start < reach->end)
            findings.push_back({which, *span.name, "its data overlap those of ", *reach->name});
        if (!reach || span.end > reach->end) reach = &span;
    }
}

// The name's components joined by "\": each as stored, and each folded to
// one case.
void namekeys(int codepage, const std::vector<std::string>& parts, size_t count, std::string& exact,
              std::string& folded)
{
    exact.clear();
    folded.clear();
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) {
            exact += '\\';
            folded += '\\';
        }
        exact += parts[i];
        folded += foldedcomponent(codepage, parts[i]);
    }
}

// Findings for names that cannot be written as listed: not in the code
// page, the same file twice (the same name, or names differing only in
// case: one file on Windows, where the later entry replaces the earlier),
// and a file standing where another entry needs a directory.
void namefindings(char which, const inspectedarchive& archive, int codepage, std::vector<finding>& findings)
{
    // files maps each placed file's folded full name to its exact form and listing name;
    // directories maps each folded directory prefix to the first entry that needs it. Entries
    // failing safename are skipped here, since readarchive reports them.
    leadbytetest islead = leadbytesof(codepage);
    struct placed {
        std::string exact;
        const std::string* name;
    };
    std::map<std::string, placed> files;
    std::map<std::string, const std::string*> directories;
    for (const inspectedentry& entry : archive.entries) {
        if (!safename(archive, entry.name, islead)) continue;
        std::vector<std::string> parts = splitname(entry.name, islead);
        // At most one code-page finding per entry; break leaves only this loop, so the entry still
        // goes through the collision checks below.
        for (const std::string& part : parts) {
            std::string converted;
            if (toutf8(codepage, part, converted)) continue;
            findings.push_back(
                {which, entry.name, refusalwhy(TOOL_INSPECTOR, RULE_CODE_PAGE, std::to_string(codepage))});
            break;
        }
        std::string exact, folded;
        bool blocked = false;
        // Every proper prefix is a directory the entry needs; an already placed file with the same
        // folded name blocks the entry. emplace keeps the first entry that needed a directory.
        for (size_t count = 1; count < parts.size() && !blocked; ++count) {
            namekeys(codepage, parts, count, exact, folded);
            auto file = files.find(folded);
            if (file != files.end()) {
                findings.push_back(
                    {which, entry.name, refusalwhy(TOOL_INSPECTOR, RULE_FILE_ON_PATH), *file->second.name});
                blocked = true;
            }
            directories.emplace(folded, &entry.name);
        }
        if (blocked) continue;
        namekeys(codepage, parts, parts.size(), exact, folded);
        auto file = files.find(folded);
        auto directory = directories.find(folded);
        // The folded key finds the collision, and the exact form separates a true duplicate from a
        // case twin. A file placed first then needed as a directory is caught above, a directory
        // needed first then named as a file here. A refused entry is not placed, so later
        // collisions name the first listing.
        if (file != files.end() && file->second.exact == exact)
            findings.push_back({which, entry.name, refusalwhy(TOOL_INSPECTOR, RULE_NAMED_TWICE), *file->second.name});
        else if (file != files.end())
            findings.push_back({which, entry.name, refusalwhy(TOOL_INSPECTOR, RULE_CASE_TWIN), *file->second.name});
        else if (directory != directories.end())
            findings.push_back(
                {which, entry.name, refusalwhy(TOOL_INSPECTOR, RULE_DIRECTORY_NEEDED), *directory->second});
        else
            files.emplace(folded, placed{exact, &entry.name});
    }
}

// Hands the inflated data of an entry to a sink, piece by piece, and keeps
// their CRC-32 for the finding that names it.
struct sinkoutput {
    // Null when only verifying: the data are then decoded for their CRC-32 alone.
    entrysink* sink;
    // One 64 KiB piece, handed to inflateentry through buffer and refilled after each filled call.
    std::vector<char> piece = std::vector<char>(65536);
    uint32_t crc = uint32_t(crc32(0, nullptr, 0));

    // The CRC covers every piece, even those the sink refuses, so a mismatch text shows the data's
    // true CRC. An empty piece is never passed to the sink.
    bool take(size_t length)
    {
        crc = uint32_t(crc32(crc, reinterpret_cast<const Bytef*>(piece.data()), unsigned(length)));
        return !sink || length == 0 || sink->data(reinterpret_cast<const unsigned char*>(piece.data()), length);
    }
    static char* buffer(void* self, size_t* size)
    {
        *size = static_cast<sinkoutput*>(self)->piece.size();
        return static_cast<sinkoutput*>(self)->piece.data();
    }
    static bool filled(void* self, size_t length) { return static_cast<sinkoutput*>(self)->take(length); }
};

// Collects an entry's decoded bytes, up to a limit.
struct collectoutput {
    std::string bytes;
    size_t limit;
    std::vector<char> piece = std::vector<char>(65536);

    static char* buffer(void* self, size_t* size)
    {
        *size = static_cast<collectoutput*>(self)->piece.size();
        return static_cast<collectoutput*>(self)->piece.data();
    }
    // Refuses a piece that would pass the limit: with limit 100 and 90 bytes held, a 20-byte piece
    // is refused and nothing of it is kept.
    static bool filled(void* self, size_t length)
    {
        collectoutput* out = static_cast<collectoutput*>(self);
        if (out->bytes.size() + length > out->limit) return false;
        out->bytes.append(out->piece.data(), length);
        return true;
    }
};

// Decodes the opened entry's data whole, at most limit bytes: an ENTRY_ value.
int32_t decodewhole(unzFile archive, const inspectedentry& entry, size_t limit, std::string& bytes)
{
    collectoutput out{std::string(), limit};
    size_t last = 0;
    // inflateentry leaves the final partial piece in the buffer and reports its length through
    // last; the caller hands it on.
    int32_t result =
        inflateentry(archive, entry, entryoutput{&out, collectoutput::buffer, collectoutput::filled}, &last);
    // The last piece is appended only after a sound decode; exceeding the limit there counts as a
    // write failure. The bytes collected so far are returned even on failure.
    if (result == ENTRY_OK && !collectoutput::filled(&out, last)) result = ENTRY_WRITE_FAILED;
    bytes = std::move(out.bytes);
    return result;
}

// Opens the current entry's data and decodes them whole.
int32_t readwhole(unzFile archive, const inspectedentry& entry, size_t limit, std::string& bytes)
{
    // Needs minizip positioned on this entry's record.
    int32_t result = openentrydata(archive, entry);
    return result == ENTRY_OK ? decodewhole(archive, entry, limit, bytes) : result;
}

// Reads the index of an archive whose first entry is one: the archive's
// files become its entries, or solidfault says why they cannot.
void loadsolid(unzFile archive, inspectedarchive& a)
{
    // solid is set before any check, so a failed load still leads readarchive to readsolid, which
    // reports solidfault. On failure entries keep the archive's own records.
    a.solid = true;
    // stored keeps the real records: the index at 0, then one per block; the caller guarantees
    // element 0 exists.
    a.stored = a.entries;
    std::string stored;
    // The recorded size is checked before decoding, so an oversized index is refused without
    // reading it.
    if (a.stored[0].size > SOLID_INDEX_LIMIT) {
        a.solidfault = "the solid index is larger than an index can be";
        return;
    }
    // open's record loop has left minizip on the last entry, so it returns to the index first.
    int32_t result = unzGoToFirstFile(archive) == UNZ_OK ? readwhole(archive, a.stored[0], SOLID_INDEX_LIMIT, stored)
                                                         : ENTRY_NO_INFO;
    if (result != ENTRY_OK) {
        a.solidfault = std::string("the solid index cannot be read: ") + entryresulttext(result);
        return;
    }
    if (!readsolidindex(stored, a.index)) {
        a.solidfault = "the solid index is not sound";
        return;
    }
    a.entries.clear();
    // Built in the index's order, so entries[i] and index.files[i] describe the same file;
    // readsolid relies on this.
    for (const solidfile& file : a.index.files) {
        inspectedentry entry;
        entry.name = file.name;
        entry.size = file.size;
        entry.crc = file.crc;
        entry.method = uint16_t(ENTRY_LZMA_METHOD);
        a.entries.push_back(entry);
    }
}

} // namespace

const char* entryresulttext(int result)
{
    // ENTRY_CREATE_FAILED and ENTRY_WRITE_FAILED share one text.
    switch (result) {
    case ENTRY_OK: return "sound";
    case ENTRY_NO_INFO: return "central-directory record unreadable";
    case ENTRY_UNSAFE_NAME: return ruletext(TOOL_INSPECTOR, RULE_UNSAFE_NAME);
    case ENTRY_ENCRYPTED: return "encrypted";
    case ENTRY_OPEN_FAILED: return "local header unreadable or inconsistent";
    case ENTRY_DATA_DAMAGED: return "data damaged: decompression failed";
    case ENTRY_UNKNOWN_METHOD: return "compressed by a method the installer cannot decode";
    case ENTRY_SIZE_MISMATCH: return "size mismatch";
    case ENTRY_CRC_MISMATCH: return "CRC-32 mismatch";
    case ENTRY_CREATE_FAILED:
    case ENTRY_WRITE_FAILED: return "not written";
    default: return "unknown fault";
    }
}

int packageinspector::open(FILE* file)
{
    stream = file;
    // All earlier state is reset, so a failed open leaves no findings from a previous package.
    info = inspectedpackage();
    identified = false;
    info.a.top = PACKAGE_SETUP_TREE;
    info.b.top = PACKAGE_APP_TREE;
    if (!stream || fseek(stream, 0, SEEK_END) != 0) return INSPECT_UNREADABLE;
    info.filesize = ftell(stream);
    info.searchend = searchend(stream);
    if (info.filesize < 0 || info.searchend < 0) return INSPECT_UNREADABLE;
    // Set when the file goes on past the point where the trailer search ends.
    info.signature = info.searchend < info.filesize;
    info.trailerpos = locatetrailer(stream, info.trailer, info.distance);
    // A zero distance is the only way locatetrailer's result makes the file unreadable here.
    if (info.distance == 0) return INSPECT_UNREADABLE;
    // A file without usable trailer offsets still opens; check and readarchive report it as their
    // first finding.
    if (info.trailerpos < 0) return INSPECT_SOUND;

    const PackageTrailer& t = info.trailer;
    info.a.start = t.offsetA;
    // A runs from offsetA up to offsetB, B from offsetB up to the trailer: with offsetA 1000,
    // offsetB 5000 and the trailer at 9000, each region is 4000 bytes.
    info.a.length = t.offsetB - t.offsetA;
    info.b.start = t.offsetB;
    info.b.length = uint32_t(info.trailerpos) - t.offsetB;
    Md5Digest digest;
    if (digest.digestregion(stream, int32_t(info.a.start), int32_t(info.a.length), info.computedA) != 0 ||
        digest.digestregion(stream, int32_t(info.b.start), int32_t(info.b.length), info.computedB) != 0)
        return INSPECT_UNREADABLE;

    for (inspectedarchive* archive : {&info.a, &info.b}) {
        openarchive zip(stream, *archive);
        if (!zip.handle()) {
            // A region minizip cannot open counts as opened and complete only when it is a bare
            // end record with no entries.
            archive->opened = archive->complete = zip.emptyarchive();
            continue;
        }
        unz_global_info64 global;
        // A failed global-info read leaves opened false, and readarchive reports the region as
        // having no readable end record.
        if (unzGetGlobalInfo64(zip.handle(), &global) != UNZ_OK) continue;
        archive->opened = true;
        archive->recorded = global.number_entry;
        for (uint64_t i = 0; i < global.number_entry; ++i) {
            inspectedentry entry;
            if (readentryrecord(zip.handle(), entry) != ENTRY_OK) break;
            archive->entries.push_back(entry);
            // The step runs only between records; a failed read or step stops the listing, and
            // complete turns false.
            if (i + 1 < global.number_entry && unzGoToNextFile(zip.handle()) != UNZ_OK) break;
        }
        archive->complete = archive->entries.size() == global.number_entry;
        // Only archive A can be solid, and only when its first record carries SOLID_INDEX_NAME.
        if (archive == &info.a && !archive->entries.empty() && archive->entries[0].name == SOLID_INDEX_NAME)
            loadsolid(zip.handle(), *archive);
    }
    return INSPECT_SOUND;
}

int packageinspector::readarchive(char which, leadbytetest islead, entrysink* sink, std::vector<finding>& findings)
{
    const inspectedarchive& archive = which == 'A' ? info.a : info.b;
    size_t before = findings.size();
    if (info.trailerpos < 0) {
        findings.push_back({which, "", "trailer offsets invalid: the archive cannot be found"});
        return INSPECT_FINDINGS;
    }
    if (!archive.opened) {
        findings.push_back({which, "", "no readable ZIP end of central directory in its region"});
        return INSPECT_FINDINGS;
    }
    if (!archive.complete)
        findings.push_back({which, "",
                            "the end record announces " + std::to_string(archive.recorded) + " entries, " +
                                std::to_string(archive.entries.size()) + " can be read"});
    if (archive.solid) {
        readsolid(islead, sink, findings);
        return findings.size() == before ? INSPECT_SOUND : INSPECT_FINDINGS;
    }
    // A fresh handle, since open's handles were closed when each openarchive went.
    openarchive zip(stream, archive);
    if (!zip.handle()) {
        if (!archive.entries.empty()) findings.push_back({which, "", "the archive cannot be opened again"});
        return findings.size() == before ? INSPECT_SOUND : INSPECT_FINDINGS;
    }
    std::vector<entryspan> spans;
    for (size_t i = 0; i < archive.entries.size(); ++i) {
        // The first pass starts on the first record; each later pass steps first. A failed step
        // ends the listing, since the remaining records cannot be reached.
        if (i > 0 && unzGoToNextFile(zip.handle()) != UNZ_OK) {
            findings.push_back({which, archive.entries[i].name, "central-directory record cannot be reached"});
            break;
        }
        inspectedentry entry;
        sinkoutput output{sink};
        size_t said = findings.size();
        // The record is read again, not taken from info, so every check below sees what minizip
        // reports now.
        int32_t result = readentryrecord(zip.handle(), entry);
        if (result == ENTRY_OK && !safename(archive, entry.name, islead)) result = ENTRY_UNSAFE_NAME;
        if (result == ENTRY_OK) result = openentrydata(zip.handle(), entry);
        if (result == ENTRY_OK) {
            uint64_t data = uint64_t(unzGetCurrentFileZStreamPos64(zip.handle()));
            // 30 is the size of the fixed part of a ZIP local header; with the name it gives the
            // latest point the header can start, before the data.
            uint64_t header = 30 + uint64_t(entry.name.size());
            // Named by the stored entry, whose string lives as long as the archive; entry is local
            // to this pass.
            spans.push_back({data < header ? 0 : data - header, data + entry.compressed, &archive.entries[i].name});
        }
        // Refused by begin, the open entry data are closed here, since inflateentry never runs to
        // close them.
        if (result == ENTRY_OK && sink && !sink->begin(entry)) {
            unzCloseCurrentFile(zip.handle());
            result = ENTRY_CREATE_FAILED;
        } else if (result == ENTRY_OK) {
            size_t last = 0;
            result =
                inflateentry(zip.handle(), entry, entryoutput{&output, sinkoutput::buffer, sinkoutput::filled}, &last);
            // The last piece is handed on even after a failed decode, so output.crc covers every
            // decoded byte. Only a sound entry becomes a write failure.
            if (!output.take(last) && result == ENTRY_OK) result = ENTRY_WRITE_FAILED;
            // The sink sees the outcome and may change it, for instance when it fails to finish
            // the file.
            if (sink) result = sink->end(result);
        }
        if (result == ENTRY_OK) continue;
        // A sink that refused an entry may have said why.
        if ((result == ENTRY_CREATE_FAILED || result == ENTRY_WRITE_FAILED) && findings.size() > said) continue;
        std::string text = entryresulttext(result);
        if (result == ENTRY_CRC_MISMATCH)
            text += " (recorded " + hex32(entry.crc) + ", data " + hex32(output.crc) + ")";
        if (result == ENTRY_SIZE_MISMATCH) text += " (recorded " + std::to_string(entry.size) + " bytes)";
        if (result == ENTRY_UNKNOWN_METHOD) text += " (method " + std::to_string(entry.method) + ")";
        findings.push_back({which, entry.name, text});
    }
    overlapfindings(which, spans, findings);
    return findings.size() == before ? INSPECT_SOUND : INSPECT_FINDINGS;
}

int packageinspector::readsolid(leadbytetest islead, entrysink* sink, std::vector<finding>& findings)
{
    const inspectedarchive& archive = info.a;
    const solidindex& index = archive.index;
    size_t before = findings.size();
    if (!archive.solidfault.empty()) {
        findings.push_back({'A', SOLID_INDEX_NAME, archive.solidfault});
        return INSPECT_FINDINGS;
    }
    // The index must name exactly one block per stored record after the index itself.
    if (archive.stored.size() != index.blocks.size() + 1) {
        findings.push_back({'A', SOLID_INDEX_NAME,
                            "the index names " + std::to_string(index.blocks.size()) + " blocks, the archive holds " +
                                std::to_string(archive.stored.size() - 1)});
        return INSPECT_FINDINGS;
    }
    openarchive zip(stream, archive);
    if (!zip.handle() || unzGoToFirstFile(zip.handle()) != UNZ_OK) {
        findings.push_back({'A', "", "the archive cannot be opened again"});
        return INSPECT_FINDINGS;
    }
    // The files in turn over the blocks' bytes: file is the one the next
    // bytes belong to, done how many of its bytes were seen, crc theirs;
    // lost says a damaged block or a refused name took some of them.
    size_t file = 0;
    uint64_t done = 0;
    uLong crc = crc32(0, nullptr, 0);
    bool lost = false;
    bool begun = false;
    std::vector<entryspan> spans;
    // Ends the current file when all its bytes were seen.
    auto endfile = [&](int32_t cause) {
        const solidfile& f = index.files[file];
        int32_t result = cause;
        // Bytes the sink refused: the file cannot be whole.
        if (result == ENTRY_OK && begun && lost) result = ENTRY_WRITE_FAILED;
        if (result == ENTRY_OK && uint32_t(crc) != f.crc) result = ENTRY_CRC_MISMATCH;
        if (begun) result = sink->end(result);
        if (result != ENTRY_OK && (!lost || result == ENTRY_WRITE_FAILED)) {
            std::string text = entryresulttext(result);
            if (result == ENTRY_CRC_MISMATCH)
                text += " (recorded " + hex32(f.crc) + ", data " + hex32(uint32_t(crc)) + ")";
            findings.push_back({'A', f.name, text});
        }
        ++file;
        done = 0;
        crc = crc32(0, nullptr, 0);
        lost = begun = false;
    };
    // Starts the current file: its name checked, handed to the sink.
    auto startfile = [&]() {
        const solidfile& f = index.files[file];
        if (!safename(archive, f.name, islead)) {
            findings.push_back({'A', f.name, entryresulttext(ENTRY_UNSAFE_NAME)});
            lost = true;
        } else if (sink) {
            // Uses archive.entries[file], the entry loadsolid built from the same index file.
            begun = sink->begin(archive.entries[file]);
            if (!begun) {
                findings.push_back({'A', f.name, entryresulttext(ENTRY_CREATE_FAILED)});
                lost = true;
            }
        }
    };
    for (size_t k = 0; k < index.blocks.size(); ++k) {
        const inspectedentry& entry = archive.stored[k + 1];
        const solidblock& block = index.blocks[k];
        std::string bytes;
        // Block k is stored record k + 1; each pass steps one record past the index.
        int32_t cause = unzGoToNextFile(zip.handle()) == UNZ_OK ? ENTRY_OK : ENTRY_NO_INFO;
        // A misnamed or missized block is reported but still decoded and used.
        if (cause == ENTRY_OK && (entry.name != solidblockname(k + 1) || entry.size != block.size))
            findings.push_back(
                {'A', entry.name,
                 "not the index's block " + std::to_string(k + 1) + " of " + std::to_string(block.size) + " bytes"});
        if (cause == ENTRY_OK) cause = openentrydata(zip.handle(), entry);
        if (cause == ENTRY_OK) {
            uint64_t data = uint64_t(unzGetCurrentFileZStreamPos64(zip.handle()));
            uint64_t header = 30 + uint64_t(entry.name.size());
            spans.push_back({data < header ? 0 : data - header, data + entry.compressed, &entry.name});
            cause = decodewhole(zip.handle(), entry, size_t(block.size), bytes);
        }
        // decodewhole stops at block.size, so a shorter result shows here as a size mismatch.
        if (cause == ENTRY_OK && bytes.size() != block.size) cause = ENTRY_SIZE_MISMATCH;
        if (cause != ENTRY_OK) {
            findings.push_back({'A', entry.name, entryresulttext(cause)});
        } else {
            const codecfilter* filter = findfilter(block.filter);
            if (filter->decode)
                filter->decode(reinterpret_cast<unsigned char*>(&bytes[0]), bytes.size(), 0, bytes.size());
        }
        // The block's bytes to the files they belong to; a damaged block's
        // files fail with its cause.
        uint64_t at = 0;
        // Each step takes the smaller of the file's and the block's remaining bytes. With files of
        // 3 and 5 bytes over two 4-byte blocks: block 0 gives 3 to the first file, ending it, and
        // 1 to the second; block 1 gives the second its last 4.
        while (at < block.size && file < index.files.size()) {
            const solidfile& f = index.files[file];
            // A file starts only at its first byte and only once; a zero-size file inside a block
            // starts and ends in one pass with take 0.
            if (done == 0 && !lost && !begun) startfile();
            uint64_t take = std::min(f.size - done, block.size - at);
            if (cause != ENTRY_OK) {
                // One finding per file, even when its bytes span several damaged blocks.
                if (!lost) findings.push_back({'A', f.name, "in damaged block " + entry.name});
                lost = true;
            } else if (!lost) {
                const unsigned char* part = reinterpret_cast<const unsigned char*>(bytes.data() + at);
                crc = crc32(crc, part, uInt(take));
                if (begun && take > 0 && !sink->data(part, size_t(take))) lost = true;
            }
            at += take;
            done += take;
            if (done == f.size) endfile(cause != ENTRY_OK ? cause : ENTRY_OK);
        }
    }
    // Empty files after the last block's bytes.
    while (file < index.files.size()) {
        if (!lost && !begun) startfile();
        endfile(ENTRY_OK);
    }
    overlapfindings('A', spans, findings);
    return findings.size() == before ? INSPECT_SOUND : INSPECT_FINDINGS;
}

void packageinspector::identify()
{
    // Runs once per open; without a trailer the program's end is unknown.
    if (identified || info.trailerpos < 0) return;
    identified = true;
    uint32_t size = info.trailer.offsetA;
    if (size > PROGRAM_LIMIT) {
        info.identity.resourcesfault = "the program is larger than a bare program can be";
        return;
    }
    std::string program(size, '\0');
    // A zero-size program skips the read and is handed to readidentity as an empty string.
    if (size == 0 || readat(stream, 0, reinterpret_cast<unsigned char*>(&program[0]), size))
        info.identity = readidentity(program);
    else
        info.identity.resourcesfault = "the program cannot be read";
}

int packageinspector::verify(int codepage, std::vector<finding>& findings)
{
    return check(codepage, nullptr, findings);
}

int packageinspector::extract(int codepage, entrysink* sink, std::vector<finding>& findings)
{
    return check(codepage, sink, findings);
}

int packageinspector::check(int codepage, entrysink* sink, std::vector<finding>& findings)
{
    size_t before = findings.size();
    const PackageTrailer& t = info.trailer;
    if (info.trailerpos < 0) {
        // Reported with package 0, like every finding that concerns no single archive.
        findings.push_back({0, "",
                            "trailer offsets invalid: offsetA " + std::to_string(t.offsetA) + ", offsetB " +
                                std::to_string(t.offsetB) + ", trailer at " +
                                std::to_string(info.searchend + info.distance - (TRAILER_SIZE - TRAILER_MARKER_SIZE)) +
                                " (offsetA < offsetB <= trailer needed)"});
        return INSPECT_FINDINGS;
    }
    identify();
    for (const std::string& fault : identityfaults(info.identity)) findings.push_back({0, "", fault});
    const char* stored[2] = {t.digestA, t.digestB};
    const char* computed[2] = {info.computedA, info.computedB};
    for (int i = 0; i < 2; ++i)
        if (memcmp(stored[i], computed[i], 32) != 0)
            findings.push_back(
                {char('A' + i), "",
                 "digest mismatch: trailer " + std::string(stored[i], 32) + ", installer computes " + computed[i]});
    for (const inspectedarchive* archive : {&info.a, &info.b}) {
        char which = archive == &info.a ? 'A' : 'B';
        // For a solid A, namefindings checks the index's files, since those are A's entries.
        readarchive(which, leadbytesof(codepage), sink, findings);
        namefindings(which, *archive, codepage, findings);
    }
    bool setupprogram = false;
    // For a solid A the search covers the index's files.
    for (const inspectedentry& entry : info.a.entries) setupprogram = setupprogram || issetupprogram(entry.name);
    if (!setupprogram)
        findings.push_back({'A', "", refusalwhy(TOOL_INSPECTOR, RULE_NO_SETUP_PROGRAM, PACKAGE_SETUP_PROGRAM)});
    return findings.size() == before ? INSPECT_SOUND : INSPECT_FINDINGS;
}
