#pragma once
// The recorded-voice view of the service window ("録音音声"): 16 lengths taken from the device
// image and the bars that show them.
#include <QByteArray>

#include <array>
#include <cstdint>

inline constexpr int kVoiceCount = 16;
// A length of this much fills the full height of the view.
inline constexpr int kVoiceFullLength = 304;

using VoiceLengthArray = std::array<int32_t, kVoiceCount>;

// length(i) = image[224 + i] * 256 + image[240 + i] - base(i); bytes past the end count as 0.
VoiceLengthArray VoiceLengths(const QByteArray& image);
// The lengths lie in bytes 224 ... 255: an image that stops before their end holds none (a
// read that did not reach them).
inline constexpr int kVoiceBytesEnd = 256;
inline bool HoldsVoiceLengths(const QByteArray& image) { return image.size() >= kVoiceBytesEnd; }

// Bar i in a view of width x height pixels. Edges are rounded to the nearest integer (halves to
// the even one); right and bottom are exclusive. filled is false for a length of 0 or less; a
// length above the full length gives a bar of the full height (top clipped to 0).
struct VoiceBar {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool filled = false;
};
VoiceBar VoiceBarAt(int index, int width, int height, int32_t length);
