// The numbered-port routines: results, failure reports, reads that wait, a real pseudo-terminal.
#include "serial/mdlComm.h"

#include "platform/PortMap.h"
#include "platform/SimulatedPort.h"
#include "serial/mdlAPIErr.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Replies with whatever the test queues; records what the program sends.
class FixedPeer : public SimulatedPeer {
public:
    // Counts sessions as the device sees them. Comparing this count with the routines' results
    // shows whether a call reached the device or was answered from the port's own state.
    void HostOpened() override { ++opened; }
    void HostClosed() override { ++closed; }
    void HostWrite(const uint8_t* data, size_t size) override { written.append(reinterpret_cast<const char*>(data), int(size)); }
    // Removes the bytes it hands out, so a read of 4 from a queue of 7 leaves 3 for the next one.
    // An empty queue gives 0.
    size_t HostRead(uint8_t* buf, size_t max) override {
        size_t n = 0;
        while (n < max && !reply.empty()) {
            buf[n++] = reply.front();
            reply.pop_front();
        }
        return n;
    }
    size_t HostAvailable() override { return reply.size(); }
    ModemLines Lines() override { return lines; }
    void HostSetRts(bool on) override { rts = on; }
    bool Vanished() override { return vanished; }
    // Appends behind whatever is still unread. It may be called before the port is opened, which
    // is how the setup test plants bytes that the purge has to remove.
    void Queue(const QByteArray& bytes) { reply.insert(reply.end(), bytes.begin(), bytes.end()); }

    std::deque<uint8_t> reply;
    QByteArray written;
    ModemLines lines;
    bool rts = false;
    // Set by a test in the middle of a session to make the device disappear while its port is
    // still open.
    bool vanished = false;
    int opened = 0, closed = 0;
};

// Puts COM3 on a FixedPeer. Ports are addressed by number through free functions, so their state
// outlives a test and has to be undone in TearDown.
class MdlCommTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty device list keeps the serial devices of the machine running the tests from
        // turning up behind a COM number.
        SetSerialDeviceProvider([] { return PresentSerialDevices{}; });
        peer = std::make_shared<FixedPeer>();
        RegisterSimulatedPort(QStringLiteral("sim:kv"), peer);
        ASSERT_TRUE(SetComPortPath(3, QStringLiteral("sim:kv")));
    }
    void TearDown() override {
        // Closes every number, not just COM3, because tests also use others. Closing a port that
        // is not open returns 0, so no check is needed. This comes before the peer is
        // unregistered.
        for (int16_t n = 0; n < kCommPortCount; ++n) G_CommClose(n);
        RegisterSimulatedPort(QStringLiteral("sim:kv"), nullptr);
        SetSerialDeviceProvider({});
    }
    void OpenSetUp() {
        ASSERT_EQ(G_CommOpen(3), 0);
        G_SetupComm(3);
    }
    // Joins title and text with "|" so that one string comparison covers both. The list is built
    // anew on each call and is not updated by later boxes.
    QStringList Boxes() const {
        QStringList texts;
        for (const auto& c : ui.messageBoxes()) texts << c.title + QLatin1Char('|') + c.text;
        return texts;
    }

    TempProgramFolder folder{false};
    ScriptedUi ui;
    // Holds a reference to ui and so must be declared after it: members are destroyed in reverse
    // order, and ui has to outlive this one.
    ScopedUi scoped{ui};
    std::shared_ptr<FixedPeer> peer;
};

}  // namespace

