/*
 * Builds a Windows version resource (a VS_VERSION_INFO tree of nested blocks) from a Name=Value
 * text file, and reads one back. parseversionfile checks each line into a versioninfo, then builds
 * the resource with versionresource to be sure its length fits 16 bits. versionresource writes
 * each block with openblock, appends its value and children, then closeblock patches its length,
 * so blocks must be closed innermost first. readversionresource walks the same layout through
 * blockreader, checking each block against its parent's bounds, and then checks that the
 * translation and the version strings agree with the string table and the fixed part.
 */
#include "versioninfo.h"

#include "bytes.h"
#include "namecodec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The only string names parseversionfile accepts besides Language and CodePage, listed in this
// order in its error message.
const char* const STRING_NAMES[] = {"Comments",     "CompanyName",    "FileDescription", "FileVersion",
                                    "InternalName", "LegalCopyright", "LegalTrademarks", "OriginalFilename",
                                    "PrivateBuild", "ProductName",    "ProductVersion",  "SpecialBuild"};
// parseversionfile fails unless each of these appears.
const char* const REQUIRED_NAMES[] = {"FileDescription", "FileVersion", "ProductName", "ProductVersion"};

// readversionresource rejects a root whose fixed part does not begin with this value.
const uint32_t FIXED_SIGNATURE = 0xFEEF04BDu;
const uint32_t FIXED_STRUCTURE_VERSION = 0x00010000u;
const uint32_t FIXED_FLAGS_MASK = 0x3F;
const uint32_t OS_NT_WINDOWS32 = 0x00040004u;
const uint32_t FILE_TYPE_APPLICATION = 1;
// The fixed part as versionresource writes it: thirteen 32-bit fields, 13 * 4 = 52 bytes;
// readversionresource requires exactly this value length.
const size_t FIXED_SIZE = 52;
const uint16_t TYPE_BINARY = 0;
const uint16_t TYPE_TEXT = 1;
// Three 16-bit fields, before the key.
const size_t HEADER_SIZE = 6; // length, value length, type
// A version file is a few lines; the bound keeps a wrong file name from
// being read as one.
const size_t MAX_VERSION_FILE = 64 * 1024;
const int MAX_DEPTH = 4;

// Rounds up to a multiple of four, e.g. 6 to 8 and 8 to 8.
size_t align4(size_t n) { return (n + 3) & ~size_t(3); }

// Little-endian: the low byte first.
void put16(std::string& out, uint16_t v)
{
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}

// Low half first, so 0x12345678 is written as 78 56 34 12.
void put32(std::string& out, uint32_t v)
{
    put16(out, uint16_t(v & 0xFFFF));
    put16(out, uint16_t(v >> 16));
}

// UTF-16LE of text (valid UTF-8) with its terminating zero.
std::string utf16z(const std::string& text)
{
    std::string out;
    utf8toutf16le(text, out);
    put16(out, 0);
    return out;
}

// Opens a block at the end of out: its header, key and the padding after it.
// Returns where the block starts; closeblock writes its length.
size_t openblock(std::string& out, const char* key, uint16_t valuelength, uint16_t type)
{
    // Pads the previous block's end so that every block starts on a four-byte boundary.
    out.resize(align4(out.size()), '\0');
    size_t start = out.size();
    // The length is written as zero here and patched by closeblock once the children are appended.
    put16(out, 0);
    put16(out, valuelength);
    put16(out, type);
    out += utf16z(key);
    // The value starts aligned after the key, where blockreader::read looks for it with align4.
    out.resize(align4(out.size()), '\0');
    return start;
}

void closeblock(std::string& out, size_t start)
{
    // The length runs from the block's start to the current end, children included; only its low
    // 16 bits are stored.
    size_t length = out.size() - start;
    out[start] = char(length & 0xFF);
    out[start + 1] = char(length >> 8);
}

bool knownname(const std::string& key)
{
    for (const char* name : STRING_NAMES)
        if (key == name) return true;
    return false;
}

const versionstring* findstring(const versioninfo& info, const char* key)
{
    for (const versionstring& s : info.strings)
        if (s.key == key) return &s;
    return nullptr;
}

