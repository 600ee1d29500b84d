// Every fault a link meets, once each: the other side of a pseudo-terminal hangs up while the
// link is merely open, in the middle of a read or of a write; the device path disappears
// between the port map and the open; an in-process device vanishes. Each ends in a failure
// result or a dropped line, with at most one box, without a hang, and the link closes cleanly.
#include "serial/SerialLink.h"
#include "serial/SystemLog.h"

#include "serial/PortMap.h"
#include "tests/support/ScriptedUi.h"
#include "serial/SimulatedPort.h"
#include "tests/support/DevicePty.h"
#include "tests/support/LinePorts.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = SerialLink::Clock;
constexpr int16_t kPort = 4;

class LinkFaults : public ::testing::Test {
public:
    void SetUp() override {
        SetSerialDeviceProvider([] { return PresentSerialDevices{}; });
        device_ = std::make_unique<DevicePty>();
        ASSERT_TRUE(SetComPortPath(kPort, device_->Path()));
    }
    void TearDown() override {
        device_.reset();
        SetSerialDeviceProvider({});
    }
    // The device side hangs up after ms (from another thread, as a cable pulled at any moment).
    std::thread HangUpAfter(std::chrono::milliseconds ms) { return device_->HangUpAfter(ms); }
    QStringList Boxes() const {
        QStringList texts;
        for (const auto& c : ui_.messageBoxes()) texts << c.title + QLatin1Char('|') + c.text;
        return texts;
    }
    // After the fault the link reads as a cable that is out, and closes cleanly.
    void ExpectCableOut(SerialLink& link) {
        for (int i = 0; i < 20; ++i) {  // a poll loop gives no stack of boxes
            EXPECT_FALSE(link.Cts());
            EXPECT_LE(link.Available(), 0);
        }
        std::vector<uint8_t> buf(4);
        EXPECT_EQ(link.ReadExactly(buf, Clock::now() + 20s), SerialLink::WaitResult::LineDown);
        EXPECT_TRUE(link.LineDown());
        EXPECT_LE(Boxes().size(), 1) << Boxes().join('\n').toStdString();
        // Closing lets the descriptor go (and the claim with it). Not probed by the path: with
        // the master gone, the kernel may give that pseudo-terminal's number to another program.
        const int fd = link.Descriptor();
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(link.Close());
        EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
    }

    std::unique_ptr<DevicePty> device_;
    TempProgramFolder folder_{false};
    ScriptedUi ui_;
    ScopedUi scoped_{ui_};
};

}  // namespace

TEST_F(LinkFaults, EachFaultEndsAsACableOut) {
    struct Fault {
        const char* name;
        std::function<void(LinkFaults&, SerialLink&)> act;
    };
    const Fault faults[] = {
        {"hang-up while open", [](LinkFaults& t, SerialLink&) { t.HangUpAfter(0ms).join(); }},
        {"hang-up in the middle of a read",
         [](LinkFaults& t, SerialLink& link) {
             t.device_->Send("C1");  // part of a reply, then the line goes
             std::thread cut = t.HangUpAfter(50ms);
             std::vector<uint8_t> buf(4);
             const Clock::time_point start = Clock::now();
             EXPECT_EQ(link.ReadExactly(buf, start + 20s), SerialLink::WaitResult::LineDown);
             EXPECT_LT(Clock::now() - start, 10s);
             cut.join();
         }},
        {"hang-up in the middle of a write",
         [](LinkFaults& t, SerialLink& link) {
             // A frame far larger than the line takes before the other side hangs up: either its
             // time ran out (reported once) or the rest went into the void as on a pulled cable.
             std::thread cut = t.HangUpAfter(50ms);
             std::vector<uint8_t> frame(256 * 1024, 'W');
             link.Write(frame);
             cut.join();
             EXPECT_LE(t.Boxes().size(), 1);
             t.ui_.clear();
             const uint8_t v[] = {'V', '\r'};
             EXPECT_TRUE(link.Write(v));  // nobody listens any more
             EXPECT_TRUE(t.Boxes().isEmpty());
         }},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        if (device_->master < 0) SetUp();
        ui_.clear();
        SerialLink link(ReportError);
        ASSERT_TRUE(link.Open(kPort));
        f.act(*this, link);
        ExpectCableOut(link);
    }
}

TEST_F(LinkFaults, DevicePathGoneBeforeTheOpen) {
    QTemporaryDir dir;
    const QString link = dir.path() + QStringLiteral("/ttyKV");
    ASSERT_TRUE(QFile::link(device_->Path(), link));
    ASSERT_TRUE(SetComPortPath(kPort, link));
    ASSERT_EQ(ProbeLink(kPort).access, PortAccess::Usable);  // the map and the probe see it
    ASSERT_TRUE(QFile::remove(link));                        // unplugged between the map and the open
    SerialLink l(ReportError);
    EXPECT_FALSE(l.Open(kPort));
    ASSERT_EQ(Boxes().size(), 1);
    EXPECT_TRUE(Boxes()[0].startsWith(QStringLiteral("KV52N設定|2:システムは指定されたファイルを見つけることができません。(")))
        << Boxes()[0].toStdString();
    EXPECT_TRUE(Boxes()[0].endsWith(QStringLiteral("G_CommOpen()のCreateFile()(0)"))) << Boxes()[0].toStdString();
    EXPECT_FALSE(l.IsOpen());
    // Nothing half open is left: the link opens once the device is back.
    ASSERT_TRUE(QFile::link(device_->Path(), link));
    EXPECT_TRUE(l.Open(kPort));
}

TEST_F(LinkFaults, InProcessDeviceThatVanishesFailsWithOneReport) {
    LinePorts ports(QStringLiteral("sim:fault"));
    const std::shared_ptr<LinePeer> device = ports.Device(5);
    SerialLink link(ReportError);
    ASSERT_TRUE(link.Open(5));
    device->Send("!A");
    EXPECT_EQ(link.Available(), 2);
    device->vanished = true;
    for (int i = 0; i < 20; ++i) EXPECT_EQ(link.Available(), -1);
    EXPECT_EQ(link.WaitFor(1, 20000), SerialLink::WaitResult::LineDown);
    ASSERT_EQ(Boxes().size(), 1) << Boxes().join('\n').toStdString();
    EXPECT_TRUE(Boxes()[0].endsWith(QStringLiteral("G_GetReceiveLength()のClearCommError(0)"))) << Boxes()[0].toStdString();
    EXPECT_TRUE(link.Close());
    EXPECT_EQ(device->closed, 1);
    EXPECT_EQ(ProbeLink(5).access, PortAccess::Missing);
    EXPECT_FALSE(link.Open(5));  // gone: refused
}
