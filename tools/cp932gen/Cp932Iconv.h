#pragma once
// The CP932 tables as glibc iconv gives them: the build generates the program's tables from
// these (main.cpp), and a test compares the program's tables with them.
#include <array>
#include <cstdint>

namespace cp932gen {

struct IconvTables {
    std::array<int32_t, 0x10000> toCode;   // UTF-16 unit -> code (0x00-0xFF, lead*256+trail), -1 none
    std::array<char16_t, 0x10000> toChar;  // code -> UTF-16 unit, 0xFFFD none
};

// Lead bytes of a double-byte code: 0x81-0x9F and 0xE0-0xFC.
constexpr bool IsLeadByte(int b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
constexpr int kFirstTrail = 0x40;
constexpr int kLastTrail = 0xFC;

// False when iconv has no converter of that name in both directions.
bool BuildWithIconv(const char* converter, IconvTables& tables);

// The encoding table the program derives from the decoding table: for each character the first
// code (single bytes, then double bytes, in ascending order) that decodes to it.
std::array<int32_t, 0x10000> InverseOf(const std::array<char16_t, 0x10000>& toChar);

}  // namespace cp932gen