// One to four dot-separated decimal numbers of at most 65535; missing parts
// are zero.
bool parseversion(const std::string& text, uint16_t out[4])
{
    // Parts not given stay zero: "1.2" gives {1, 2, 0, 0}.
    std::fill(out, out + 4, uint16_t(0));
    size_t part = 0, at = 0;
    while (true) {
        size_t end = text.find('.', at);
        if (end == std::string::npos) end = text.size();
        // Rejects a fifth part, an empty part ("", "1..2", "1."), and more than five digits.
        if (part == 4 || end == at || end - at > 5) return false;
        uint32_t value = 0;
        for (size_t i = at; i < end; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            value = value * 10 + uint32_t(text[i] - '0');
        }
        // Five digits can reach 99999, so the range is checked after parsing.
        if (value > 0xFFFF) return false;
        out[part++] = uint16_t(value);
        if (end == text.size()) return true;
        at = end + 1;
    }
}

// The digits of text from first to end in base 10 or 16 into out; false
// for none, another character, or more than fit 16 bits.
bool parsedigits(const std::string& text, size_t first, size_t end, uint32_t base, uint16_t& out)
{
    // An empty range is no number.
    if (first >= end || end > text.size()) return false;
    uint32_t value = 0;
    for (size_t i = first; i < end; ++i) {
        char c = text[i];
        int digit = c >= '0' && c <= '9'                 ? c - '0'
                    : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                         : -1;
        if (digit < 0) return false;
        value = value * base + uint32_t(digit);
        // Checked after each digit, so value never grows past 16 bits times the base and cannot
        // overflow.
        if (value > 0xFFFF) return false;
    }
    out = uint16_t(value);
    return true;
}

// A language or code page: decimal, or hex after 0x, at most 0xFFFF.
bool parsenumber(const std::string& text, uint16_t& out)
{
    // "0x" alone is not hex and then fails as decimal on the 'x'; "0x0409" reads as 1033 and
    // "1252" as 1252.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    size_t first = hex ? 2 : 0;
    // The length limit caps the digits (four hex, five decimal); parsedigits still rejects values
    // such as 70000.
    return text.size() - first <= (hex ? 4u : 5u) && parsedigits(text, first, text.size(), hex ? 16 : 10, out);
}

