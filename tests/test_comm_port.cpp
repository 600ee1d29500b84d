// The Windows-style port layer: mode texts, error numbers, overlapped reads and writes,
// exclusive opening, devices that go away, pseudo-terminals.
#include "platform/CommPort.h"
#include "platform/CommPortBackend.h"
#include "platform/PortMap.h"
#include "platform/SimulatedPort.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

using namespace win;
using Clock = std::chrono::steady_clock;

namespace {

// Bytes that become available at given times after the test queues them.
class TimedPeer : public SimulatedPeer {
public:
    // Bytes are taken from the front of the queue, so calls must be made in order of time. A byte
    // due in 20 ms queued behind one due in 3000 ms would be held back by it.
    void SendAfter(int ms, QByteArray bytes) {
        for (char c : bytes) pending.push_back({Clock::now() + std::chrono::milliseconds(ms), uint8_t(c)});
    }
    // Takes the whole block at once, so a write to this peer has nothing left to wait for.
    void HostWrite(const uint8_t* data, size_t size) override { written.append(reinterpret_cast<const char*>(data), int(size)); }
    size_t HostAvailable() override {
        size_t n = 0;
        for (auto& b : pending)
            if (b.at <= Clock::now()) ++n;
        return n;
    }
    // Stops at the first byte that is not due yet and returns what it has, which may be 0. It does
    // not wait; the port layer is told by MsUntilNextByte when to come back.
    size_t HostRead(uint8_t* buf, size_t max) override {
        size_t n = 0;
        while (n < max && !pending.empty() && pending.front().at <= Clock::now()) {
            buf[n++] = pending.front().value;
            pending.pop_front();
        }
        return n;
    }
    // Returns -1 when nothing is queued and 0 when the front byte is already due. Parts of a
    // millisecond are cut off, so 1.9 ms gives 1 and the caller may ask once more before the byte
    // is there.
    int MsUntilNextByte() override {
        if (pending.empty()) return -1;
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(pending.front().at - Clock::now()).count();
        return ms < 0 ? 0 : int(ms);
    }
    ModemLines Lines() override { return lines; }
    bool Vanished() override { return vanished; }

    struct Byte {
        Clock::time_point at;
        uint8_t value;
    };
    std::deque<Byte> pending;
    QByteArray written;
    ModemLines lines;
    // A test sets this while the port is open, to act out a device that is unplugged.
    bool vanished = false;
};

DCB Built(const char* text, bool* ok) {
    DCB d;
    *ok = BuildCommDCB(QString::fromUtf8(text), &d);
    return d;
}

class CommPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetSerialDeviceProvider([] { return PresentSerialDevices{}; });
        peer = std::make_shared<TimedPeer>();
        RegisterSimulatedPort(QStringLiteral("sim:port"), peer);
    }
    void TearDown() override {
        // The handle is closed while the peer is still registered. A test that closes h itself
        // must set it back to INVALID_HANDLE_VALUE, or it would be closed twice.
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        RegisterSimulatedPort(QStringLiteral("sim:port"), nullptr);
        SetSerialDeviceProvider({});
    }
    void Open(DWORD readConstant = 100) {
        h = CreateFile(QStringLiteral("sim:port"), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, FILE_FLAG_OVERLAPPED);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        COMMTIMEOUTS t;
        // MAXDWORD with a multiplier of 0 and a constant above 0 leaves just the total time-out: a
        // read waits for its full count or until readConstant milliseconds are over, however long
        // the gaps between bytes are.
        t.ReadIntervalTimeout = MAXDWORD;
        t.ReadTotalTimeoutConstant = readConstant;
        t.WriteTotalTimeoutConstant = 100;
        ASSERT_TRUE(SetCommTimeouts(h, &t));
        // The event is manual-reset and starts unset, so once a transfer has completed it stays
        // set for later waits too.
        ev = CreateEvent(true, false);
        ov.hEvent = ev;
    }

    TempProgramFolder folder{false};
    std::shared_ptr<TimedPeer> peer;
    HANDLE h = INVALID_HANDLE_VALUE;
    HANDLE ev = 0;
    OVERLAPPED ov;
};

}  // namespace

