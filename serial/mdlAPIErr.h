#pragma once
// Japanese texts of the system errors met by the serial layer, and the last error fetched.
// Numbers are Windows error numbers: the port layer (platform/CommPort.h) translates errno into
// one and leaves it as the thread's last error, as the Windows calls do.
#include <QString>
#include <cstdint>

// Text of a Windows error number; empty for a number without a text (0 and negatives included).
// Insertion places of the message read "引数".
QString ApiErrorText(int32_t windowsErrorNumber);

// The calling thread's last system error (the port layer's win::GetLastError).
void SetLastAPIError(int32_t windowsErrorNumber);
int32_t GetLastAPIError();

// Reads the thread's last system error into the last error number and its text (empty when
// the table has none; after a failed open of a device followed by why, platform/PortAccess.h). Call it right after the failed call, before any other system call.
void FetchLastAPIError();
// The values left by FetchLastAPIError.
int32_t LastAPIErrorNumber();
QString LastAPIErrorText();
// Last error number := 0 and text := empty, for paths that make no system call.
void ClearLastAPIError();
