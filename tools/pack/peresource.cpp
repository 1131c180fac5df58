/*
 * Rewrites a PE program's resource section without the system's resource update. readheaders
 * checks the headers and section table into a peimage, findresources finds the section the
 * resource directory starts, and treereader copies the whole tree into owned resdir/resentry
 * nodes, which sortentries puts in loader order. rewrite then lets a change edit that tree
 * (putimages or putleaves) and lays it out afresh with writetree at the section's address. When
 * the program has no resource section, addsection adds one first, and placesection splices the
 * bytes in and patches the headers. listresources runs only the reading half; the input program is
 * never altered, and out is emptied on any failure.
 */
#include "peresource.h"

#include "bytes.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>

namespace {

const uint32_t RT_ICON_TYPE = 3;
const uint32_t ICON_LANGUAGE = 1033;
// Indices into the optional header's data directory array: resources, the certificate table and
// base relocations.
const uint32_t RESOURCE_DIRECTORY = 2;
const uint32_t SECURITY_DIRECTORY = 4;
const uint32_t RELOCATION_DIRECTORY = 5;
const size_t SECTION_HEADER_SIZE = 40;
// Set in an entry's name word for a named entry and in its target word for a subdirectory; the
// other 31 bits are an offset from the start of the resource section.
const uint32_t HIGH_BIT = 0x80000000u;
// Bounds for a resource tree read from an untrusted program: entries visited
// (a directory may be shared, so visits, not directories, are counted) and
// bytes copied.
const uint32_t MAX_VISITS = 1u << 16;
const uint64_t MAX_RESOURCE_BYTES = 256u << 20;
// 2 GiB: neither the rewritten program's size nor the end address of the written resource tree may
// reach it.
const uint64_t PROGRAM_LIMIT = 0x80000000u;
// Type, name, language: the leaves lie three levels down.
const int MAX_DEPTH = 3;
// The section characteristic for initialised data: when the resource section has it, the header's
// total of initialised data follows the section's change in raw size.
const uint32_t INITIALIZED_DATA = 0x40;
const uint32_t NEW_SECTION_FLAGS = 0x40000040u; // initialised data, readable
const size_t DATA_ALIGN = 8;

// Stores v low byte first, as every PE field is stored.
void put16(unsigned char* p, uint16_t v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}
// No bounds check here: callers size the string before writing through the pointer.
unsigned char* at(std::string& bytes, size_t offset) { return reinterpret_cast<unsigned char*>(&bytes[offset]); }

// Rounds up to a multiple of alignment, e.g. alignup(0x1801, 0x200) = 0x1A00; alignment must be
// nonzero, which readheaders' power-of-two checks give for both image alignments.
uint64_t alignup(uint64_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }
bool poweroftwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// One section header's fields as read: virtual size, address, raw size, raw file offset,
// characteristics; header lets the rewrite patch this section's header in place.
struct section {
    size_t header; // offset of its header in the file
    uint32_t vsize, va, rawsize, rawptr, flags;
};

// File offsets of the headers readheaders found, the alignments that govern layout, and the
// sections in table order; every later step indexes the program through these.
struct peimage {
    size_t coff = 0;
    size_t optional = 0;
    size_t directories = 0; // offset of the data directory array
    uint32_t directorycount = 0;
    uint32_t sectionalign = 0;
    uint32_t filealign = 0;
    uint32_t headersize = 0;
    size_t sectiontable = 0;
    std::vector<section> sections;

