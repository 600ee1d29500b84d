#pragma once
// Serial ports with the calls, structures and error numbers of the Windows communications
// functions, so that the serial module reads like its Windows form.
//
// A port is opened by its COM name ("COM3", resolved through the port map, platform/PortMap.h)
// or by a device path. Three kinds of port stand behind a handle:
//   - serial devices (/dev/ttyS*, /dev/ttyUSB*, /dev/serial/by-id/*) through libserialport;
//   - pseudo-terminals (/dev/pts/N), opened with termios. They have no modem lines: CTS and DSR
//     count as on while the other side holds the master open, off once it has hung up. A port
//     whose other side has hung up behaves like one whose cable was pulled: reads time out
//     with nothing, writes go nowhere, and the readiness waits below report the dropped line;
//   - devices registered in the process (platform/SimulatedPort.h).
// Opening is exclusive: a second open of the same device, from this process or another one,
// fails with ERROR_ACCESS_DENIED (in-process table, flock and TIOCEXCL).
//
// Overlapped I/O is modelled as on Windows: ReadFile / WriteFile on a handle opened with
// FILE_FLAG_OVERLAPPED either complete at once (TRUE) or return FALSE with ERROR_IO_PENDING;
// GetOverlappedResult(..., FALSE) then gives ERROR_IO_INCOMPLETE until the operation is done.
// Nothing runs in the background: a pending operation advances whenever the caller asks about
// it (GetOverlappedResult, WaitForSingleObject on its event); a blocking wait sleeps in poll()
// on the device until bytes (or room for them) come, its time-out is due or the line drops. A read completes when all bytes
// have arrived or its time-out (COMMTIMEOUTS, below) has run out, possibly with 0 bytes.
// A write that runs out of its time-out fails with ERROR_COUNTER_TIMEOUT, reporting the
// bytes that went out.
//
// Every call sets the thread's last error (GetLastError, shared with serial/mdlAPIErr.h).
// errno values become these Windows numbers:
//   errno                      opening            later calls
//   ENOENT ENOTDIR             2  FILE_NOT_FOUND  2
//   ENXIO ENODEV               2  FILE_NOT_FOUND  31 GEN_FAILURE (device gone)
//   EACCES EPERM EROFS EBUSY   5  ACCESS_DENIED   5
//   EWOULDBLOCK (flock)        5  ACCESS_DENIED   -
//   EBADF                      6  INVALID_HANDLE  6
//   EINVAL ERANGE              87 INVALID_PARAMETER
//   ENOTTY ENOSYS EOPNOTSUPP   1  INVALID_FUNCTION (not a serial device)
//   ENOMEM                     8  NOT_ENOUGH_MEMORY
//   EMFILE ENFILE              4  TOO_MANY_OPEN_FILES
//   ETIMEDOUT                  1121 COUNTER_TIMEOUT
//   EIO and anything else      1117 IO_DEVICE
// Further numbers set by the layer itself: 2 for a COM name without a device or a path that is
// not a character device; 6 for a handle that is not open (0, -1, closed, wrong kind); 87 for
// bad arguments and line settings that SetCommState refuses; 170 BUSY for a second overlapped
// read or write on a port while one is pending; 995 OPERATION_ABORTED for an operation ended by
// PurgeComm / CancelIo; 31 GEN_FAILURE for every call on a device that has gone (a USB adapter
// pulled out, a simulated device whose Vanished() is true, a tty hung up under us).
//
// The table of ports is process-wide and not locked: all calls come from one thread at a time
// (a worker thread may own the ports while no other thread touches them). Only the wake-up
// descriptors handed to the waits may be signalled from anywhere.
#include <QString>

#include <cstdint>