std::string trimmed(const std::string& text)
{
    // Only spaces and tabs are trimmed.
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string linewhy(size_t line, const std::string& key, const std::string& what)
{
    return "line " + std::to_string(line) + ": " + (key.empty() ? "" : key + ": ") + what;
}

// Reading a block back: bounds-checked views over the resource's bytes.
struct blockview {
    size_t start = 0, end = 0; // the block's bytes
    uint16_t valuelength = 0, type = 0;
    std::string key;     // UTF-8
    size_t value = 0;    // where the value starts
    size_t children = 0; // where the children start (after the value)
};

class blockreader {
public:
    explicit blockreader(const std::string& bytes) : b(bytes) {}

    // The block at start, inside limit; false with why when it does not fit.
    bool read(size_t start, size_t limit, bool textvalue, blockview& out, std::string& why)
    {
        // Each bound is checked before any field is read, so no read passes limit.
        if (start + HEADER_SIZE > limit) return fail(why, "a block's header lies past its parent");
        out.start = start;
        size_t length = get16(b, start);
        out.valuelength = get16(b, start + 2);
        out.type = get16(b, start + 4);
        // A length below the header is rejected, which also guarantees that children always moves
        // forward.
        if (length < HEADER_SIZE || start + length > limit) return fail(why, "a block's length lies past its parent");
        out.end = start + length;
        size_t at = start + HEADER_SIZE;
        if (!readtext(at, out.end, out.key, at)) return fail(why, "a block's name is not terminated UTF-16");
        out.value = align4(at);
        size_t valuebytes = out.valuelength;
        // Some writers count a text value in bytes, not characters: the text
        // itself ends at its zero, which readtext finds.
        if (textvalue) valuebytes = std::min(2 * valuebytes, out.end - std::min(out.end, align4(at)));
        if (out.value > out.end || out.value + valuebytes > out.end) {
            // An empty value may end the block without its padding.
            if (valuebytes != 0) return fail(why, out.key + ": its value lies past the block");
            out.value = out.end;
        }
        // Children begin at the next four-byte boundary after the value.
        out.children = align4(out.value + valuebytes);
        return true;
    }

    // UTF-16 text from at up to its zero, inside end, as UTF-8; next
    // receives where it stops. False when it is not terminated or not UTF-16.
    bool readtext(size_t at, size_t end, std::string& out, size_t& next) const
    {
        size_t zero = at;
        while (zero + 2 <= end && get16(b, zero) != 0) zero += 2;
        if (zero + 2 > end || !utf16letoutf8(b.substr(at, zero - at), out)) return false;
        next = zero + 2;
        return true;
    }
    // The children of parent, in order.
    bool children(const blockview& parent, bool textvalues, std::vector<blockview>& out, std::string& why)
    {
        out.clear();
        // Fewer than HEADER_SIZE bytes left are taken as trailing padding, not a child.
        for (size_t at = parent.children; at + HEADER_SIZE <= parent.end;) {
            blockview child;
            if (!read(at, parent.end, textvalues, child, why)) return false;
            out.push_back(child);
            // Each sibling starts aligned after the previous one ends.
            at = align4(child.end);
        }
        return true;
    }

    // A reference: the reader must not outlive the bytes it was given.
    const std::string& b;

private:
    static bool fail(std::string& why, const char* what) { return fail(why, std::string(what)); }
    static bool fail(std::string& why, const std::string& what)
    {
        why = what;
        return false;
    }
};

// Four hex digits at at, e.g. a table named "040904b0" gives 0x0409 and then 0x04b0.
bool hex4(const std::string& text, size_t at, uint16_t& out) { return parsedigits(text, at, at + 4, 16, out); }

// The numbers of a version string agree with the fixed part (a string that
// is not numbers, such as "1.0 beta", is left to the vendor).
bool agrees(const versioninfo& info, const char* key, const uint16_t fixed[4])
{
    const versionstring* s = findstring(info, key);
    uint16_t parsed[4];
    // True when the string is missing or not numbers, otherwise only when all four parts equal the
    // fixed part.
    return !s || !parseversion(s->value, parsed) || std::equal(parsed, parsed + 4, fixed);
}

} // namespace