TEST_F(MdlCommTest, CheckCommProbesSilently) {
    // The probe has three results: -1 for a port that can't be used, 0 for one that could be
    // opened, 1 for one this program already holds.
    EXPECT_EQ(G_CheckComm(5), -1);  // no device behind COM5
    EXPECT_EQ(G_CheckComm(10), -1);
    EXPECT_EQ(G_CheckComm(-1), -1);
    EXPECT_EQ(G_CheckComm(3), 0);
    EXPECT_EQ(G_CommHandle(3), -1);
    EXPECT_EQ(peer->opened, 0);  // a probe does not start a session with the device
    ASSERT_EQ(G_CommOpen(3), 0);
    const int32_t handle = G_CommHandle(3);
    EXPECT_EQ(G_CheckComm(3), 1);
    // Probing an open port must leave its handle alone, or the session in progress would be lost.
    EXPECT_EQ(G_CommHandle(3), handle);
    EXPECT_EQ(LastAPIErrorNumber(), 0);
    EXPECT_TRUE(ui.messageBoxes().empty());
}

TEST_F(MdlCommTest, OpenResultsAndReports) {
    // Number 10 is refused with neither a box nor a recorded error, whereas the absent COM4 below
    // is reported.
    EXPECT_EQ(G_CommOpen(10), -1);
    EXPECT_TRUE(ui.messageBoxes().empty());
    EXPECT_EQ(LastAPIErrorNumber(), 0);

    EXPECT_EQ(G_CommOpen(4), -1);  // missing: reported with the routine text
    ASSERT_EQ(Boxes().size(), 1);
    // Only the start and the end of the text are compared; what stands between the parentheses is
    // left open.
    EXPECT_TRUE(Boxes()[0].startsWith(QStringLiteral("KV52N設定|2:システムは指定されたファイルを見つけることができません。(")));
    EXPECT_TRUE(Boxes()[0].endsWith(QStringLiteral(")G_CommOpen()のCreateFile()(0)")));
    EXPECT_EQ(G_CommHandle(4), -1);

    ASSERT_EQ(G_CommOpen(3), 0);
    EXPECT_EQ(peer->opened, 1);
    EXPECT_EQ(G_CommOpen(3), 1);  // already open: nothing done
    EXPECT_EQ(peer->opened, 1);

    // The same device under a second number is in use.
    ASSERT_TRUE(SetComPortPath(6, QStringLiteral("sim:kv")));
    // COM3 still holds sim:kv here, so the second number meets a device in use: the probe says so
    // silently, the open with error 5.
    EXPECT_EQ(G_CheckComm(6), -1);
    EXPECT_EQ(G_CommOpen(6), -1);
    ASSERT_EQ(Boxes().size(), 2);
    EXPECT_TRUE(Boxes()[1].contains(QStringLiteral("5:アクセスは拒否されました。")));
}

TEST_F(MdlCommTest, SetupSequenceAndModemStatus) {
    // Queued before the port is opened, so the length of 0 further down can only come from the
    // purge during setup.
    peer->Queue("stale");
    OpenSetUp();
    EXPECT_TRUE(peer->rts);
    EXPECT_TRUE(ui.messageBoxes().empty());
    EXPECT_EQ(G_GetReceiveLength(3), 0);  // purged
    win::DCB dcb;
    ASSERT_TRUE(win::GetCommState(G_CommHandle(3), &dcb));
    EXPECT_EQ(std::vector<int>({int(dcb.BaudRate), dcb.Parity, dcb.ByteSize, dcb.StopBits, dcb.XonChar,
                                dcb.XoffChar, dcb.XonLim, dcb.XoffLim, dcb.EofChar}),
              std::vector<int>({9600, win::NOPARITY, 8, win::ONESTOPBIT, 0x11, 0x13, 256, 256, 0x1A}));
    win::COMMTIMEOUTS t;
    ASSERT_TRUE(win::GetCommTimeouts(G_CommHandle(3), &t));
    // The total read time-out is multiplier times bytes plus constant: for 4 bytes 0 * 4 + 100 =
    // 100 ms, and the same for any other size.
    EXPECT_EQ(std::vector<uint32_t>({t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant,
                                     t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant}),
              std::vector<uint32_t>({win::MAXDWORD, 0, 100, 0, 100}));
    peer->lines = {true, true, false, false};
    // 9 is neither of the two valid results, so an output the routine failed to write would show
    // up in the comparison.
    int16_t cts = 9, dsr = 9, ring = 9, rlsd = 9;
    ASSERT_EQ(G_GetCommModemStatus(3, cts, dsr, ring, rlsd), 0);
    EXPECT_EQ(std::vector<int16_t>({cts, dsr, ring, rlsd}), std::vector<int16_t>({1, 1, 0, 0}));
    peer->lines = {false, false, true, true};
    ASSERT_EQ(G_GetCommModemStatus(3, cts, dsr, ring, rlsd), 0);
    EXPECT_EQ(std::vector<int16_t>({cts, dsr, ring, rlsd}), std::vector<int16_t>({0, 0, 1, 1}));
    EXPECT_EQ(G_GetCommModemStatus(7, cts, dsr, ring, rlsd), -1);  // not open: reported
    // The call before left ring and rlsd at 1, so a sum of 0 proves that a failed call clears its
    // outputs instead of leaving old values.
    EXPECT_EQ(cts + dsr + ring + rlsd, 0);
}