    // The checksum field lies 64 bytes into the optional header for both PE32 and PE32+.
    size_t checksumat() const { return optional + 64; }
    // Directory slots past the declared count read as 0, as if absent.
    uint32_t directoryrva(const std::string& p, uint32_t i) const
    {
        return i < directorycount ? get32(p, directories + 8 * i) : 0;
    }
    uint32_t directorysize(const std::string& p, uint32_t i) const
    {
        return i < directorycount ? get32(p, directories + 8 * i + 4) : 0;
    }
    // A section's extent in the address space: its virtual size, or its raw size when that is 0,
    // rounded up to the section alignment; with 0x1000 alignment a 0x1234-byte section spans
    // 0x2000, an empty one 0.
    uint64_t span(const section& s) const { return alignup(s.vsize ? s.vsize : s.rawsize, sectionalign); }
};

// Checks the MZ header, PE signature, COFF and optional headers and section table, filling pe; on
// failure pe is left partly filled and the caller returns the error.
int readheaders(const std::string& p, peimage& pe)
{
    if (p.size() < 64 || p[0] != 'M' || p[1] != 'Z') return PE_NOT_PROGRAM;
    // The 32-bit value at 0x3c locates the PE signature; the signature and the 20-byte COFF header
    // after it must lie in the file.
    uint64_t signature = get32(p, 0x3c);
    if (signature + 24 > p.size() || memcmp(p.data() + signature, "PE\0\0", 4) != 0) return PE_NOT_PROGRAM;
    pe.coff = size_t(signature) + 4;
    uint16_t count = get16(p, pe.coff + 2);
    uint16_t optionalsize = get16(p, pe.coff + 16);
    // The optional header follows the COFF header; it must fit the file and be long enough to read
    // its magic.
    pe.optional = pe.coff + 20;
    if (pe.optional + optionalsize > p.size() || optionalsize < 2) return PE_NOT_PROGRAM;
    uint16_t magic = get16(p, pe.optional);
    size_t directories = 0;
    // PE32 (0x10b) and PE32+ (0x20b) put the data directory array at different offsets; the
    // directory count is the 32-bit field just before it.
    if (magic == 0x10b) {
        directories = 96;
    } else if (magic == 0x20b) {
        directories = 112;
    } else {
        return PE_NOT_PROGRAM;
    }
    if (optionalsize < directories) return PE_BAD_HEADERS;
    pe.directorycount = get32(p, pe.optional + directories - 4);
    // At most 16 directories, all inside the optional header, so every later directory read stays
    // in the file.
    if (pe.directorycount > 16 || directories + 8 * uint64_t(pe.directorycount) > optionalsize) return PE_BAD_HEADERS;
    pe.directories = pe.optional + directories;
    pe.sectionalign = get32(p, pe.optional + 32);
    pe.filealign = get32(p, pe.optional + 36);
    pe.headersize = get32(p, pe.optional + 60);
    // Both alignments must be powers of two (alignup and the % test below need them nonzero), file
    // alignment at most 64 KiB and not above section alignment, section alignment at most 256 MiB.
    if (!poweroftwo(pe.filealign) || pe.filealign > 0x10000 || !poweroftwo(pe.sectionalign) ||
        pe.sectionalign < pe.filealign || pe.sectionalign > (1u << 28))
        return PE_BAD_HEADERS;
    if (pe.headersize > p.size()) return PE_BAD_HEADERS;
    pe.sectiontable = pe.optional + optionalsize;
    // The whole section table must lie within both the file and the declared header size.
    if (pe.sectiontable + SECTION_HEADER_SIZE * count > std::min<uint64_t>(p.size(), pe.headersize))
        return PE_BAD_HEADERS;
    uint64_t nextva = 0;
    for (uint16_t i = 0; i < count; ++i) {
        size_t h = pe.sectiontable + SECTION_HEADER_SIZE * i;
        section s{h, get32(p, h + 8), get32(p, h + 12), get32(p, h + 16), get32(p, h + 20), get32(p, h + 36)};
        // A section with raw data must start after the headers and end inside the file; one
        // without raw data may still not point past the end.
        if (s.rawptr > p.size() ||
            (s.rawsize > 0 && (s.rawptr < pe.headersize || uint64_t(s.rawptr) + s.rawsize > p.size())))
            return PE_BAD_HEADERS;
        // Ascending and apart, as the loader requires: a section moved by
        // the rewrite cannot land on another.
        if (s.va < nextva || s.va % pe.sectionalign != 0) return PE_BAD_HEADERS;
        nextva = uint64_t(s.va) + pe.span(s);
        if (nextva > 0xFFFFFFFFu) return PE_BAD_HEADERS;
        pe.sections.push_back(s);
    }
    return PE_OK;
}

struct resdir;

// One directory entry: a subdirectory when dir is set, else a leaf holding a copy of its data and
// the data entry's code page and reserved word; named entries keep the raw name bytes, others an
// integer id.
struct resentry {
    bool named = false;
    uint32_t id = 0;
    std::string name; // UTF-16LE units of a named entry
    std::unique_ptr<resdir> dir;
    std::string data;
    uint32_t codepage = 0;
    uint32_t reserved = 0;
};

// A directory's header fields, kept so the rewritten tree carries them unchanged, and its entries,
// which own every directory below them.
struct resdir {
    uint32_t characteristics = 0;
    uint32_t timestamp = 0;
    uint16_t major = 0;
    uint16_t minor = 0;
    std::vector<resentry> entries;
};

// Copies a resource tree out of section home into owned nodes, resolving every offset from the
// section's raw start; visits and bytes accumulate across the whole tree.
class treereader {
public:
    treereader(const std::string& p, const peimage& pe, const section& home) : p(p), pe(pe), home(home) {}