namespace win {

using DWORD = uint32_t;
using HANDLE = int32_t;  // 32-bit handle numbers; 0 and -1 are never valid handles
inline constexpr HANDLE INVALID_HANDLE_VALUE = -1;
inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
inline constexpr DWORD MAXDWORD = 0xFFFFFFFFu;

// Error numbers.
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_BAD_COMMAND = 22;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_BUSY = 170;
inline constexpr DWORD ERROR_OPERATION_ABORTED = 995;
inline constexpr DWORD ERROR_IO_INCOMPLETE = 996;
inline constexpr DWORD ERROR_IO_PENDING = 997;
inline constexpr DWORD ERROR_IO_DEVICE = 1117;
inline constexpr DWORD ERROR_COUNTER_TIMEOUT = 1121;
inline constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;

// CreateFile.
inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000u;

// Comm mask.
inline constexpr DWORD EV_RXCHAR = 0x0001;
inline constexpr DWORD EV_RXFLAG = 0x0002;
inline constexpr DWORD EV_TXEMPTY = 0x0004;
inline constexpr DWORD EV_CTS = 0x0008;
inline constexpr DWORD EV_DSR = 0x0010;
inline constexpr DWORD EV_RLSD = 0x0020;
inline constexpr DWORD EV_BREAK = 0x0040;
inline constexpr DWORD EV_ERR = 0x0080;
inline constexpr DWORD EV_RING = 0x0100;

// PurgeComm.
inline constexpr DWORD PURGE_TXABORT = 0x0001;
inline constexpr DWORD PURGE_RXABORT = 0x0002;
inline constexpr DWORD PURGE_TXCLEAR = 0x0004;
inline constexpr DWORD PURGE_RXCLEAR = 0x0008;

// GetCommModemStatus.
inline constexpr DWORD MS_CTS_ON = 0x0010;
inline constexpr DWORD MS_DSR_ON = 0x0020;
inline constexpr DWORD MS_RING_ON = 0x0040;
inline constexpr DWORD MS_RLSD_ON = 0x0080;

// EscapeCommFunction.
inline constexpr DWORD SETXOFF = 1;
inline constexpr DWORD SETXON = 2;
inline constexpr DWORD SETRTS = 3;
inline constexpr DWORD CLRRTS = 4;
inline constexpr DWORD SETDTR = 5;
inline constexpr DWORD CLRDTR = 6;
inline constexpr DWORD SETBREAK = 8;
inline constexpr DWORD CLRBREAK = 9;

// WaitForSingleObject.
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

// DCB values.
inline constexpr uint8_t NOPARITY = 0, ODDPARITY = 1, EVENPARITY = 2, MARKPARITY = 3, SPACEPARITY = 4;
inline constexpr uint8_t ONESTOPBIT = 0, ONE5STOPBITS = 1, TWOSTOPBITS = 2;
inline constexpr uint8_t DTR_CONTROL_DISABLE = 0, DTR_CONTROL_ENABLE = 1, DTR_CONTROL_HANDSHAKE = 2;
inline constexpr uint8_t RTS_CONTROL_DISABLE = 0, RTS_CONTROL_ENABLE = 1, RTS_CONTROL_HANDSHAKE = 2,
                         RTS_CONTROL_TOGGLE = 3;

struct DCB {
    DWORD BaudRate = 0;
    bool fBinary = false;
    bool fParity = false;
    bool fOutxCtsFlow = false;
    bool fOutxDsrFlow = false;
    uint8_t fDtrControl = DTR_CONTROL_DISABLE;
    bool fDsrSensitivity = false;
    bool fTXContinueOnXoff = false;
    bool fOutX = false;
    bool fInX = false;
    uint8_t fRtsControl = RTS_CONTROL_DISABLE;
    uint16_t XonLim = 0;
    uint16_t XoffLim = 0;
    uint8_t ByteSize = 0;
    uint8_t Parity = NOPARITY;
    uint8_t StopBits = ONESTOPBIT;
    char XonChar = 0;
    char XoffChar = 0;
    char EofChar = 0;
};

struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout = 0;
    DWORD ReadTotalTimeoutMultiplier = 0;
    DWORD ReadTotalTimeoutConstant = 0;
    DWORD WriteTotalTimeoutMultiplier = 0;
    DWORD WriteTotalTimeoutConstant = 0;
};

struct COMSTAT {
    bool fCtsHold = false;
    bool fDsrHold = false;
    bool fRlsdHold = false;
    bool fXoffHold = false;
    bool fXoffSent = false;
    bool fEof = false;
    bool fTxim = false;
    DWORD cbInQue = 0;
    DWORD cbOutQue = 0;
};

// Internal holds the state of the operation (ERROR_IO_PENDING while it runs, then its error
// number, 0 for success), InternalHigh the bytes transferred, as the system leaves them.
struct OVERLAPPED {
    DWORD Internal = 0;
    DWORD InternalHigh = 0;
    DWORD Offset = 0;
    DWORD OffsetHigh = 0;
    HANDLE hEvent = 0;
};

DWORD GetLastError();
void SetLastError(DWORD error);
// Windows number for an errno value; opening = the error came from opening the device.
DWORD ErrorFromErrno(int err, bool opening = false);

// name: "COM" + number (COM0-COM9, case-insensitive, an optional "\\.\" in front and ":" at the
// end) resolved through the port map, or a device path / registered simulated device name.
// access 0 probes the port: it is taken exclusively as for a full open, but cannot transfer.
// share must be 0 and disposition OPEN_EXISTING (ERROR_INVALID_PARAMETER otherwise).
HANDLE CreateFile(const QString& name, DWORD access, DWORD share, DWORD disposition, DWORD flags);
// Ports and events. Closing a port ends its pending operations (their OVERLAPPED records stay
// pending; the caller must not wait on them any more).
bool CloseHandle(HANDLE handle);