TEST(BuildCommDCB, AcceptsModeTexts) {
    // The rows cover the positional form and the keyword form. A rate may be shortened, so 96
    // means 9600. Where the rest is left out, even parity, 7 data bits and 1 stop bit apply,
    // except that 110 baud gets 2 stop bits.
    struct Row {
        const char* text;
        DWORD baud;
        uint8_t parity, data, stop;
    } rows[] = {
        {"9600,n,8,1", 9600, NOPARITY, 8, ONESTOPBIT},
        {"9600,N,8,1", 9600, NOPARITY, 8, ONESTOPBIT},
        {" 19200 , e , 7 , 2 ", 19200, EVENPARITY, 7, TWOSTOPBITS},
        {"96,o,5,1.5", 9600, ODDPARITY, 5, ONE5STOPBITS},
        {"1200 m 6 1", 1200, MARKPARITY, 6, ONESTOPBIT},
        {"115200,s,8,1,x", 115200, SPACEPARITY, 8, ONESTOPBIT},
        {"COM1: 2400,n,8,1,p", 2400, NOPARITY, 8, ONESTOPBIT},
        {"4800", 4800, EVENPARITY, 7, ONESTOPBIT},  // mode's defaults
        {"110", 110, EVENPARITY, 7, TWOSTOPBITS},
        {"baud=9600 parity=N data=8 stop=1", 9600, NOPARITY, 8, ONESTOPBIT},
        {"BAUD=38400 Data=7 parity=e stop=1.5 xon=on octs=off dtr=hs rts=tg to=on", 38400, EVENPARITY, 7, ONE5STOPBITS},
    };
    for (const Row& r : rows) {
        bool ok = false;
        DCB d = Built(r.text, &ok);
        ASSERT_TRUE(ok) << r.text;
        EXPECT_EQ(d.BaudRate, r.baud) << r.text;
        EXPECT_EQ(d.Parity, r.parity) << r.text;
        EXPECT_EQ(d.ByteSize, r.data) << r.text;
        EXPECT_EQ(d.StopBits, r.stop) << r.text;
        EXPECT_TRUE(d.fBinary) << r.text;
    }
    bool ok = false;
    DCB x = Built("9600,n,8,1,x", &ok);
    // The last letter picks the flow control: x turns on XON/XOFF both ways without CTS, p turns
    // on the CTS, DSR and RTS handshake without XON/XOFF. With neither, RTS and DTR are simply
    // held on.
    EXPECT_TRUE(x.fOutX && x.fInX && !x.fOutxCtsFlow);
    DCB p = Built("9600,n,8,1,p", &ok);
    EXPECT_TRUE(p.fOutxCtsFlow && p.fOutxDsrFlow && p.fRtsControl == RTS_CONTROL_HANDSHAKE && !p.fOutX);
    DCB plain = Built("9600,n,8,1", &ok);
    EXPECT_EQ(plain.fRtsControl, RTS_CONTROL_ENABLE);
    EXPECT_EQ(plain.fDtrControl, DTR_CONTROL_ENABLE);
}

TEST(BuildCommDCB, RefusesOtherTexts) {
    // Some of these are close to accepted texts: full-width digits are no digits here, a
    // positional value may not follow a keyword, and tg is a value for rts but not for dtr.
    const char* texts[] = {"", "   ", "abc", "9600,x,8,1", "9600,n,9,1", "9600,n,4,1", "9600,n,8,3",
                           "9600,n,8,1.2", "9600,,8,1", "9600,n,8,1,q", "9600,n,8,1,x,1", "0,n,8,1",
                           "50,n,8,1", "99999999,n,8,1", "-9600,n,8,1", "９６００,n,8,1", "9600;n;8;1",
                           "baud=9600 parity=q", "baud=9600 speed=1", "baud=", "baud=9600 8",
                           "xon=maybe", "rts=tg dtr=tg"};
    for (const char* t : texts) {
        DCB d;
        // The mark shows whether a refused text was stored in part: "9600,x,8,1" fails at the
        // parity, when the rate has already been read. The last error is cleared as well, so that
        // the code left by the previous text cannot satisfy the check.
        d.BaudRate = 1234;
        SetLastError(0);
        EXPECT_FALSE(BuildCommDCB(QString::fromUtf8(t), &d)) << t;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << t;
        EXPECT_EQ(d.BaudRate, 1234u) << "refused text changed the DCB: " << t;
    }
}