    bool readdir(uint32_t offset, int depth, resdir& out)
    {
        // Directories may sit only at depths 0 to 2, which also ends a directory that points back
        // at itself; a directory header is 16 bytes.
        if (depth >= MAX_DEPTH || !inside(offset, 16)) return false;
        const size_t base = home.rawptr + size_t(offset);
        out.characteristics = get32(p, base);
        out.timestamp = get32(p, base + 4);
        out.major = get16(p, base + 8);
        out.minor = get16(p, base + 10);
        // Named and id counts are both 16-bit, so count is at most 131070; visits grows before any
        // entry is read, so directories shared by many entries still stop at MAX_VISITS.
        uint32_t count = uint32_t(get16(p, base + 12)) + get16(p, base + 14);
        visits += count;
        if (visits > MAX_VISITS || !inside(offset + 16ull, 8ull * count)) return false;
        out.entries.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            size_t e = base + 16 + 8 * size_t(i);
            uint32_t nameword = get32(p, e);
            uint32_t target = get32(p, e + 4);
            resentry& entry = out.entries[i];
            // A name offset points at a 16-bit length in UTF-16 units followed by that many units;
            // both must lie in the section.
            if (nameword & HIGH_BIT) {
                uint32_t name = nameword & ~HIGH_BIT;
                if (!inside(name, 2)) return false;
                uint16_t units = get16(p, home.rawptr + size_t(name));
                if (!inside(name + 2ull, 2ull * units)) return false;
                entry.named = true;
                entry.name.assign(p, home.rawptr + size_t(name) + 2, 2 * size_t(units));
            } else {
                entry.id = nameword;
            }
            // The high bit of the target marks a subdirectory; otherwise it is the offset of a
            // 16-byte data entry.
            if (target & HIGH_BIT) {
                entry.dir = std::make_unique<resdir>();
                if (!readdir(target & ~HIGH_BIT, depth + 1, *entry.dir)) return false;
            } else if (!readdata(target, entry)) {
                return false;
            }
        }
        return true;
    }

private:
    // Bounds are the section's raw size, not its virtual size; 64-bit arithmetic keeps offset +
    // length from wrapping.
    bool inside(uint64_t offset, uint64_t length) const { return offset + length <= home.rawsize; }

    // A data entry gives an address, not an offset, so the data is copied from whichever section's
    // raw bytes wholly hold it; data lying in no section's raw bytes fails.
    bool readdata(uint32_t offset, resentry& entry)
    {
        if (!inside(offset, 16)) return false;
        size_t base = home.rawptr + size_t(offset);
        uint32_t rva = get32(p, base);
        uint32_t size = get32(p, base + 4);
        entry.codepage = get32(p, base + 8);
        entry.reserved = get32(p, base + 12);
        // Sizes are added before the copy, so the total copied over the tree cannot pass
        // MAX_RESOURCE_BYTES.
        bytes += size;
        if (bytes > MAX_RESOURCE_BYTES) return false;
        for (const section& s : pe.sections) {
            if (rva >= s.va && uint64_t(rva) + size <= uint64_t(s.va) + s.rawsize) {
                entry.data.assign(p, s.rawptr + size_t(rva - s.va), size);
                return true;
            }
        }
        return false;
    }

