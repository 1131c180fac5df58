// The x86 branch filter: the 32-bit displacement after each call (E8) and
// jump (E9) opcode becomes the absolute target, counted from the start of
// the data. Calls to one function from many places then carry one value,
// which LZMA finds as a repeat. Only displacements within 16 MiB either way
// are changed (their top byte is 00 or FF, as in code; rarely so in other
// data), and the result keeps that form, 25 bits wide and sign-extended, so
// decoding meets exactly the positions encoding changed and undoes them.
#include "codecs.h"

namespace {

const size_t OPERAND = 4;

uint32_t load(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void store(unsigned char* p, uint32_t value)
{
    for (size_t i = 0; i < OPERAND; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Changes the operands of the part's opcodes: part holds length bytes from
// offset at of data of size bytes. Returns how many of them are final: all
// but an opcode whose operand the part does not hold whole.
template <bool ENCODE>
size_t convert(unsigned char* part, size_t length, uint64_t at, uint64_t size)
{
    if (size <= OPERAND) return length;
    size_t i = 0;
    while (at + i < size - OPERAND) {
        if (i >= length) return length;
        if ((part[i] & 0xFE) != 0xE8) {
            ++i;
            continue;
        }
        if (i + 1 + OPERAND > length) return i;
        // The bytes after an opcode are its operand whether it is changed
        // or not: no later opcode is looked for among them. Whether one is
        // changed then depends on bytes only its own change touches, and
        // decoding decides as encoding did.
        uint32_t value = load(part + i + 1);
        uint32_t top = value >> 24;
        if (top == 0 || top == 0xFF) {
            // The instruction's end, where the displacement counts from.
            uint32_t end = uint32_t(at + i + 1 + OPERAND);
            value = ENCODE ? value + end : value - end;
            value &= 0x01FFFFFF;
            if (value & 0x01000000) value |= 0xFE000000;
            store(part + i + 1, value);
        }
        i += 1 + OPERAND;
    }
    return length;
}

void encodex86(unsigned char* data, size_t size) { convert<true>(data, size, 0, size); }
size_t decodex86(unsigned char* part, size_t length, uint64_t at, uint64_t size)
{
    return convert<false>(part, length, at, size);
}

} // namespace

extern const codecfilter X86_FILTER = {FILTER_X86, "x86", encodex86, decodex86};
