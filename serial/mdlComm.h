#pragma once
// Numbered serial ports COM0 ... COM9 for the rest of the program: probe, open for overlapped
// I/O, buffers, line settings, time-outs, purge, byte-array writes and reads, modem lines,
// waiting bytes, close. Results are 0 for success and -1 for failure unless said; every failed
// port call goes to the reporter that the port's opener handed G_CommOpen, with its routine
// text. Waits sleep on the port's readiness; none of them lets window events run. A port is
// used by one thread at a time.
#include "platform/CommPort.h"
#include "serial/SerialLink.h"

#include <cstdint>
#include <functional>
#include <span>

inline constexpr int16_t kCommPortCount = 10;  // COM0 ... COM9

// Handle of COMn: 0 before the first use, -1 while closed, else the open port.
int32_t G_CommHandle(int16_t n);
// Events of the port's overlapped reads and writes (0 when none).
int32_t G_CommReadEvent(int16_t n);
int32_t G_CommWriteEvent(int16_t n);

// What the opener of a port hands it: where failed calls go, and a wake-up descriptor (-1:
// none) that ends the port's waits early when it becomes readable (a Cancel button).
struct CommHooks {
    SerialReporter report = SysLogReporter();
    int wakeFd = -1;
};

// 1 already open in this program, 0 exists and is free, -1 otherwise (no message, except a
// failed close of the probe, which goes to report).
int16_t G_CheckComm(int16_t n, const SerialReporter& report = SysLogReporter());
// 1 already open (nothing done), 0 opened, -1 out of range or the open failed. The hooks stay
// with the port until it is opened again.
int16_t G_CommOpen(int16_t n, CommHooks hooks = {});
// 0 closed (also when it was not open), -1 out of range or the handle could not be closed.
int16_t G_CommClose(int16_t n);
int16_t G_SetCommBuf(int16_t n, int32_t outputSize, int32_t inputSize);
// -2 when the mode text ("9600,n,8,1") is refused.
int16_t G_SetCommState(int16_t n, const QString& settings);
int16_t G_SetCommTimeouts(int16_t n, int32_t readConstant, int32_t writeConstant);
int16_t G_ClearQue(int16_t n, int32_t purgeFlags);
// Sends bytes[0] ... bytes[size - 2]: the count sent is the array's upper index bound, so a
// k-byte frame is held in k + 1 elements and the last one is never sent.
int16_t G_SendMsgByte(int16_t n, std::span<const uint8_t> bytes);
// Reads up to count bytes into buffer[0] ...; the number read, -1 on failure or when nothing
// was read. Never reads more than buffer holds. Waits at most the read time-out, sleeping on
// the port; the port's wake-up descriptor ends the wait (-1).
int16_t G_RcvMsgByte(int16_t n, std::span<uint8_t> buffer, int16_t count);
// Takes what is waiting now, at most buffer.size() bytes (and 32767), without asking the count
// first and without waiting: the number read (0: nothing there), -1 on failure. A line that
// has dropped reads as nothing; the next wait tells it.
int16_t G_RcvWaiting(int16_t n, std::span<uint8_t> buffer);
int16_t G_GetCommModemStatus(int16_t n, int16_t& cts, int16_t& dsr, int16_t& ring, int16_t& rlsd);
// Bytes waiting in the input queue, -1 on failure. Also clears the port's error state.
int32_t G_GetReceiveLength(int16_t n);

// The port set-up after a successful G_CommOpen: buffers 1024/1024, purge of both queues,
// "9600,n,8,1", time-outs 100/100 ms, RTS raised. Results of the steps are not looked at.
void G_SetupComm(int16_t n);

// Sleeps on COMn until at least minBytes are waiting, the line drops, the port's wake-up
// descriptor (or wakeFd, when not -1) is readable or maxMs (-1: no limit) have passed. The
// waiting count (fewer than minBytes after a time-out or a wake-up), -1 when the port fails or
// its line has dropped (not reported).
int32_t G_WaitReceive(int16_t n, int32_t minBytes, int32_t maxMs, int wakeFd = -1);
// Sleeps until one of the ports has bytes waiting or has dropped its line, wakeFd is readable
// or maxMs (-1: no limit) have passed. The first such port, 0 when none.
int16_t G_WaitAnyReceive(std::span<const int16_t> ports, int32_t maxMs, int wakeFd = -1);
// The descriptor to poll() for COMn's input and hang-up, -1 when there is none (not open, or a
// device living in this process).
int G_CommDescriptor(int16_t n);