    const std::string& p;
    const peimage& pe;
    const section& home;
    uint32_t visits = 0;
    uint64_t bytes = 0;
};

// Named entries first in the order they came, then identifiers ascending:
// the order the loader's search expects. False when a directory names one
// entry twice: which of them the loader finds is not defined.
bool sortentries(resdir& dir)
{
    std::stable_sort(dir.entries.begin(), dir.entries.end(), [](const resentry& a, const resentry& b) {
        // Named entries sort before ids; two named ones compare equal, so stable_sort keeps their
        // read order, while ids go ascending.
        if (a.named != b.named) return a.named;
        return !a.named && a.id < b.id;
    });
    // Duplicates: named entries by their bytes in a set, ids, now sorted, against their neighbour,
    // e.g. ids 3, 5, 5 fail at the third.
    std::set<std::string> names;
    for (size_t i = 0; i < dir.entries.size(); ++i) {
        const resentry& entry = dir.entries[i];
        if (entry.named ? !names.insert(entry.name).second
                        : i > 0 && !dir.entries[i - 1].named && dir.entries[i - 1].id == entry.id)
            return false;
    }
    // Subdirectories are sorted and checked recursively, at most MAX_DEPTH levels as read.
    for (resentry& entry : dir.entries)
        if (entry.dir && !sortentries(*entry.dir)) return false;
    return true;
}

// The entry with integer identifier id, made in its sorted place when absent.
resentry& identry(resdir& dir, uint32_t id)
{
    // Named entries are skipped, so place is the first id entry not below id; inserting there
    // keeps sorted order, e.g. ids 1, 4 with id 3 puts it between them. A new entry is an empty
    // leaf.
    auto place = std::find_if(dir.entries.begin(), dir.entries.end(),
                              [id](const resentry& e) { return !e.named && e.id >= id; });
    if (place != dir.entries.end() && place->id == id) return *place;
    resentry made;
    made.id = id;
    return *dir.entries.insert(place, std::move(made));
}

// The subdirectory of entry id, made when absent; null when id holds data.
resdir* subdir(resdir& dir, uint32_t id)
{
    resentry& entry = identry(dir, id);
    if (!entry.dir) {
        // An entry with neither a directory nor data, just made or a zero-length leaf, becomes an
        // empty directory.
        if (!entry.data.empty()) return nullptr;
        entry.dir = std::make_unique<resdir>();
    }
    return entry.dir.get();
}

// Puts each image at RT_ICON, the slot's id, language 1033, replacing a leaf already there and
// keeping other ids and languages; fails when a level holds data where a directory is needed or
// the language entry is a directory.
bool putimages(resdir& root, const std::vector<std::string>& images)
{
    for (const iconslot& slot : iconslots(uint16_t(images.size()))) {
        resdir* type = subdir(root, RT_ICON_TYPE);
        resdir* name = type ? subdir(*type, slot.id) : nullptr;
        if (!name) return false;
        resentry& leaf = identry(*name, ICON_LANGUAGE);
        if (leaf.dir) return false;
        leaf.data = images[slot.entry];
        leaf.codepage = 0;
        leaf.reserved = 0;
    }
    return true;
}