TEST_F(MdlCommTest, SendUsesTheUpperBound) {
    OpenSetUp();
    // The vector's upper bound is the number of bytes sent, so the last element is a filler. Here
    // 8 elements have upper bound 7: indices 0 to 6 go out and 0xEE stays behind.
    std::vector<uint8_t> frame = {'R', 'O', '0', '0', '4', '0', '\r', 0xEE};  // indices 0 to 7
    EXPECT_EQ(G_SendMsgByte(3, frame), 0);
    EXPECT_EQ(peer->written, QByteArray("RO0040\r"));
    EXPECT_EQ(G_SendMsgByte(3, std::vector<uint8_t>{0x55}), 0);  // upper bound 0: nothing sent
    // An empty vector has no upper bound and is an error, unlike the single element above, which
    // sends nothing and succeeds.
    EXPECT_EQ(G_SendMsgByte(3, std::vector<uint8_t>{}), -1);
    EXPECT_EQ(peer->written.size(), 7);
    EXPECT_EQ(G_SendMsgByte(11, frame), -1);
}

TEST_F(MdlCommTest, ReceiveResults) {
    OpenSetUp();
    std::vector<uint8_t> buf(4, 0);
    EXPECT_EQ(G_RcvMsgByte(3, buf, 4), -1);  // nothing came within the time-out
    EXPECT_TRUE(ui.messageBoxes().empty());
    peer->Queue("C1A?xyz");
    EXPECT_EQ(G_GetReceiveLength(3), 7);
    EXPECT_EQ(G_RcvMsgByte(3, buf, 4), 4);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buf.data()), 4), "C1A?");
    // Four of the seven bytes are gone by now, so the smallest of 30 requested, 4 in the buffer
    // and 3 waiting decides.
    EXPECT_EQ(G_RcvMsgByte(3, buf, 30), 3);  // never more than the buffer holds, nor than came
    EXPECT_EQ(G_RcvMsgByte(3, buf, 0), -1);
    EXPECT_EQ(G_GetReceiveLength(3), 0);
}

TEST_F(MdlCommTest, CloseThenOpenGivesFreshEvents) {
    ASSERT_EQ(G_CommOpen(3), 0);
    // Kept to compare with the events of the second session. An event number of 0 means that the
    // port is closed.
    const int32_t read1 = G_CommReadEvent(3), write1 = G_CommWriteEvent(3);
    EXPECT_NE(read1, 0);
    EXPECT_NE(read1, write1);
    EXPECT_EQ(G_CommClose(3), 0);
    EXPECT_EQ(G_CommHandle(3), -1);
    EXPECT_EQ(G_CommReadEvent(3), 0);
    EXPECT_EQ(peer->closed, 1);
    EXPECT_EQ(G_CommClose(3), 0);  // closing a closed port does nothing
    ASSERT_EQ(G_CommOpen(3), 0);
    EXPECT_NE(G_CommReadEvent(3), read1);
    EXPECT_NE(G_CommWriteEvent(3), write1);
    EXPECT_FALSE(win::ResetEvent(read1));  // the old ones are gone
    EXPECT_TRUE(ui.messageBoxes().empty());
}

