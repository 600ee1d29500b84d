/*
 * Turns 32 bytes of the device image into 16 lengths, and one length into the pixel edges of its
 * bar. The two steps share no state, so a caller can keep the lengths and ask for bars again at
 * every new view size.
 */
#include "transfer/VoiceLengths.h"

#include <algorithm>

namespace {

constexpr std::array<int32_t, kVoiceCount> kBase{0,    320,  640,  960,  2048, 2368, 2688, 3008,
                                                  4096, 4416, 4736, 5056, 6144, 6464, 6784, 7104};

int ByteAt(const QByteArray& image, int offset) {
    return offset < image.size() ? static_cast<uint8_t>(image[offset]) : 0;
}

// num / den to the nearest integer, halves to the even one (den > 0).
int64_t RoundDiv(int64_t num, int64_t den) {
    int64_t q = num / den;
    int64_t r = num % den;
    // Division truncates towards zero; this moves the remainder into 0 ... den - 1. -5 / 2 becomes
    // -3 rest 1, a tie that rounds to -2.
    if (r < 0) {
        r += den;
        --q;
    }
    if (2 * r > den || (2 * r == den && (q & 1))) ++q;
    return q;
}

}  // namespace

VoiceLengthArray VoiceLengths(const QByteArray& image) {
    VoiceLengthArray lengths{};
    // Index 4 with bytes 8 and 152: 8 * 256 + 152 - 2048 = 152.
    for (int i = 0; i < kVoiceCount; ++i)
        lengths[i] = ByteAt(image, 224 + i) * 256 + ByteAt(image, 240 + i) - kBase[i];
    return lengths;
}

VoiceBar VoiceBarAt(int index, int width, int height, int32_t length) {
    VoiceBar bar;
    bar.left = static_cast<int>(RoundDiv(int64_t{index} * width, kVoiceCount));
    bar.right = static_cast<int>(RoundDiv(int64_t{bar.left} * kVoiceCount + width, kVoiceCount));
    bar.bottom = height;
    // Height 40 and length 152 give 6080 / 304 = 20, half the view.
    const int64_t top = RoundDiv(int64_t{height} * kVoiceFullLength - int64_t{height} * length, kVoiceFullLength);
    bar.top = static_cast<int>(std::clamp<int64_t>(top, 0, height));
    bar.filled = length > 0 && bar.top < bar.bottom;
    return bar;
}