// The tree as a resource section starting at rva: every directory (breadth
// first), the data entries, the names, then the data, each 8-byte aligned.
bool writetree(const resdir& root, uint32_t rva, std::string& out)
{
    std::vector<const resdir*> dirs{&root};
    std::vector<const resentry*> leaves;
    std::vector<const resentry*> names;
    std::map<const resdir*, uint32_t> diroffset;
    std::map<const resentry*, uint32_t> leafoffset;
    std::map<const resentry*, uint32_t> nameoffset;
    uint64_t size = 0;
    // The vector grows as subdirectories are found, giving breadth-first offsets; entries without
    // dir become leaves, and named entries also queue their name.
    for (size_t i = 0; i < dirs.size(); ++i) {
        diroffset[dirs[i]] = uint32_t(size);
        size += 16 + 8 * uint64_t(dirs[i]->entries.size());
        for (const resentry& entry : dirs[i]->entries) {
            if (entry.named) names.push_back(&entry);
            if (entry.dir) {
                dirs.push_back(entry.dir.get());
            } else {
                leaves.push_back(&entry);
            }
        }
    }
    // Data entries follow all directories, 16 bytes each; directory sizes are multiples of 8, so
    // names start 8-aligned.
    for (const resentry* leaf : leaves) {
        leafoffset[leaf] = uint32_t(size);
        size += 16;
    }
    for (const resentry* named : names) {
        nameoffset[named] = uint32_t(size);
        size += 2 + named->name.size();
    }
    // Each leaf's data starts 8-aligned. Example: root, one type, one id, one language give three
    // 24-byte directories (0 to 71), one data entry (72 to 87), then 100 data bytes at 88, size
    // 188.
    std::vector<uint64_t> dataoffset;
    for (const resentry* leaf : leaves) {
        size = alignup(size, DATA_ALIGN);
        dataoffset.push_back(size);
        size += leaf->data.size();
    }
    // Data entries carry rva + offset, so the tree's end address must stay under 2 GiB.
    if (uint64_t(rva) + size >= PROGRAM_LIMIT) return false;

    // The buffer starts zeroed, so alignment gaps are zero.
    out.assign(size_t(size), '\0');
    for (const resdir* dir : dirs) {
        unsigned char* d = at(out, diroffset[dir]);
        put32(d, dir->characteristics);
        put32(d + 4, dir->timestamp);
        put16(d + 8, dir->major);
        put16(d + 10, dir->minor);
        // The header counts named and id entries apart, and entries are written in stored order.
        uint16_t named = uint16_t(
            std::count_if(dir->entries.begin(), dir->entries.end(), [](const resentry& e) { return e.named; }));
        put16(d + 12, named);
        put16(d + 14, uint16_t(dir->entries.size() - named));
        unsigned char* e = d + 16;
        for (const resentry& entry : dir->entries) {
            put32(e, entry.named ? HIGH_BIT | nameoffset[&entry] : entry.id);
            put32(e + 4, entry.dir ? HIGH_BIT | diroffset[entry.dir.get()] : leafoffset[&entry]);
            e += 8;
        }
    }
    for (size_t i = 0; i < leaves.size(); ++i) {
        unsigned char* d = at(out, leafoffset[leaves[i]]);
        // A data entry holds its data's address (section address plus offset), not a file offset.
        put32(d, uint32_t(rva + dataoffset[i]));
        put32(d + 4, uint32_t(leaves[i]->data.size()));
        put32(d + 8, leaves[i]->codepage);
        put32(d + 12, leaves[i]->reserved);
        if (!leaves[i]->data.empty())
            memcpy(at(out, size_t(dataoffset[i])), leaves[i]->data.data(), leaves[i]->data.size());
    }
    for (const resentry* named : names) {
        unsigned char* d = at(out, nameoffset[named]);
        // The length prefix counts UTF-16 units, half the stored bytes.
        put16(d, uint16_t(named->name.size() / 2));
        if (!named->name.empty()) memcpy(d + 2, named->name.data(), named->name.size());
    }
    return true;
}

// The index of the section the resource directory starts, sections.size()
// when the program has none; false when it lies elsewhere than at the start
// of a section.
bool findresources(const std::string& p, const peimage& pe, size_t& index)
{
    uint32_t rva = pe.directoryrva(p, RESOURCE_DIRECTORY);
    index = pe.sections.size();
    // An all-zero resource directory means no resources; a nonzero address that starts no section,
    // such as one inside a section, fails.
    if (rva == 0 && pe.directorysize(p, RESOURCE_DIRECTORY) == 0) return true;
    for (size_t i = 0; i < pe.sections.size(); ++i)
        if (pe.sections[i].va == rva) index = i;
    return index < pe.sections.size();
}