bool parseversionfile(const std::string& text, versioninfo& out, std::string& why)
{
    // Reset first, so a failure never leaves strings from an earlier call.
    out = versioninfo();
    if (text.size() > MAX_VERSION_FILE) {
        why = "the version file is larger than " + std::to_string(MAX_VERSION_FILE / 1024) + " KiB";
        return false;
    }
    // A UTF-8 byte order mark at the start is skipped.
    size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    bool language = false, codepage = false;
    for (size_t line = 1; at < text.size(); ++line) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string content = text.substr(at, end - at);
        at = end + 1;
        // Lines may end in CRLF or LF.
        if (!content.empty() && content.back() == '\r') content.pop_back();
        std::u32string codes;
        // Every line, comments and blank ones included, must be UTF-8.
        if (!decodeutf8(content, codes)) {
            why = linewhy(line, "", "not UTF-8 text");
            return false;
        }
        std::string stripped = trimmed(content);
        if (stripped.empty() || stripped[0] == '#') continue;
        // Split at the first '=', so a value may itself contain '='.
        size_t equals = content.find('=');
        if (equals == std::string::npos) {
            why = linewhy(line, "", "not a Name=Value line");
            return false;
        }
        std::string key = trimmed(content.substr(0, equals));
        std::string value = trimmed(content.substr(equals + 1));
        if (key.empty()) {
            why = linewhy(line, "", "no name before '='");
            return false;
        }
        if (value.empty()) {
            why = linewhy(line, key, "no value");
            return false;
        }
        // Checks the whole line, name and value; only tab is allowed below 0x20.
        for (char32_t c : codes)
            if (c < 0x20 && c != '\t') {
                why = linewhy(line, key, "a control character in the line");
                return false;
            }
        // Language and CodePage become numbers, not strings; each stays zero when its line is
        // absent.
        if (key == "Language" || key == "CodePage") {
            bool& seen = key == "Language" ? language : codepage;
            if (seen) {
                why = linewhy(line, key, "given twice");
                return false;
            }
            seen = true;
            if (!parsenumber(value, key == "Language" ? out.language : out.codepage)) {
                why = linewhy(line, key, "not a number from 0 to 65535 (decimal, or hex after 0x)");
                return false;
            }
            continue;
        }
        if (!knownname(key)) {
            std::string names;
            for (const char* name : STRING_NAMES) names += std::string(names.empty() ? "" : ", ") + name;
            why = linewhy(line, key, "not a version string name (" + names + ", Language, CodePage)");
            return false;
        }
        if (findstring(out, key.c_str())) {
            why = linewhy(line, key, "given twice");
            return false;
        }
        // The two version strings also set the fixed part's numbers, while their text is kept as
        // written.
        if (key == "FileVersion" || key == "ProductVersion") {
            if (!parseversion(value, key == "FileVersion" ? out.fileversion : out.productversion)) {
                why = linewhy(line, key, "not a version of one to four dot-separated numbers from 0 to 65535");
                return false;
            }
        }
        // A string longer than a block can hold cannot be written.
        std::u32string valuecodes;
        decodeutf8(value, valuecodes);
        // Counts code points; the value was already checked as UTF-8 with its line, so decoding
        // cannot fail here.
        if (valuecodes.size() > 4096) {
            why = linewhy(line, key, "longer than 4096 characters");
            return false;
        }
        out.strings.push_back({key, value});
    }
    for (const char* name : REQUIRED_NAMES)
        if (!findstring(out, name)) {
            why = std::string("no ") + name +
                  " line: FileDescription, FileVersion, ProductName and ProductVersion "
                  "are required";
            return false;
        }
    // The resource is built only to measure it: the root's length must fit its 16-bit field.
    if (versionresource(out).size() > 0xFFFF) {
        why = "the strings together are longer than a version resource can hold (64 KiB)";
        return false;
    }
    return true;
}

std::string versionresource(const versioninfo& info)
{
    std::string out;
    // The root's value is the binary fixed part, FIXED_SIZE bytes.
    size_t root = openblock(out, "VS_VERSION_INFO", uint16_t(FIXED_SIZE), TYPE_BINARY);
    put32(out, FIXED_SIGNATURE);
    put32(out, FIXED_STRUCTURE_VERSION);
    put32(out, uint32_t(info.fileversion[0]) << 16 | info.fileversion[1]);
    put32(out, uint32_t(info.fileversion[2]) << 16 | info.fileversion[3]);
    put32(out, uint32_t(info.productversion[0]) << 16 | info.productversion[1]);
    put32(out, uint32_t(info.productversion[2]) << 16 | info.productversion[3]);
    put32(out, FIXED_FLAGS_MASK);
    put32(out, 0); // flags: a release build
    put32(out, OS_NT_WINDOWS32);
    put32(out, FILE_TYPE_APPLICATION);
    put32(out, 0); // subtype
    put32(out, 0); // date, high
    put32(out, 0); // date, low

    size_t fileinfo = openblock(out, "StringFileInfo", 0, TYPE_TEXT);
    char tablename[9];
    // Eight lowercase hex digits, language then code page: 1033 and 1200 give "040904b0", which
    // readversionresource parses back with hex4.
    snprintf(tablename, sizeof tablename, "%04x%04x", unsigned(info.language), unsigned(info.codepage));
    size_t table = openblock(out, tablename, 0, TYPE_TEXT);
    for (const versionstring& s : info.strings) {
        std::string value = utf16z(s.value);
        // A text value length counts 16-bit characters, the terminating zero included.
        size_t string = openblock(out, s.key.c_str(), uint16_t(value.size() / 2), TYPE_TEXT);
        out += value;
        closeblock(out, string);
    }
    // Closed innermost first, so each length takes in the blocks inside it.
    closeblock(out, table);
    closeblock(out, fileinfo);

    size_t varinfo = openblock(out, "VarFileInfo", 0, TYPE_TEXT);
    // Four bytes: the language, then the code page, matching the table name.
    size_t translation = openblock(out, "Translation", 4, TYPE_BINARY);
    put16(out, info.language);
    put16(out, info.codepage);
    closeblock(out, translation);
    closeblock(out, varinfo);
    closeblock(out, root);
    return out;
}

