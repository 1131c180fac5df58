/*
 * Converts entry names between a code page's bytes and UTF-8, and UTF-8 to and from UTF-16LE. It
 * also splits names into components and folds them so that names differing only in case compare
 * equal. A table maps each supported page to its lead-byte test and its iconv charset. toutf8 and
 * fromutf8 refuse a page that is absent, although toutf8 still passes plain ASCII. Conversion uses
 * the Windows API on _WIN32 and iconv elsewhere, under the same contract. Plain-ASCII names skip
 * conversion, so they come out alike on every platform.
 */
#include "namecodec.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#include <locale.h>
#include <wctype.h>
#endif

#include <cstdio>

namespace {

bool lead932(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
// Any byte from 0x81 to 0xFE starts a double-byte character in pages 936, 949 and 950.
bool leadcjk(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

struct codepageentry {
    int codepage;
    leadbytetest islead;
    const char* charset; // iconv's name
};

// A null lead-byte test marks a single-byte page, which splitname and shownname read as one byte
// per character.
const codepageentry CODEPAGES[] = {
    {932, lead932, "CP932"},   {936, leadcjk, "CP936"},   {949, leadcjk, "CP949"},   {950, leadcjk, "CP950"},
    {1250, nullptr, "CP1250"}, {1251, nullptr, "CP1251"}, {1252, nullptr, "CP1252"}, {1253, nullptr, "CP1253"},
    {1254, nullptr, "CP1254"}, {1255, nullptr, "CP1255"}, {1256, nullptr, "CP1256"}, {1257, nullptr, "CP1257"},
    {1258, nullptr, "CP1258"}, {437, nullptr, "CP437"},   {850, nullptr, "CP850"},   {874, nullptr, "CP874"},
};

// Null for a code page the table does not list.
const codepageentry* find(int codepage)
{
    for (const codepageentry& entry : CODEPAGES)
        if (entry.codepage == codepage) return &entry;
    return nullptr;
}

// Bytes 0x20 to 0x7E stay as they are; every other byte becomes four characters, for example 0xE9
// becomes \xE9. This is what toutf8 leaves in out when it fails.
std::string escaped(const std::string& name)
{
    std::string out;
    for (unsigned char c : name) {
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(char(c));
        } else {
            char code[8];
            snprintf(code, sizeof code, "\\x%02X", unsigned(c));
            out += code;
        }
    }
    return out;
}

// Unlike escaped, every byte is escaped, printable ones too; shownname uses this for a character
// it cannot show.
std::string hexbytes(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        char code[8];
        snprintf(code, sizeof code, "\\x%02X", unsigned(c));
        out += code;
    }
    return out;
}

// Characters a terminal acts on or that change how the text around them
// shows: controls, zero-width and direction marks, line separators.
bool hiddencharacter(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}

// True for an empty name.
bool plainascii(const std::string& name)
{
    for (unsigned char c : name)
        if (c < 0x20 || c >= 0x7F) return false;
    return true;
}

#ifndef _WIN32
// text converted by iconv from the charset from to the charset to, in at
// most room bytes, into out; false (out untouched) when not all of it
// converts or, with exact, when iconv could only approximate a character.
bool convert(const char* to, const char* from, const std::string& text, size_t room, bool exact, std::string& out)
{
    // A charset this iconv does not know fails like a bad conversion.
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1)) return false;
    // The room is fixed beforehand. Output that would not fit makes iconv return -1, so the
    // conversion fails rather than truncating.
    std::string converted(room, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inleft = text.size();
    char* at = &converted[0];
    size_t outleft = converted.size();
    size_t result = iconv(cd, &in, &inleft, &at, &outleft);
    iconv_close(cd);
    // Either test catches input that was left unconverted, such as a character cut off at the end.
    if (result == size_t(-1) || inleft != 0) return false;
    // iconv counts the characters it could only approximate in its result.
    if (exact && result != 0) return false;
    // The unused tail is trimmed: the bytes written are the room minus outleft.
    converted.resize(converted.size() - outleft);
    out = converted;
    return true;
}
#endif

} // namespace