// Leaves root empty when there is no resource section; otherwise reads from offset 0, since the
// directory starts the section, failing on any bound or duplicate.
int readtree(const std::string& p, const peimage& pe, size_t index, resdir& root)
{
    if (index == pe.sections.size()) return PE_OK;
    treereader reader(p, pe, pe.sections[index]);
    if (!reader.readdir(0, 0, root) || !sortentries(root)) return PE_BAD_RESOURCES;
    return PE_OK;
}

// Adds an empty section header for the resources after the last section;
// false when the headers have no room for it or data follows the sections.
bool addsection(std::string& p, peimage& pe)
{
    // The new header goes right after the last one; it must end before the first raw data or the
    // header size and its 40 bytes must be zero, so nothing in the headers is overwritten.
    size_t header = pe.sectiontable + SECTION_HEADER_SIZE * pe.sections.size();
    uint64_t firstraw = pe.headersize;
    uint64_t endraw = pe.headersize;
    // The new section's address follows the highest section end and at least the aligned headers.
    uint64_t endva = alignup(pe.headersize, pe.sectionalign);
    for (const section& s : pe.sections) {
        if (s.rawsize > 0) {
            firstraw = std::min<uint64_t>(firstraw, s.rawptr);
            endraw = std::max<uint64_t>(endraw, uint64_t(s.rawptr) + s.rawsize);
        }
        endva = std::max<uint64_t>(endva, s.va + pe.span(s));
    }
    if (header + SECTION_HEADER_SIZE > firstraw || pe.sections.size() >= 0xFFFF) return false;
    // Only programs that end with the last section's raw data are accepted; the new section's raw
    // data starts there.
    if (p.size() > endraw) return false;
    for (size_t i = 0; i < SECTION_HEADER_SIZE; ++i)
        if (p[header + i] != 0) return false;
    // The file is padded with zeros to the file-aligned end; the new header's sizes stay 0 until
    // placesection writes them.
    endraw = alignup(endraw, pe.filealign);
    p.resize(size_t(endraw), '\0');
    memcpy(at(p, header), ".rsrc\0\0\0", 8);
    put32(at(p, header + 12), uint32_t(endva));
    put32(at(p, header + 20), uint32_t(endraw));
    put32(at(p, header + 36), NEW_SECTION_FLAGS);
    // The COFF section count grows by one, and pe gains the matching entry so placesection treats
    // the new section like any other.
    put16(at(p, pe.coff + 2), uint16_t(pe.sections.size() + 1));
    pe.sections.push_back({header, 0, uint32_t(endva), 0, uint32_t(endraw), NEW_SECTION_FLAGS});
    // With no resource slot in the data directory the section could not be found; rewrite then
    // returns PE_NO_RESOURCES and drops the edited copy.
    if (pe.directorycount <= RESOURCE_DIRECTORY) return false;
    return true;
}