bool readversionresource(const std::string& block, versioninfo& out, std::string& why)
{
    out = versioninfo();
    blockreader reader(block);
    blockview root;
    if (block.size() > 0xFFFF + 3) {
        why = "larger than a version block can be";
        return false;
    }
    // The root's value is binary, so its valuelength is taken in bytes.
    if (!reader.read(0, block.size(), false, root, why)) return false;
    if (root.key != "VS_VERSION_INFO") {
        why = "the block is not named VS_VERSION_INFO";
        return false;
    }
    if (root.valuelength != FIXED_SIZE || get32(block, root.value) != FIXED_SIGNATURE) {
        why = "no fixed part with its signature";
        return false;
    }
    uint32_t fixed[4];
    // The version fields follow the signature and the structure version, eight bytes into the
    // fixed part.
    for (int i = 0; i < 4; ++i) fixed[i] = get32(block, root.value + 8 + 4 * size_t(i));
    for (int i = 0; i < 2; ++i) {
        out.fileversion[2 * i] = uint16_t(fixed[i] >> 16);
        out.fileversion[2 * i + 1] = uint16_t(fixed[i]);
        out.productversion[2 * i] = uint16_t(fixed[2 + i] >> 16);
        out.productversion[2 * i + 1] = uint16_t(fixed[2 + i]);
    }
    std::vector<blockview> sections;
    if (!reader.children(root, false, sections, why)) return false;
    bool table = false, translation = false;
    uint16_t translated[2] = {0, 0};
    for (const blockview& section : sections) {
        // Only the first StringFileInfo with a table is read, and only its first table; later ones
        // are ignored.
        if (section.key == "StringFileInfo" && !table) {
            std::vector<blockview> tables;
            if (!reader.children(section, false, tables, why)) return false;
            // An empty StringFileInfo leaves table unset, so a later one may still supply the
            // table.
            if (tables.empty()) continue;
            const blockview& first = tables[0];
            if (first.key.size() != 8 || !hex4(first.key, 0, out.language) || !hex4(first.key, 4, out.codepage)) {
                why = "a string table named '" + first.key + "', not eight hex digits";
                return false;
            }
            table = true;
            std::vector<blockview> strings;
            if (!reader.children(first, true, strings, why)) return false;
            for (const blockview& s : strings) {
                std::string text;
                size_t next = 0;
                // A string with valuelength zero reads as empty text.
                if (s.valuelength != 0 && !reader.readtext(s.value, s.end, text, next)) {
                    why = s.key + ": its value is not terminated UTF-16";
                    return false;
                }
                out.strings.push_back({s.key, text});
            }
        } else if (section.key == "VarFileInfo") {
            std::vector<blockview> vars;
            if (!reader.children(section, false, vars, why)) return false;
            for (const blockview& var : vars)
                if (var.key == "Translation" && var.valuelength >= 4 && !translation) {
                    translation = true;
                    translated[0] = get16(block, var.value);
                    translated[1] = get16(block, var.value + 2);
                }
        }
    }
    // Checked only when both a table and a translation were found.
    if (table && translation && (translated[0] != out.language || translated[1] != out.codepage)) {
        why = "the translation names another string table than the one present";
        return false;
    }
    if (!agrees(out, "FileVersion", out.fileversion) || !agrees(out, "ProductVersion", out.productversion)) {
        why = "a version string whose numbers differ from the fixed part";
        return false;
    }
    return true;
}

std::string versiontext(const uint16_t version[4])
{
    return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]) + "." +
           std::to_string(version[3]);
}
