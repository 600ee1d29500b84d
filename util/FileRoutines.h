#pragma once
// Small file and text routines.
#include <QString>
#include <cstdint>

// True when FileStamp(path) is not -1.
bool FileIsPresent(const QString& path);
// -1 when the path names no existing file (a directory counts as missing) or its last-write
// time (local) falls outside the DOS date range 1980-2107; otherwise a non-negative count of
// 2-second DOS time steps since 1980-01-01 00:00 (months counted as 31 days), so that a later
// write gives a larger stamp.
int32_t FileStamp(const QString& path);
// True when the text is exactly one of "0" ... "9".
bool IsDigitText(const QString& text);