// Puts resources (laid out for the section's address) in place of section
// index of p; the sections after it move when it changes size.
int placesection(const std::string& p, const peimage& pe, size_t index, const std::string& resources, std::string& out)
{
    const section& home = pe.sections[index];
    // Worked case: alignments 0x1000 and 0x200, vsize 0x1800 (span 0x2000), rawsize 0x1800, tree
    // 0x2100 bytes: newraw 0x2200, movedraw 0xA00, movedva 0x1000; a smaller tree makes both
    // negative.
    uint64_t newraw = alignup(resources.size(), pe.filealign);
    int64_t movedva = int64_t(alignup(resources.size(), pe.sectionalign)) - int64_t(pe.span(home));
    int64_t movedraw = int64_t(newraw) - int64_t(home.rawsize);
    uint32_t relocations = pe.directoryrva(p, RELOCATION_DIRECTORY);
    uint64_t homeend = uint64_t(home.rawptr) + home.rawsize;
    // Raw data of earlier sections must end by the resource section's start and of later ones
    // start after its end, or the splice below would cut into them.
    for (size_t i = 0; i < pe.sections.size(); ++i) {
        const section& s = pe.sections[i];
        if (i == index || s.rawsize == 0) continue;
        bool after = i > index;
        if (after ? s.rawptr < homeend : uint64_t(s.rawptr) + s.rawsize > home.rawptr) return PE_BAD_HEADERS;
        // Code and data refer to their sections by address; only the
        // relocations, which only the headers point at, may move.
        if (after && movedva != 0 && s.va != relocations) return PE_FIXED_SECTIONS;
    }
    if (int64_t(p.size()) + movedraw >= int64_t(PROGRAM_LIMIT)) return PE_TOO_LARGE;

    // Splice: bytes before the section, the tree zero-padded to newraw, then everything from the
    // old section end on, now shifted by movedraw.
    out.assign(p, 0, home.rawptr);
    out += resources;
    out.resize(size_t(home.rawptr + newraw), '\0');
    out.append(p, size_t(homeend), std::string::npos);

    // Virtual size becomes the exact tree size, raw size the padded one.
    put32(at(out, home.header + 8), uint32_t(resources.size()));
    put32(at(out, home.header + 16), uint32_t(newraw));
    uint64_t imageend = 0;
    // Later sections shift their address and, with raw data, their file offset; imageend takes the
    // end of every section's span as updated and becomes the image size at optional + 56.
    for (size_t i = 0; i < pe.sections.size(); ++i) {
        section s = pe.sections[i];
        if (i > index) {
            s.va = uint32_t(s.va + movedva);
            if (s.rawsize > 0) s.rawptr = uint32_t(s.rawptr + movedraw);
            put32(at(out, s.header + 12), s.va);
            put32(at(out, s.header + 20), s.rawptr);
        } else if (i == index) {
            s.vsize = uint32_t(resources.size());
            s.rawsize = uint32_t(newraw);
        }
        imageend = std::max<uint64_t>(imageend, s.va + pe.span(s));
    }
    // Directories pointing past the resource section's start move with the sections after it; the
    // resource directory is rewritten just below.
    for (uint32_t d = 0; d < pe.directorycount; ++d) {
        uint32_t rva = pe.directoryrva(p, d);
        if (d != RESOURCE_DIRECTORY && rva > home.va && movedva != 0)
            put32(at(out, pe.directories + 8 * d), uint32_t(rva + movedva));
    }
    put32(at(out, pe.directories + 8 * RESOURCE_DIRECTORY), home.va);
    put32(at(out, pe.directories + 8 * RESOURCE_DIRECTORY + 4), uint32_t(resources.size()));
    put32(at(out, pe.optional + 56), uint32_t(imageend));
    if (home.flags & INITIALIZED_DATA) {
        uint32_t initialised = get32(out, pe.optional + 8);
        put32(at(out, pe.optional + 8), uint32_t(initialised + movedraw));
    }
    // The COFF symbol table pointer is a file offset, so it moves when it lies at or after the old
    // section end.
    uint32_t symbols = get32(out, pe.coff + 8);
    if (symbols >= homeend) put32(at(out, pe.coff + 8), uint32_t(symbols + movedraw));
    // A zero checksum stays zero; otherwise it is recomputed over the finished bytes.
    if (get32(out, pe.checksumat()) != 0) put32(at(out, pe.checksumat()), pechecksum(out, pe.checksumat()));
    return PE_OK;
}

// Depth-first walk recording type, id and language in path; only leaves three levels down are
// reported, named levels as 0, and shallower leaves are skipped.
void listleaves(const resdir& dir, int depth, uint32_t path[MAX_DEPTH], std::vector<resourceleaf>& out)
{
    if (depth >= MAX_DEPTH) return;
    for (const resentry& entry : dir.entries) {
        path[depth] = entry.named ? 0 : entry.id;
        if (entry.dir) {
            listleaves(*entry.dir, depth + 1, path, out);
        } else if (depth == 2) {
            out.push_back({path[0], path[1], path[2], entry.data});
        }
    }
}

} // namespace