char32_t simpleuppercase(char32_t c)
{
    // ASCII is folded by hand so that a plain name folds the same on every platform: 'q' (0x71)
    // minus 32 gives 'Q' (0x51).
    if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 32 : c;
#ifdef _WIN32
    // CharUpperBuffW maps single UTF-16 units, so a code point past U+FFFF is returned unchanged.
    if (c >= 0x10000) return c;
    wchar_t unit = wchar_t(c);
    CharUpperBuffW(&unit, 1);
    return char32_t(unit);
#else
    // The locale is created once, on the first call; when C.UTF-8 cannot be made, characters above
    // ASCII stay unchanged.
    static locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    return unicode ? char32_t(towupper_l(wint_t(c), unicode)) : c;
#endif
}

// U+00E9 is below 0x800, so it takes two bytes: 0xC0|(0xE9>>6) gives 0xC3, and 0x80|(0xE9&0x3F)
// gives 0xA9.
void appendutf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

bool decodeutf8(const std::string& text, std::u32string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size();) {
        unsigned char c = (unsigned char)text[i];
        // The lead byte's pattern sets the length: 110xxxxx gives 2, 1110xxxx gives 3 and 11110xxx
        // gives 4. A continuation byte or 0xF8 and above gives 0, which is refused.
        size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        // 0x7F >> length keeps the lead byte's payload bits: 0x1F for 2 bytes, 0x0F for 3, 0x07
        // for 4.
        char32_t code = length == 1 ? c : c & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            unsigned char next = (unsigned char)text[i + k];
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        // Overlong forms, surrogates and code points past Unicode are no characters.
        static const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        // C0 80, for instance, decodes to 0, which is below least[2] = 0x80, so it is refused as
        // overlong.
        if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        out.push_back(code);
        i += length;
    }
    return true;
}

bool utf8toutf16le(const std::string& text, std::string& out)
{
    std::u32string codes;
    out.clear();
    if (!decodeutf8(text, codes)) return false;
    // Each unit is written low byte first.
    auto put = [&out](char32_t unit) {
        out.push_back(char(unit & 0xFF));
        out.push_back(char(unit >> 8));
    };
    for (char32_t c : codes) {
        // U+1F600 less 0x10000 is 0xF600: its top ten bits give 0xD800 + 0x3D = 0xD83D, and its
        // low ten bits give 0xDC00 + 0x200 = 0xDE00.
        if (c >= 0x10000) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
    }
    return true;
}

bool utf16letoutf8(const std::string& units, std::string& out)
{
    out.clear();
    if (units.size() % 2 != 0) return false;
    auto unitat = [&units](size_t at) {
        return char32_t((unsigned char)units[at] | (unsigned char)units[at + 1] << 8);
    };
    for (size_t at = 0; at < units.size(); at += 2) {
        char32_t unit = unitat(at);
        // A low surrogate may only follow a high one; met alone, it is refused.
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A high surrogate needs a whole second unit, four bytes in all counted from at.
            if (at + 4 > units.size()) return false;
            char32_t low = unitat(at + 2);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            // This reverses the split: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            // This skips the low unit, on top of the loop's own step.
            at += 2;
        }
        appendutf8(out, unit);
    }
    return true;
}

leadbytetest leadbytesof(int codepage)
{
    const codepageentry* entry = find(codepage);
    return entry ? entry->islead : nullptr;
}

bool knowncodepage(int codepage) { return find(codepage) != nullptr; }

