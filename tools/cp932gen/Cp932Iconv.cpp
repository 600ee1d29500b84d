/*
 * Builds the tables by putting one code or one character at a time to iconv and keeping only
 * answers of the expected length. BuildWithIconv asks in both directions separately, while
 * InverseOf derives the encoding from a decoding table alone, so the two can differ for a
 * character that has several codes.
 */
#include "cp932gen/Cp932Iconv.h"

#include <iconv.h>

namespace cp932gen {

bool BuildWithIconv(const char* converter, IconvTables& t) {
    // Everything starts as "none"; the loops below write only what converts. On a false return
    // both tables are left in this state.
    t.toCode.fill(-1);
    t.toChar.fill(0xFFFD);
    // iconv_open takes the target first, then the source. Naming the byte order keeps a byte order
    // mark out of the output, which would spoil the length checks.
    iconv_t enc = iconv_open(converter, "UTF-16LE");
    iconv_t dec = iconv_open("UTF-16LE", converter);
    // iconv_open fails with -1, not null. One direction may have opened, and that one must still
    // be closed.
    if (enc == reinterpret_cast<iconv_t>(-1) || dec == reinterpret_cast<iconv_t>(-1)) {
        if (enc != reinterpret_cast<iconv_t>(-1)) iconv_close(enc);
        if (dec != reinterpret_cast<iconv_t>(-1)) iconv_close(dec);
        return false;
    }

    // Decoding: every single byte and every lead/trail pair that gives one UTF-16 unit.
    auto decode = [&](const char* in, size_t inLen) -> int {
        char16_t out[4];
        char* ip = const_cast<char*>(in);
        char* op = reinterpret_cast<char*>(out);
        size_t il = inLen, ol = sizeof(out);
        // Returns the converter to its initial state, so that a failed or incomplete input cannot
        // colour the next answer.
        iconv(dec, nullptr, nullptr, nullptr, nullptr);
        if (iconv(dec, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return -1;
        // Exactly one unit is two bytes; a surrogate pair would give four and does not fit a table
        // entry.
        if (sizeof(out) - ol != 2) return -1;
        return out[0];
    };
    for (int b = 0; b < 0x100; ++b) {
        const char in[1] = {static_cast<char>(b)};
        const int u = decode(in, 1);
        if (u >= 0) t.toChar[b] = static_cast<char16_t>(u);
    }
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (!IsLeadByte(lead)) continue;
        for (int trail = kFirstTrail; trail <= kLastTrail; ++trail) {
            if (trail == 0x7F) continue;
            const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            const int u = decode(in, 2);
            if (u >= 0) t.toChar[lead * 256 + trail] = static_cast<char16_t>(u);
        }
    }

    // Encoding: every BMP character, so that characters with several codes map as iconv maps them.
    for (int u = 0; u < 0x10000; ++u) {
        // Surrogate halves are no characters by themselves and keep -1.
        if (u >= 0xD800 && u <= 0xDFFF) continue;
        const char16_t in[1] = {static_cast<char16_t>(u)};
        unsigned char out[8];
        char* ip = const_cast<char*>(reinterpret_cast<const char*>(in));
        char* op = reinterpret_cast<char*>(out);
        size_t il = 2, ol = sizeof(out);
        iconv(enc, nullptr, nullptr, nullptr, nullptr);
        if (iconv(enc, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) continue;
        const size_t n = sizeof(out) - ol;
        // Example: the bytes 82 A0 are stored as 0x82 * 256 + 0xA0 = 0x82A0. Any other length
        // leaves -1.
        if (n == 1) t.toCode[u] = out[0];
        else if (n == 2) t.toCode[u] = out[0] * 256 + out[1];
    }
    iconv_close(enc);
    iconv_close(dec);
    return true;
}

std::array<int32_t, 0x10000> InverseOf(const std::array<char16_t, 0x10000>& toChar) {
    std::array<int32_t, 0x10000> toCode;
    toCode.fill(-1);
    for (int code = 0; code < 0x10000; ++code) {
        const char16_t u = toChar[code];
        // Example: if 0x81E0 and 0x8790 both decode to U+2252, the ascending scan stores 0x81E0
        // and the later code finds the entry taken.
        if (u != 0xFFFD && toCode[u] < 0) toCode[u] = code;
    }
    return toCode;
}

}  // namespace cp932gen
