// The caller-owned serial link and the readiness waits over a real pseudo-terminal: bytes, a
// deadline, a hang-up and a wake-up each end a wait, and a failed call goes to the opener's
// reporter.
#include "serial/SerialLink.h"

#include "serial/PortMap.h"
#include "tests/support/DevicePty.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using Pty = DevicePty;

class SerialLinkTest : public ::testing::Test {
protected:
    void SetUp() override { SetSerialDeviceProvider([] { return PresentSerialDevices{}; }); }
    void TearDown() override { SetSerialDeviceProvider({}); }

    SerialReporter Recorder() {
        return [this](const Failure& f) {
            reported << QString::number(f.number) + QLatin1Char(':') + f.text + QLatin1Char('|') + f.source;
        };
    }

    TempProgramFolder folder_{false};
    ScriptedUi ui_;
    ScopedUi scoped_{ui_};
    QStringList reported;
    Pty device;
};

}  // namespace

TEST_F(SerialLinkTest, WritesAndReadsWithADeadlineThroughItsDescriptor) {
    SerialLink link(Recorder());
    ASSERT_TRUE(link.Open(device.Path()));
    ASSERT_GE(link.Descriptor(), 0);
    EXPECT_TRUE(link.Cts());

    const uint8_t request[] = {'V', '\r'};
    ASSERT_TRUE(link.Write(request));
    char back[4] = {};
    ASSERT_EQ(::read(device.master, back, sizeof back), 2);
    EXPECT_EQ(QByteArray(back, 2), "V\r");

    // Nothing comes: the deadline ends the wait, with nothing read.
    std::array<uint8_t, 4> reply{};
    EXPECT_EQ(link.ReadExactly(reply, Clock::now() + 30ms), SerialLink::WaitResult::TimedOut);
    EXPECT_EQ(link.Available(), 0);

    // The bytes come in two parts; the wait takes both. The caller's own poll sees them too.
    std::thread sender([this] {
        device.Send("10");
        std::this_thread::sleep_for(30ms);
        device.Send("5\r");
    });
    pollfd p{link.Descriptor(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 5000), 1);
    EXPECT_EQ(link.ReadExactly(reply, Clock::now() + 20s), SerialLink::WaitResult::Ready);
    sender.join();
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(reply.data()), 4), "105\r");
    EXPECT_FALSE(link.LineDown());
    EXPECT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
}

TEST_F(SerialLinkTest, HangUpEndsTheWaitAtOnceAndReadsAsACableOut) {
    SerialLink link(Recorder());
    ASSERT_TRUE(link.Open(device.Path()));
    device.Send("C1");  // part of a reply, then the line goes
    std::thread cut = device.HangUpAfter(50ms);
    std::array<uint8_t, 4> reply{};
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(link.ReadExactly(reply, start + 25s), SerialLink::WaitResult::LineDown);
    cut.join();
    EXPECT_LT(Clock::now() - start, 20s);  // not the deadline
    EXPECT_TRUE(link.LineDown());
    EXPECT_FALSE(link.Cts());
    link.Close();
    EXPECT_TRUE(ui_.messageBoxes().empty());
}

TEST_F(SerialLinkTest, WakeUpEndsAWaitFromAnotherThread) {
    WakeUp cancel;
    SerialLink link(Recorder(), cancel.Fd());
    ASSERT_TRUE(link.Open(device.Path()));
    std::array<uint8_t, 4> reply{};
    std::thread button([&cancel] {
        std::this_thread::sleep_for(50ms);
        cancel.Signal();
    });
    EXPECT_EQ(link.ReadExactly(reply, Clock::now() + 25s), SerialLink::WaitResult::Woken);
    button.join();
    EXPECT_TRUE(cancel.Signalled());
    cancel.Clear();
    EXPECT_FALSE(cancel.Signalled());
    device.Send("C1D\r");
    EXPECT_EQ(link.ReadExactly(reply, Clock::now() + 20s), SerialLink::WaitResult::Ready);  // usable after it
}

TEST_F(SerialLinkTest, FailuresGoToTheOpenersReporterNotToABox) {
    SerialLink link(Recorder());
    EXPECT_FALSE(link.Open(QStringLiteral("/nonexistent/ttyKV")));
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0], QStringLiteral("2:システムは指定されたファイルを見つけることができません。|G_CommOpen()のCreateFile()"));
    EXPECT_FALSE(link.IsOpen());
    EXPECT_TRUE(ui_.messageBoxes().empty());

    // A device held by another link is refused, as a second open of a COM port is.
    SerialLink first(Recorder());
    ASSERT_TRUE(first.Open(device.Path()));
    EXPECT_FALSE(link.Open(device.Path()));
    ASSERT_EQ(reported.size(), 2);
    EXPECT_TRUE(reported[1].startsWith(QStringLiteral("5:"))) << reported[1].toStdString();
}

TEST_F(SerialLinkTest, WaitForAnyInputTellsWhichPortSpokeOrDropped) {
    Pty second;
    SerialLink a(Recorder()), b(Recorder());
    ASSERT_TRUE(a.Open(device.Path()));
    ASSERT_TRUE(b.Open(second.Path()));
    SerialLink* const both[] = {&a, &b};
    EXPECT_EQ(SerialLink::WaitAny(both, 20), -1);  // quiet: the time-out

    second.Send("!");
    EXPECT_EQ(SerialLink::WaitAny(both, 20000), 1);

    std::thread cut = device.HangUpAfter(30ms);
    std::array<uint8_t, 1> one{};
    ASSERT_EQ(b.Read(one), 1);
    EXPECT_EQ(SerialLink::WaitAny(both, 20000), 0);  // the hang-up of the first
    cut.join();
    EXPECT_TRUE(a.LineDown());
    EXPECT_FALSE(b.LineDown());

    WakeUp wake;
    wake.Signal();
    SerialLink* const quiet[] = {&b};
    EXPECT_EQ(SerialLink::WaitAny(quiet, 20000, wake.Fd()), -1);  // woken
}
