#pragma once
// The device memory image: the external EEPROM contents built from a settings record and decoded
// back into one, and the firmware version reply of the device. A fault is returned, for the
// caller to report.
//
// Layout (offsets in bytes, 16-bit values low byte first, pointer 0 = no item):
//   0-31    left 0 (the device's own; never written by a transfer)
//   32      end offset (number of meaningful bytes, at most 4096)
//   34      pointer to the identification code item (0 or 168)
//   36-58   pointers to Message(1..12)         60-70  pointers to CenterCmd(1..6)
//   72      pointer to the permitted-number table
//   74-167  flags, destination kinds, contact types, must-call mask, six 12-byte numbers,
//           timers (see DeviceImage.cpp)
//   168-    variable area: nibble items, then the permitted-number table
#include "util/Failure.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

class MessageCodec;
struct SettingsRecord;

inline constexpr int kImageBufferSize = 4097;   // offsets 0..4096
inline constexpr int kImageMaxLength = 4096;    // largest end offset a device takes
inline constexpr int kImageHeaderSize = 32;     // block 0, never written to the device
inline constexpr int kImageVariableArea = 168;  // first byte after the fixed area
inline constexpr int32_t kImageMaxTimeMs = 65535 * 20;  // largest time a 16-bit count of 20 ms holds

struct ImageBuild {
    int16_t end = 0;                  // the end offset (see BuildDeviceImage)
    // Set whenever the image must not be sent: the run-time error as it is reported (the module
    // "mdlKV400FileIO." as source) and the line it arose on.
    std::optional<Failure> error;
};
// The texts are coded with codec (the code tables of the program data).
// Builds the image of the record into image (extended to kImageBufferSize bytes when shorter;
// only bytes 0 .. end-1 are written). end is 0 on an error, or above kImageMaxLength when the
// data is too large; an image must not be sent then. A failed build leaves the buffer as it was.
ImageBuild BuildDeviceImage(const SettingsRecord& record, const MessageCodec& codec, QByteArray& image);
// The end offset the builder would write for the record (the image's meaningful length, which
// may exceed kImageMaxLength).
int DeviceImageEnd(const SettingsRecord& record, const MessageCodec& codec);
// Decodes an image (normally kImageBufferSize bytes, possibly from a device, so untrusted) into
// record, which the caller has filled with the defaults first. The image is first checked as a
// whole write leaves it (pointers inside the variable area and before the end offset, items not
// overlapping and leaving no gap, the end offset where the last item ends, every text in known codes); an image
// that fails, as one a stopped write leaves, is an error and nothing is decoded. Never reads
// outside image; on an error record is left as it was.
std::optional<Failure> DecodeDeviceImage(const QByteArray& image, const MessageCodec& codec, SettingsRecord& record);

// Parses the device's version reply (without its CR): when the first three characters are
// digits, returns their value and puts the version text into text ("123" -> "1.23");
// otherwise returns 0 and leaves text alone.
int32_t FirmVersionOf(const QString& reply, QString* text);
