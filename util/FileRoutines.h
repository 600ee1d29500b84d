#pragma once
// Small file and text routines.
#include <QString>
#include <cstdint>

// True when FileStamp(path) is not -1.
bool FileIsPresent(const QString& path);
// -1 when the path names no existing file (a directory counts as missing) or its last-write
// time (local) falls outside the DOS date range 1980-2107; otherwise the DOS date in the high
// 16 bits and the DOS time in the low 16 bits, kept non-negative.
int32_t FileStamp(const QString& path);
// True when the text is exactly one of "0" ... "9".
bool IsDigitText(const QString& text);
