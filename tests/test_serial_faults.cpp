// The numbered-port routines over a real pseudo-terminal whose other side hangs up in the
// middle of a read, of a write and while the port is merely open, and a device path that
// disappears between the port map and the open: a failure result, at most one box, no hang.
#include "serial/mdlComm.h"

#include "platform/PortMap.h"
#include "platform/ScriptedUi.h"
#include "serial/mdlAPIErr.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

constexpr int16_t kPort = 4;

class SerialFaults : public ::testing::Test {
protected:
    void SetUp() override {
        SetSerialDeviceProvider([] { return PresentSerialDevices{}; });
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        ASSERT_TRUE(SetComPortPath(kPort, QString::fromLatin1(ptsname(master_))));
    }
    void TearDown() override {
        G_CommClose(kPort);
        if (master_ >= 0) ::close(master_);
        SetSerialDeviceProvider({});
    }
    void Open() {
        ASSERT_EQ(G_CommOpen(kPort), 0);
        G_SetupComm(kPort);
        ui_.clear();
    }
    // The device side hangs up after ms (from another thread, as a cable pulled at any moment).
    std::thread HangUpAfter(int ms) {
        const int fd = master_;
        master_ = -1;
        return std::thread([fd, ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            ::close(fd);
        });
    }
    QStringList Boxes() const {
        QStringList texts;
        for (const auto& c : ui_.messageBoxes()) texts << c.title + QLatin1Char('|') + c.text;
        return texts;
    }
    // After the hang-up the port reads as a cable that is out, and closes cleanly.
    void ExpectCableOut() {
        int16_t cts = 1, dsr, ring, rlsd;
        for (int i = 0; i < 20; ++i) {  // a poll loop gives no stack of boxes
            EXPECT_EQ(G_GetCommModemStatus(kPort, cts, dsr, ring, rlsd), 0);
            EXPECT_EQ(cts, 0);
            EXPECT_LE(G_GetReceiveLength(kPort), 0);
        }
        std::vector<uint8_t> buf(4);
        EXPECT_EQ(G_RcvMsgByte(kPort, buf, 4), -1);
        EXPECT_LE(Boxes().size(), 1) << Boxes().join('\n').toStdString();
        EXPECT_EQ(G_CommClose(kPort), 0);
    }

    int master_ = -1;
    TempProgramFolder folder_{false};
    ScriptedUi ui_;
    ScopedUi scoped_{ui_};
};

}  // namespace

TEST_F(SerialFaults, HangUpWhileOpen) {
    Open();
    HangUpAfter(0).join();
    ExpectCableOut();
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join('\n').toStdString();
}

TEST_F(SerialFaults, HangUpInTheMiddleOfARead) {
    Open();
    ASSERT_EQ(::write(master_, "C1", 2), 2);  // part of a reply, then the line goes
    std::thread cut = HangUpAfter(50);
    std::vector<uint8_t> buf(4);
    int got = 0;
    for (int i = 0; i < 20 && got < 4; ++i) {  // the transfer's read loop
        const int16_t n = G_RcvMsgByte(kPort, std::span(buf).subspan(size_t(got)), int16_t(4 - got));
        if (n > 0) got += n;
    }
    cut.join();
    EXPECT_EQ(got, 2);
    ExpectCableOut();
}

TEST_F(SerialFaults, HangUpInTheMiddleOfAWrite) {
    Open();
    // A frame far larger than the line takes before the other side hangs up.
    std::thread cut = HangUpAfter(50);
    std::vector<uint8_t> frame(256 * 1024, 'W');
    const int16_t rc = G_SendMsgByte(kPort, frame);
    cut.join();
    // Either the write time-out ran out before the hang-up (reported once), or the rest went
    // into the void as on a port whose cable was pulled; the cable watch (CTS) tells the rest.
    EXPECT_TRUE(rc == 0 || rc == -1) << rc;
    EXPECT_LE(Boxes().size(), 1);
    G_ClearQue(kPort, int32_t(win::PURGE_TXCLEAR));
    ui_.clear();
    EXPECT_EQ(G_SendMsgByte(kPort, std::vector<uint8_t>{'V', '\r', 0}), 0);  // nobody listens any more
    EXPECT_TRUE(Boxes().isEmpty());
    ExpectCableOut();
}

TEST_F(SerialFaults, DevicePathGoneBeforeTheOpen) {
    QTemporaryDir dir;
    const QString link = dir.path() + QStringLiteral("/ttyKV");
    ASSERT_TRUE(QFile::link(QString::fromLatin1(ptsname(master_)), link));
    ASSERT_TRUE(SetComPortPath(kPort, link));
    ASSERT_EQ(G_CheckComm(kPort), 0);  // the map and the probe see it
    ASSERT_TRUE(QFile::remove(link));    // unplugged between the map and the open
    EXPECT_EQ(G_CommOpen(kPort), -1);
    ASSERT_EQ(Boxes().size(), 1);
    EXPECT_TRUE(Boxes()[0].startsWith(QStringLiteral("KV52N設定|2:システムは指定されたファイルを見つけることができません。(")))
        << Boxes()[0].toStdString();
    EXPECT_TRUE(Boxes()[0].endsWith(QStringLiteral("G_CommOpen()のCreateFile()(0)"))) << Boxes()[0].toStdString();
    EXPECT_EQ(G_CommHandle(kPort), -1);
    // Nothing half open is left: the port opens once the device is back.
    ASSERT_TRUE(QFile::link(QString::fromLatin1(ptsname(master_)), link));
    EXPECT_EQ(G_CommOpen(kPort), 0);
}