TEST_F(MdlCommTest, WakeUpEndsAPendingReadAndAWait) {
    WakeUp cancel;
    ASSERT_EQ(G_CommOpen(3, CommHooks{SysLogReporter(), cancel.Fd()}), 0);
    G_SetupComm(3);
    // With a read time-out of 60 s, a read that ends early can only have been ended by the signal.
    G_SetCommTimeouts(3, 60000, 100);
    std::vector<uint8_t> buf(1);
    // The Cancel button, from another thread, while the read waits on the port.
    std::thread button([&] {
        // Gives the main thread time to enter the read, so that the signal meets a read already
        // waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        cancel.Signal();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(G_RcvMsgByte(3, buf, 1), -1);
    button.join();
    EXPECT_EQ(G_WaitReceive(3, 1, 60000), 0);  // still signalled: no sleep at all
    // Covers the read and the wait together. Either one running to its own 60 s limit would break
    // the 30 s bound, while a slow machine still has ample room.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    // The signal stays set until it is cleared; without this the next read would be cancelled as
    // well.
    cancel.Clear();
    peer->Queue("x");
    EXPECT_EQ(G_RcvMsgByte(3, buf, 1), 1);  // the port works on after the cancel
    EXPECT_EQ(G_CommClose(3), 0);
    EXPECT_TRUE(ui.messageBoxes().empty());
}

TEST_F(MdlCommTest, FailuresGoToTheOpenersReporter) {
    QStringList reported;
    // A reporter given at opening replaces the message box for this port. The -1 passes no
    // descriptor for waking up a read.
    ASSERT_EQ(G_CommOpen(3, CommHooks{[&](int32_t number, const QString& text, const QString& routine) {
                                          reported << QString::number(number) + QLatin1Char(':') + text + routine;
                                      }, -1}),
              0);
    EXPECT_EQ(G_SetCommState(3, QStringLiteral("9600,q,8,1")), -2);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0], QStringLiteral("87:パラメータが正しくありません。G_SetCommState()のBuildCommDCB"));
    EXPECT_TRUE(ui.messageBoxes().empty());  // nothing reached the global reporter
    // The port's reporter refers to the local list, so the port is closed here while the list
    // still exists rather than in TearDown.
    G_CommClose(3);
}

TEST_F(MdlCommTest, RefusedModeText) {
    OpenSetUp();
    // The result tells which step failed: -2 means the mode text could not be turned into a DCB,
    // -1 that the port refused the finished DCB.
    EXPECT_EQ(G_SetCommState(3, QStringLiteral("9600,q,8,1")), -2);
    ASSERT_EQ(Boxes().size(), 1);
    EXPECT_TRUE(Boxes()[0].contains(QStringLiteral("87:パラメータが正しくありません。")));
    EXPECT_TRUE(Boxes()[0].endsWith(QStringLiteral("G_SetCommState()のBuildCommDCB(0)")));
    EXPECT_EQ(G_SetCommState(3, QStringLiteral("9600,n,8,1.5")), -1);  // built, then refused by the port
    EXPECT_TRUE(Boxes().last().endsWith(QStringLiteral("G_SetCommState()のSetCommState(0)")));
    EXPECT_EQ(G_SetCommState(3, QStringLiteral("baud=9600 parity=n data=8 stop=1")), 0);
}