TEST(CommErrors, ErrnoTable) {
    // opening is the code for a failed open, later the one for a handle already in use. They
    // differ for ENXIO and ENODEV: a device that is absent at opening is "file not found" (2), one
    // that goes away afterwards is a general failure (31).
    struct Row {
        int err;
        DWORD opening, later;
    } rows[] = {
        {0, 0, 0},          {ENOENT, 2, 2},   {ENOTDIR, 2, 2},   {ENXIO, 2, 31},  {ENODEV, 2, 31},
        {EACCES, 5, 5},     {EPERM, 5, 5},    {EBUSY, 5, 5},     {EWOULDBLOCK, 5, 5}, {EBADF, 6, 6},
        {EINVAL, 87, 87},   {ENOTTY, 1, 1},   {ENOMEM, 8, 8},    {EMFILE, 4, 4},  {ETIMEDOUT, 1121, 1121},
        {EIO, 1117, 1117},  {EPROTO, 1117, 1117},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(ErrorFromErrno(r.err, true), r.opening) << r.err;
        EXPECT_EQ(ErrorFromErrno(r.err, false), r.later) << r.err;
    }
}

TEST_F(CommPortTest, OpeningErrors) {
    // The two sim:port rows name a port that could be opened, so their error comes from the
    // arguments alone: a port must be opened with share mode 0 and OPEN_EXISTING.
    struct Row {
        QString name;
        DWORD access, share, disposition, error;
    } rows[] = {
        {QStringLiteral("COM7"), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},  // no device
        {QStringLiteral("COM10"), GENERIC_READ, 0, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {QStringLiteral("/no/such/tty"), GENERIC_READ, 0, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {folder.path(), GENERIC_READ, 0, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},  // not a device
        {QString(), 0, 0, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {QStringLiteral("sim:port"), GENERIC_READ, 1, OPEN_EXISTING, ERROR_INVALID_PARAMETER},
        {QStringLiteral("sim:port"), GENERIC_READ, 0, 1, ERROR_INVALID_PARAMETER},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(CreateFile(r.name, r.access, r.share, r.disposition, 0), INVALID_HANDLE_VALUE) << r.name.toStdString();
        EXPECT_EQ(GetLastError(), r.error) << r.name.toStdString();
    }
}

TEST_F(CommPortTest, ComNamesGoThroughTheMapAndOpenExclusively) {
    ASSERT_TRUE(SetComPortPath(3, QStringLiteral("sim:port")));
    for (const char* name : {"COM3", "com3:", "\\\\.\\COM3"}) {
        HANDLE a = CreateFile(QString::fromLatin1(name), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, 0);
        ASSERT_NE(a, INVALID_HANDLE_VALUE) << name;
        // The first handle was opened by its COM name and this attempt uses the mapped path, so
        // the claim has to lie on the device and not on the name. Even an open without read or
        // write access is refused.
        EXPECT_EQ(CreateFile(QStringLiteral("sim:port"), 0, 0, OPEN_EXISTING, 0), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        // Must come before the next spelling is tried, since that leads to the same port and would
        // be denied.
        EXPECT_TRUE(CloseHandle(a));
    }
    // A probe handle holds the port but cannot transfer.
    HANDLE probe = CreateFile(QStringLiteral("COM3"), 0, 0, OPEN_EXISTING, 0);
    ASSERT_NE(probe, INVALID_HANDLE_VALUE);
    uint8_t b = 0;
    DWORD n = 0;
    EXPECT_FALSE(ReadFile(probe, &b, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(CloseHandle(probe));
    // A closed handle stays invalid: closing it again or asking for its modem lines fails with an
    // error and does not touch another port.
    EXPECT_FALSE(CloseHandle(probe));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    DWORD status = 0;
    EXPECT_FALSE(GetCommModemStatus(probe, &status));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(CommPortTest, OverlappedReadPendsThenCompletes) {
    Open(2000);
    peer->SendAfter(300, "abc");
    uint8_t buf[3] = {};
    // The bytes arrive after 300 ms, well inside the 2000 ms limit, so the read is still pending
    // through the checks that follow and then ends with its full count.
    DWORD n = 99;
    ASSERT_FALSE(ReadFile(h, buf, 3, &n, &ov));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_FALSE(GetOverlappedResult(h, &ov, &n, false));
    EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
    EXPECT_EQ(WaitForSingleObject(ev, 5), WAIT_TIMEOUT);
    // A second read while one is pending is refused.
    uint8_t other;
    OVERLAPPED ov2;
    EXPECT_FALSE(ReadFile(h, &other, 1, &n, &ov2));
    // The refusal must leave the first read alone, which goes on to receive its three bytes into
    // buf.
    EXPECT_EQ(GetLastError(), ERROR_BUSY);
    EXPECT_EQ(WaitForSingleObject(ev, 5000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetOverlappedResult(h, &ov, &n, false));
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buf), 3), "abc");
}

TEST_F(CommPortTest, ReadTimeOutsAsTheModeSays) {
    Open(50);
    uint8_t buf[4];
    DWORD n = 99;
    // Total time-out: completes successfully with nothing.
    ASSERT_FALSE(ReadFile(h, buf, 4, &n, &ov));
    // Running out of time is no error for a read: the call succeeds and the count of 0 tells that
    // nothing came.
    ASSERT_TRUE(GetOverlappedResult(h, &ov, &n, true));
    EXPECT_EQ(n, 0u);
    // Interval MAXDWORD with zero totals: returns at once with what is there.
    COMMTIMEOUTS now;
    now.ReadIntervalTimeout = MAXDWORD;
    ASSERT_TRUE(SetCommTimeouts(h, &now));
    peer->SendAfter(0, "xy");
    // TRUE means the read completed within the call. It asked for 4 bytes and did not wait for the
    // missing 2.
    EXPECT_TRUE(ReadFile(h, buf, 4, &n, &ov));
    EXPECT_EQ(n, 2u);
    // First-byte form: returns as soon as one byte is there.
    COMMTIMEOUTS first;
    first.ReadIntervalTimeout = MAXDWORD;
    // MAXDWORD in both the interval and the multiplier selects this form, and the constant is then
    // the longest wait for the first byte. Here z comes after 20 ms and ends the read with a count
    // of 1, long before "late" is due at 3000 ms.
    first.ReadTotalTimeoutMultiplier = MAXDWORD;
    first.ReadTotalTimeoutConstant = 5000;
    ASSERT_TRUE(SetCommTimeouts(h, &first));
    peer->SendAfter(20, "z");
    peer->SendAfter(3000, "late");
    EXPECT_FALSE(ReadFile(h, buf, 4, &n, &ov));
    ASSERT_TRUE(GetOverlappedResult(h, &ov, &n, true));
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(buf[0], 'z');
}

TEST_F(CommPortTest, WritePurgeAndQueueCounts) {
    Open();
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "hello", 5, &n, &ov));
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(peer->written, "hello");
    peer->SendAfter(0, "12345");
    // Starts with a value that is not 0, so the check below proves that the call wrote it.
    DWORD errors = 7;
    COMSTAT st;
    ASSERT_TRUE(ClearCommError(h, &errors, &st));
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(st.cbInQue, 5u);
    // 0x10 lies outside the four purge flags, which take up 1, 2, 4 and 8.
    EXPECT_FALSE(PurgeComm(h, 0x10));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    ASSERT_TRUE(PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR));
    ASSERT_TRUE(ClearCommError(h, &errors, &st));
    EXPECT_EQ(st.cbInQue, 0u);
}

TEST_F(CommPortTest, LineSettingsAndModemLines) {
    Open();
    DCB d;
    // Both texts are accepted by BuildCommDCB, which looks at the fields one by one. The
    // combination is judged when it is applied: 5 data bits do not go with 2 stop bits, and 1.5
    // stop bits do not go with 8 data bits.
    for (const char* bad : {"9600,n,5,2", "9600,n,8,1.5"}) {
        ASSERT_TRUE(BuildCommDCB(QString::fromLatin1(bad), &d));
        EXPECT_FALSE(SetCommState(h, &d)) << bad;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    DCB zero;
    EXPECT_FALSE(SetCommState(h, &zero));
    ASSERT_TRUE(BuildCommDCB(QStringLiteral("9600,n,5,1.5"), &d));
    EXPECT_TRUE(SetCommState(h, &d));
    DCB back;
    ASSERT_TRUE(GetCommState(h, &back));
    EXPECT_EQ(back.ByteSize, 5);
    // The second value is DSR, the one line that is off, so MS_DSR_ON must be absent from the
    // status.
    peer->lines = {true, false, true, true};
    DWORD status = 0;
    ASSERT_TRUE(GetCommModemStatus(h, &status));
    EXPECT_EQ(status, MS_CTS_ON | MS_RING_ON | MS_RLSD_ON);
    EXPECT_TRUE(EscapeCommFunction(h, SETRTS));
    EXPECT_FALSE(EscapeCommFunction(h, 42));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(CommPortTest, CloseEndsPendingReadAndVanishedDeviceFails) {
    Open(5000);
    uint8_t buf[2];
    DWORD n = 0;
    ASSERT_FALSE(ReadFile(h, buf, 2, &n, &ov));
    ASSERT_TRUE(CloseHandle(h));
    // Closing completes the waiting read as aborted. buf and ov have to stay alive until then,
    // because the pending read still refers to them.
    EXPECT_EQ(ov.Internal, ERROR_OPERATION_ABORTED);
    EXPECT_FALSE(GetOverlappedResult(h, &ov, &n, false));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // Keeps TearDown from closing the handle again should the second Open fail.
    h = INVALID_HANDLE_VALUE;

    Open(5000);
    ASSERT_FALSE(ReadFile(h, buf, 2, &n, &ov));
    peer->vanished = true;  // the adapter is pulled while the read waits
    // The wait must end with the failure of the device and not with the quiet count of 0 that a
    // time-out gives.
    EXPECT_FALSE(GetOverlappedResult(h, &ov, &n, true));
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    COMSTAT st;
    EXPECT_FALSE(ClearCommError(h, nullptr, &st));
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    EXPECT_FALSE(WriteFile(h, "x", 1, &n, &ov));
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    EXPECT_EQ(WaitForInput(h, 1, 1000), -1);
    // A handle whose device is gone must still be closed, and that succeeds. A new open then
    // reports "file not found", not the general failure seen on the old handle.
    EXPECT_TRUE(CloseHandle(h));
    h = INVALID_HANDLE_VALUE;
    EXPECT_EQ(CreateFile(QStringLiteral("sim:port"), GENERIC_READ, 0, OPEN_EXISTING, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(PseudoTerminal, BehavesLikeACableThatCanBePulled) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const QString slave = QString::fromLatin1(ptsname(master));

    // Another program holding the terminal keeps us out.
    int other = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    // The lock taken here is what CreateFile runs into. It goes away when this descriptor is
    // closed, so the next open succeeds.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(CreateFile(slave, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ::close(other);

    HANDLE h = CreateFile(slave, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, FILE_FLAG_OVERLAPPED);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DCB d;
    ASSERT_TRUE(BuildCommDCB(QStringLiteral("9600,n,8,1"), &d));
    ASSERT_TRUE(SetCommState(h, &d));
    COMMTIMEOUTS t;
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutConstant = 100;
    t.WriteTotalTimeoutConstant = 100;
    ASSERT_TRUE(SetCommTimeouts(h, &t));
    DWORD status = 0;
    ASSERT_TRUE(GetCommModemStatus(h, &status));
    // A pseudo-terminal has no modem lines of its own; CTS is reported as on for as long as the
    // other side is open.
    EXPECT_TRUE(status & MS_CTS_ON);

    // With the usual terminal settings the carriage return would become a line feed, and 0x11,
    // which is XON, would be swallowed by flow control.
    ASSERT_EQ(::write(master, "\r\n\x11", 3), 3);  // raw: no translation, no flow control
    // Waits until the three bytes are there, so that the read below can complete within the call.
    EXPECT_EQ(WaitForInput(h, 3, 2000), 3);
    uint8_t buf[8];
    DWORD n = 0;
    OVERLAPPED ov;
    ASSERT_TRUE(ReadFile(h, buf, 3, &n, &ov));
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buf), int(n)), "\r\n\x11");
    ASSERT_TRUE(WriteFile(h, "V\r", 2, &n, &ov));
    char back[4] = {};
    // An echo of the three bytes sent earlier would be waiting in front of the answer and would
    // change both the count and the text.
    ASSERT_EQ(::read(master, back, sizeof back), 2);  // nothing echoed back either
    EXPECT_EQ(QByteArray(back, 2), "V\r");

    ::close(master);  // the cable is pulled
    ASSERT_TRUE(GetCommModemStatus(h, &status));
    EXPECT_EQ(status, 0u);
    // On this port a read after the hang-up behaves as on a silent line: it is pending first and
    // then times out with a count of 0. Callers learn of the break from the modem lines,
    // WaitForInput or CommLineDown.
    EXPECT_FALSE(ReadFile(h, buf, 1, &n, &ov));
    ASSERT_TRUE(GetOverlappedResult(h, &ov, &n, true));
    EXPECT_EQ(n, 0u);
    // A wait sees the dropped line at once.
    EXPECT_EQ(WaitForInput(h, 1, 20000), -1);
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    EXPECT_TRUE(CommLineDown(h));
    // Writing still succeeds, as it would on a real port with the cable pulled, where the bytes
    // simply go nowhere. A vanished device, by contrast, makes the write fail.
    EXPECT_TRUE(WriteFile(h, "x", 1, &n, &ov));
    EXPECT_TRUE(CloseHandle(h));
}

TEST(PseudoTerminal, ClaimedDeviceIsNotInheritedByChildPrograms) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // libserialport opens without O_CLOEXEC: the claim must make up for it.
    int fd = ::open(ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(detail::ClaimExclusive(fd), ERROR_SUCCESS);
    // A child program that inherited the descriptor would share its lock and keep the port claimed
    // after this program had closed it.
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    detail::ReleaseExclusive(fd);
    ::close(fd);
    ::close(master);
}

TEST(PseudoTerminal, WriteThatTheLineDoesNotTakeTimesOut) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    HANDLE h = CreateFile(QString::fromLatin1(ptsname(master)), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING,
                          FILE_FLAG_OVERLAPPED);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    COMMTIMEOUTS t;
    t.WriteTotalTimeoutConstant = 100;
    ASSERT_TRUE(SetCommTimeouts(h, &t));
    HANDLE ev = CreateEvent(true, false);
    OVERLAPPED ov;
    ov.hEvent = ev;
    // 1 MiB is far more than the terminal buffers, so the write gets stuck part of the way. The
    // vector must outlive the pending write, which still takes its bytes from it.
    std::vector<uint8_t> big(1 << 20, 'x');  // the other side reads nothing
    DWORD n = 0;
    ASSERT_FALSE(WriteFile(h, big.data(), DWORD(big.size()), &n, &ov));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    COMSTAT st;
    ASSERT_TRUE(ClearCommError(h, nullptr, &st));
    EXPECT_GT(st.cbOutQue, 0u);
    // The endless wait does come back, because the write time-out of 100 ms completes the transfer
    // and sets the event.
    EXPECT_EQ(WaitForSingleObject(ev, INFINITE), WAIT_OBJECT_0);
    EXPECT_FALSE(GetOverlappedResult(h, &ov, &n, false));
    // Unlike a read, a write that runs out of time is a failure. The count is still filled in and
    // tells how much the line had taken by then.
    EXPECT_EQ(GetLastError(), ERROR_COUNTER_TIMEOUT);
    EXPECT_GT(n, 0u);
    EXPECT_LT(n, big.size());
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_TRUE(CloseHandle(ev));
    ::close(master);
}
