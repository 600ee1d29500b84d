#pragma once
// Japanese texts of the system errors met by the serial layer. Numbers are the error numbers
// that SYSTEM.LOG lines have always carried; a link turns errno into one.
#include <QString>
#include <cstdint>

// Text of a Windows error number; empty for a number without a text (0 and negatives included).
// Insertion places of the message read "引数".
QString SystemErrorText(int32_t windowsErrorNumber);

// The number of an errno value; opening = the error came from opening the device (a missing
// device then reads as not found rather than as a device that stopped working).
//   ENOENT ENOTDIR             2  not found
//   ENXIO ENODEV               2 when opening, else 31 (the device has gone)
//   EACCES EPERM EROFS EBUSY   5  access denied
//   EBADF 6, EINVAL ERANGE 87, ENOTTY ENOSYS EOPNOTSUPP 1 (not a serial device), ENOMEM 8,
//   EMFILE ENFILE 4, ETIMEDOUT 1121, EIO and anything else 1117
int32_t SystemErrorNumber(int err, bool opening = false);