bool toutf8(int codepage, const std::string& name, std::string& out)
{
    // out takes the escaped form before any test, so every failure leaves it there and only a
    // success overwrites it.
    out = escaped(name);
    // Plain ASCII succeeds for any code page, even one the table does not list.
    if (plainascii(name)) return true;
    const codepageentry* entry = find(codepage);
    if (!entry || name.find('\0') != std::string::npos) return false;
#ifdef _WIN32
    // The first call only measures; with MB_ERR_INVALID_CHARS, a byte sequence invalid in the page
    // makes it return 0, and that fails.
    int wide = MultiByteToWideChar(UINT(codepage), MB_ERR_INVALID_CHARS, name.data(), int(name.size()), nullptr, 0);
    if (wide <= 0) return false;
    std::wstring text(size_t(wide), L'\0');
    MultiByteToWideChar(UINT(codepage), MB_ERR_INVALID_CHARS, name.data(), int(name.size()), &text[0], wide);
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return false;
    std::string converted(size_t(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, &converted[0], bytes, nullptr, nullptr);
    out = converted;
    return true;
#else
    // The room is four output bytes per input byte plus four; exact is false, so characters iconv
    // could only approximate are accepted in this direction.
    return convert("UTF-8", entry->charset, name, name.size() * 4 + 4, false, out);
#endif
}

std::string shownname(int codepage, const std::string& name)
{
    leadbytetest islead = leadbytesof(codepage);
    std::string out;
    for (size_t i = 0; i < name.size();) {
        // A lead byte joins the next byte into one character, unless it is the name's last byte,
        // which goes alone.
        size_t length = islead && islead((unsigned char)name[i]) && i + 1 < name.size() ? 2 : 1;
        std::string character = name.substr(i, length);
        std::string converted;
        std::u32string codes;
        // Each character is converted on its own. If it fails to convert, or yields a hidden code
        // point, its bytes are shown through hexbytes. Control byte 0x07, for example, converts
        // but is hidden, so it shows as \x07.
        bool shown = toutf8(codepage, character, converted) && decodeutf8(converted, codes);
        for (char32_t c : codes) shown = shown && !hiddencharacter(c);
        out += shown ? converted : hexbytes(character);
        i += length;
    }
    return out;
}

std::string foldedcomponent(int codepage, const std::string& component)
{
    std::string text;
    std::u32string codes;
    // When the component cannot be converted, only ASCII letters are uppercased and every other
    // byte stays as it was.
    if (!toutf8(codepage, component, text) || !decodeutf8(text, codes)) {
        text = component;
        for (char& c : text)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        return text;
    }
    text.clear();
    // Each code point goes through simpleuppercase, so "readme" and "README" fold to the same
    // text.
    for (char32_t c : codes) appendutf8(text, simpleuppercase(c));
    return text;
}

bool fromutf8(int codepage, const std::string& name, std::string& out)
{
    out.clear();
    const codepageentry* entry = find(codepage);
    if (!entry || name.find('\0') != std::string::npos) return false;
    // Plain ASCII is copied as it is, but only after the code page has been found, unlike in
    // toutf8.
    if (plainascii(name)) {
        out = name;
        return true;
    }
#ifdef _WIN32
    int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), int(name.size()), nullptr, 0);
    if (wide <= 0) return false;
    std::wstring text(size_t(wide), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), int(name.size()), &text[0], wide);
    // defaulted reports a character the page lacks; WC_NO_BEST_FIT_CHARS keeps look-alike
    // substitutes out, so any character that does not map exactly fails.
    BOOL defaulted = FALSE;
    int bytes =
        WideCharToMultiByte(UINT(codepage), WC_NO_BEST_FIT_CHARS, text.data(), wide, nullptr, 0, nullptr, &defaulted);
    if (bytes <= 0 || defaulted) return false;
    out.assign(size_t(bytes), '\0');
    WideCharToMultiByte(UINT(codepage), WC_NO_BEST_FIT_CHARS, text.data(), wide, &out[0], bytes, nullptr, nullptr);
    return true;
#else
    // exact is true, so a single approximated character fails the conversion; the room is two
    // bytes per UTF-8 byte plus four.
    return convert(entry->charset, "UTF-8", name, name.size() * 2 + 4, true, out);
#endif
}

std::vector<std::string> splitname(const std::string& name, leadbytetest islead)
{
    // The list starts with one empty part. An empty name gives one empty component, a leading
    // separator gives an empty first one, and "a//b" gives "a", "" and "b".
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = (unsigned char)name[i];
        // The two bytes are copied together, so a trail byte equal to '\\' or '/' never splits; a
        // lead byte at the very end is taken alone.
        if (islead && islead(c) && i + 1 < name.size()) {
            parts.back().append(name, i, 2);
            ++i;
        } else if (c == '\\' || c == '/') {
            parts.emplace_back();
        } else {
            parts.back().push_back(char(c));
        }
    }
    return parts;
}