const char* peresulttext(int result)
{
    switch (result) {
    case PE_OK: return "rewritten";
    case PE_NOT_PROGRAM: return "not a Windows program";
    case PE_BAD_HEADERS: return "damaged headers or section table";
    case PE_BAD_RESOURCES: return "damaged or oversized resource tree";
    case PE_NO_RESOURCES: return "no resource section and no room for one";
    case PE_FIXED_SECTIONS: return "the resource section cannot grow: a section the code refers to follows it";
    case PE_SIGNED: return "the program is signed: sign the package after packing instead";
    case PE_TOO_LARGE: return "the program would reach 2 GiB";
    default: return "unknown fault";
    }
}

// Reads without changing anything; unlike rewrite it accepts signed programs.
int listresources(const std::string& program, std::vector<resourceleaf>& out)
{
    out.clear();
    peimage pe;
    int result = readheaders(program, pe);
    if (result != PE_OK) return result;
    size_t index = 0;
    if (!findresources(program, pe, index)) return PE_BAD_RESOURCES;
    resdir root;
    result = readtree(program, pe, index, root);
    if (result != PE_OK) return result;
    uint32_t path[MAX_DEPTH] = {0, 0, 0};
    listleaves(root, 0, path, out);
    return PE_OK;
}

namespace {

// The program with its resource tree changed by change (false: the tree
// cannot take the change), the resource section written anew.
template <typename Change>
int rewrite(const std::string& program, std::string& out, Change change)
{
    out.clear();
    peimage pe;
    int result = readheaders(program, pe);
    if (result != PE_OK) return result;
    // A certificate directory means a signature the rewrite would break, so the program is refused
    // before any work.
    if (pe.directoryrva(program, SECURITY_DIRECTORY) != 0 || pe.directorysize(program, SECURITY_DIRECTORY) != 0)
        return PE_SIGNED;
    size_t index = 0;
    if (!findresources(program, pe, index)) return PE_BAD_RESOURCES;
    resdir root;
    result = readtree(program, pe, index, root);
    if (result != PE_OK) return result;
    if (!change(root)) return PE_BAD_RESOURCES;

    // addsection edits a copy and pe; on success index, which findresources set to
    // sections.size(), names the new section.
    std::string base = program;
    if (index == pe.sections.size() && !addsection(base, pe)) return PE_NO_RESOURCES;
    std::string resources;
    // The tree is laid out for the section's address, which placesection keeps.
    if (!writetree(root, pe.sections[index].va, resources)) return PE_TOO_LARGE;
    result = placesection(base, pe, index, resources, out);
    if (result != PE_OK) out.clear();
    return result;
}

// Each leaf in place of every language of its type and identifier.
bool putleaves(resdir& root, const std::vector<resourceleaf>& leaves)
{
    for (const resourceleaf& leaf : leaves) {
        resdir* type = subdir(root, leaf.type);
        resdir* name = type ? subdir(*type, leaf.id) : nullptr;
        if (!name) return false;
        // Clearing drops every language of this type and id, so a later leaf with the same type
        // and id replaces an earlier one; the new entry's code page and reserved word are 0.
        name->entries.clear();
        resentry& entry = identry(*name, leaf.language);
        entry.data = leaf.data;
    }
    return true;
}

} // namespace

int replaceiconimages(const std::string& program, const std::vector<std::string>& images, std::string& out)
{
    return rewrite(program, out, [&](resdir& root) { return putimages(root, images); });
}

int replaceresources(const std::string& program, const std::vector<resourceleaf>& leaves, std::string& out)
{
    return rewrite(program, out, [&](resdir& root) { return putleaves(root, leaves); });
}

// Sums the file as 16-bit little-endian words with end-around carry, skipping the two words of the
// checksum field, then adds the file length; an odd last byte counts as a word with a zero high
// byte.
uint32_t pechecksum(const std::string& program, size_t checksumat)
{
    uint64_t sum = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(program.data());
    for (size_t i = 0; i < program.size(); i += 2) {
        if (i == checksumat || i == checksumat + 2) continue;
        uint32_t word = p[i] | (i + 1 < program.size() ? p[i + 1] << 8 : 0);
        sum += word;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return uint32_t(sum + program.size());
}
