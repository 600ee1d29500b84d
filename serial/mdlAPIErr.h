#pragma once
// Japanese texts of the system errors met by the serial layer, and the last error fetched.
// Numbers are Windows error numbers: the platform calls translate their errno into one
// (ApiErrorFromErrno) and store it with SetLastAPIError, as the Windows calls leave theirs.
#include <QString>
#include <cstdint>

// Text of a Windows error number; empty for a number without a text (0 and negatives included).
// Insertion places of the message read "引数".
QString ApiErrorText(int32_t windowsErrorNumber);

// The calling thread's last system error (what GetLastError returns on Windows).
void SetLastAPIError(int32_t windowsErrorNumber);
int32_t GetLastAPIError();
// Windows error number for an errno value (0 for 0; unknown values give 31, a general failure).
int32_t ApiErrorFromErrno(int err);

// Reads the thread's last system error into the last error number and its text (empty when
// the table has none). Call it right after the failed call, before any other system call.
void FetchLastAPIError();
// The values left by FetchLastAPIError.
int32_t LastAPIErrorNumber();
QString LastAPIErrorText();
// Last error number := 0 and text := empty, for paths that make no system call.
void ClearLastAPIError();