TEST_F(MdlCommTest, VanishedDeviceFailsOnceReportedNeverHangs) {
    OpenSetUp();
    peer->vanished = true;
    // Each poll still returns -1, but only the first one may open a box; otherwise a timer that
    // polls the port would bury the user in messages.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(G_GetReceiveLength(3), -1);  // a poll loop
    ASSERT_EQ(Boxes().size(), 1);
    EXPECT_TRUE(Boxes()[0].contains(QStringLiteral("31:システムにアタッチしているデバイスが機能していません。")));
    EXPECT_TRUE(Boxes()[0].endsWith(QStringLiteral("G_GetReceiveLength()のClearCommError(0)")));
    std::vector<uint8_t> buf(8);
    EXPECT_EQ(G_RcvMsgByte(3, buf, 8), -1);
    EXPECT_EQ(G_SendMsgByte(3, buf), -1);
    int16_t cts, dsr, ring, rlsd;
    EXPECT_EQ(G_GetCommModemStatus(3, cts, dsr, ring, rlsd), -1);
    // Closing has to succeed even without the device, or the number would stay occupied.
    EXPECT_EQ(G_CommClose(3), 0);
    EXPECT_EQ(G_CommOpen(3), -1);  // gone for good: reported as a missing port
    EXPECT_TRUE(Boxes().last().contains(QStringLiteral("G_CommOpen()のCreateFile()")));
}

TEST_F(MdlCommTest, PseudoTerminalRoundTrip) {
    // The test plays the device on the master side, while COM3 is pointed at the slave side in
    // place of the simulated port.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    ASSERT_TRUE(SetComPortPath(3, QString::fromLatin1(ptsname(master))));

    ASSERT_EQ(G_CheckComm(3), 0);
    OpenSetUp();
    int16_t cts = 0, dsr, ring, rlsd;
    ASSERT_EQ(G_GetCommModemStatus(3, cts, dsr, ring, rlsd), 0);
    EXPECT_EQ(cts, 1);

    ASSERT_EQ(::write(master, "C1A\r", 4), 4);
    // Waits until all 4 bytes have arrived or 2 s have passed, so the read below does not depend
    // on how quickly the terminal passes them on.
    EXPECT_GE(G_WaitReceive(3, 4, 2000), 4);
    std::vector<uint8_t> buf(4);
    ASSERT_EQ(G_RcvMsgByte(3, buf, 4), 4);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buf.data()), 4), "C1A\r");
    // Three elements have upper bound 2, so "V" and CR go out and the closing 0 does not. CR must
    // arrive unchanged, without the terminal's newline conversion.
    ASSERT_EQ(G_SendMsgByte(3, std::vector<uint8_t>{'V', '\r', 0}), 0);
    char back[8] = {};
    ASSERT_EQ(::read(master, back, sizeof back), 2);
    EXPECT_EQ(QByteArray(back, 2), "V\r");

    // A frame the other side does not take ends with -1 after the write time-outs, not a hang.
    std::vector<uint8_t> huge(1 << 20, 'x');
    // Nobody reads the master side, so the terminal's buffer fills up long before the megabyte is
    // through.
    EXPECT_EQ(G_SendMsgByte(3, huge), -1);
    G_ClearQue(3, int32_t(win::PURGE_TXCLEAR));

    ::close(master);  // the device side hangs up: the cable is out
    ASSERT_EQ(G_GetCommModemStatus(3, cts, dsr, ring, rlsd), 0);
    // CTS was 1 while the master was open. A hang-up shows as a dropped line and an empty queue,
    // not as a failed call, so no box appears.
    EXPECT_EQ(cts, 0);
    EXPECT_EQ(G_RcvMsgByte(3, buf, 1), -1);
    EXPECT_EQ(G_GetReceiveLength(3), 0);
    EXPECT_EQ(G_CommClose(3), 0);
    EXPECT_TRUE(ui.messageBoxes().empty());
}

TEST_F(MdlCommTest, PortHeldByAnotherProgram) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int other = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    // A flock lock belongs to the open file, not to the process, so this second descriptor shuts
    // the port out just as another program would.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    ASSERT_TRUE(SetComPortPath(2, QString::fromLatin1(ptsname(master))));
    EXPECT_EQ(G_CheckComm(2), -1);
    EXPECT_TRUE(ui.messageBoxes().empty());
    EXPECT_EQ(G_CommOpen(2), -1);
    ASSERT_EQ(Boxes().size(), 1);
    EXPECT_TRUE(Boxes()[0].contains(QStringLiteral("5:アクセスは拒否されました。")));
    ::close(other);
    ::close(master);
}