bool SetCommMask(HANDLE port, DWORD mask);
bool GetCommMask(HANDLE port, DWORD* mask);
bool SetupComm(HANDLE port, DWORD inQueue, DWORD outQueue);
// Mode text as "mode" reads it:
//   "baud[,parity[,data[,stop[,handshake]]]]" (blanks may stand for the commas, "COMn:" may lead)
//     baud: decimal 110..4000000, or the abbreviations 11 15 30 60 12 24 48 96 19
//     parity n e o m s; data 5-8; stop 1 1.5 2; handshake x (XON/XOFF) or p (hardware)
//     missing fields: parity e, data 7, stop 1 (2 at 110 baud)
//   "baud=9600 parity=N data=8 stop=1" with also to= xon= odsr= octs= idsr= (on/off),
//     dtr= (on/off/hs), rts= (on/off/hs/tg); keys in any order and letter case;
//     unnamed members keep their value.
// Anything else (empty text, unknown letters or keys, a field out of range, the two forms
// mixed) is refused: FALSE with ERROR_INVALID_PARAMETER, dcb unchanged.
bool BuildCommDCB(const QString& definition, DCB* dcb);
// Refuses (87) baud 0, data bits outside 5-8, parity above 4, stop above 2, 5 data bits with
// 2 stop bits, 6-8 data bits with 1.5 stop bits.
bool SetCommState(HANDLE port, const DCB* dcb);
bool GetCommState(HANDLE port, DCB* dcb);
// Read time-outs: interval MAXDWORD with both totals 0 returns at once with what is there;
// interval MAXDWORD with multiplier MAXDWORD and a constant returns as soon as one byte is
// there or after the constant; otherwise the read ends after multiplier x count + constant ms
// (none when both are 0), or when bytes stop coming for longer than the interval (not 0, not
// MAXDWORD) once the first has arrived. Writes end after multiplier x count + constant ms.
bool SetCommTimeouts(HANDLE port, const COMMTIMEOUTS* timeouts);
bool GetCommTimeouts(HANDLE port, COMMTIMEOUTS* timeouts);
bool PurgeComm(HANDLE port, DWORD flags);
// errors: always 0 here (the drivers' line-error counters are not read).
bool ClearCommError(HANDLE port, DWORD* errors, COMSTAT* stat);
bool GetCommModemStatus(HANDLE port, DWORD* status);
bool EscapeCommFunction(HANDLE port, DWORD function);

bool ReadFile(HANDLE port, void* buffer, DWORD count, DWORD* read, OVERLAPPED* overlapped);
// Not of Windows: takes what is waiting now (at most count bytes) whatever the port's time-outs,
// without an overlapped structure and never pending. ERROR_BUSY while a read is pending.
bool ReadWaiting(HANDLE port, void* buffer, DWORD count, DWORD* read);
bool WriteFile(HANDLE port, const void* data, DWORD count, DWORD* written, OVERLAPPED* overlapped);
bool GetOverlappedResult(HANDLE port, OVERLAPPED* overlapped, DWORD* transferred, bool wait);
bool CancelIo(HANDLE port);

HANDLE CreateEvent(bool manualReset, bool initialState);  // unnamed
bool SetEvent(HANDLE event);
bool ResetEvent(HANDLE event);
// On the event of a pending operation this waits for that operation (sleeping on the device).
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

// Linux additions for callers that sleep on readiness.
//
// Sleeps until at least minBytes are in the input queue, the line drops, wakeFd (when not -1)
// is readable or maxMs (INFINITE: no limit) have passed: one poll() on the device and wakeFd,
// which also sees a hang-up. Returns the input-queue count (fewer than minBytes after a time-out
// or a wake-up), or -1 with the last error set when the port is not usable or its line has
// dropped (31 GEN_FAILURE) before minBytes came.
int32_t WaitForInput(HANDLE port, DWORD minBytes, DWORD maxMs, int wakeFd = -1);
// The descriptor to poll() for the port's input and hang-up (POLLIN; POLLHUP / POLLERR mean the
// line has dropped), -1 for an in-process device or a handle that is not a usable port.
int GetCommDescriptor(HANDLE port);
// Sleeps until one of the ports has input, has dropped its line or fails, wakeFd is readable or
// maxMs have passed. The index of the first such port, -1 when none (time-out, wake-up, signal).
int WaitForAnyInput(const HANDLE* ports, size_t count, DWORD maxMs, int wakeFd = -1);
// True when the port's line has dropped as far as its calls and waits have shown (asks the
// device nothing), or the handle is not a usable port.
bool CommLineDown(HANDLE port);
// Drives the pending operation of overlapped (as GetOverlappedResult with wait) for at most
// milliseconds; a readable wakeFd ends the wait early. TRUE when the operation is no longer
// pending; FALSE with WAIT_TIMEOUT or ERROR_OPERATION_ABORTED (woken; the operation stays
// pending, CancelIo ends it).
bool WaitForOperation(HANDLE port, OVERLAPPED* overlapped, DWORD milliseconds, int wakeFd = -1);

}  // namespace win
