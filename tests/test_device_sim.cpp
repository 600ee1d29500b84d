#include "sim/Kv500Device.h"
#include "sim/PtyServer.h"
#include "sim/SimulatedKv500.h"
#include "platform/PortMap.h"
#include "platform/ScriptedUi.h"
#include "serial/mdlComm.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

using kvsim::DeviceConfig;
using kvsim::Kv500Device;

namespace {

QByteArray Pattern()
{
    QByteArray image(kvsim::kMemorySize, '\0');
    for (int i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return image;
}

DeviceConfig Instant()
{
    DeviceConfig config;
    config.paced = false;
    return config;
}

// A device switched on at time 0 whose model code has been taken.
struct OnDevice {
    explicit OnDevice(DeviceConfig config = Instant()) : device(std::move(config))
    {
        device.LoadMemory(Pattern());
        device.SwitchOn(0);
        modelCode = device.Take(0);
    }
    QByteArray Send(const QByteArray& bytes)
    {
        device.Receive(bytes, 0);
        return device.Take(0);
    }
    Kv500Device device;
    QByteArray modelCode;
};

QByteArray Block(const QByteArray& image, int address)
{
    return image.mid(address, kvsim::kBlockSize);
}

}  // namespace

TEST(DeviceSim, SwitchingOnSendsTheModelCodeOnce)
{
    EXPECT_EQ(OnDevice().modelCode, QByteArray("C1A\r"));
    DeviceConfig d = Instant();
    d.model = 'D';
    OnDevice typeD(d);
    EXPECT_EQ(typeD.modelCode, QByteArray("C1D\r"));
    typeD.device.SwitchOn(0);
    EXPECT_TRUE(typeD.device.Take(0).isEmpty());

    // Switched off: frames are lost; unplugged at switch-on: the code is lost.
    Kv500Device off(Instant());
    off.Receive(QByteArray("V\r"), 0);
    EXPECT_TRUE(off.Take(0).isEmpty());
    EXPECT_TRUE(off.Frames().empty());
    off.Unplug(0);
    off.SwitchOn(0);
    EXPECT_TRUE(off.Take(0).isEmpty());
}

TEST(DeviceSim, AnswersVersionAndReadFrames)
{
    OnDevice d;
    EXPECT_EQ(d.Send("V\r"), QByteArray("123\r"));
    EXPECT_EQ(d.Send("RO0000\r"), Block(Pattern(), 0));
    EXPECT_EQ(d.Send("RO0040\r"), Block(Pattern(), 0x40));
    EXPECT_EQ(d.Send("RO0FE0\r"), Block(Pattern(), 0xFE0));
    // A block reaching past the memory is filled with 0xFF.
    EXPECT_EQ(d.Send("RO0FF0\r"), Block(Pattern(), 0xFF0) + QByteArray(16, '\xFF'));
    // A frame split over several writes is joined.
    d.device.Receive(QByteArray("RO00"), 0);
    EXPECT_TRUE(d.device.Take(0).isEmpty());
    EXPECT_EQ(d.Send("20\r"), Block(Pattern(), 0x20));
    EXPECT_EQ(d.device.FrameNames(),
              QStringList({"V", "RO0000", "RO0040", "RO0FE0", "RO0FF0", "RO0020"}));

    DeviceConfig erased = Instant();
    Kv500Device fresh(erased);
    fresh.SwitchOn(0);
    fresh.Take(0);
    fresh.Receive(QByteArray("RO0020\r"), 0);
    EXPECT_EQ(fresh.Take(0), QByteArray(32, '\xFF'));
}

TEST(DeviceSim, WriteFrameConfirmsTwiceAndStoresTheBlock)
{
    OnDevice d;
    // Data bytes are binary: CR and "V" inside them are not frames.
    QByteArray data(32, '\r');
    data[1] = 'V';
    data[31] = '\x00';
    EXPECT_EQ(d.Send("WO0020\r"), QByteArray("OK\r"));
    EXPECT_EQ(d.Send(data.left(10)), QByteArray());
    EXPECT_EQ(d.Send(data.mid(10)), QByteArray("OK\r"));
    EXPECT_EQ(d.Send("RO0020\r"), data);
    EXPECT_EQ(Block(d.device.Memory(), 0x20), data);
    EXPECT_EQ(Block(d.device.Memory(), 0x40), Block(Pattern(), 0x40));
    ASSERT_EQ(d.device.Frames().size(), 3u);
    EXPECT_EQ(d.device.FrameNames(), QStringList({"WO0020", "DATA0020", "RO0020"}));
    EXPECT_EQ(d.device.Frames()[1].bytes, data);
    // The next frame is a command again.
    EXPECT_EQ(d.Send("V\r"), QByteArray("123\r"));
}

TEST(DeviceSim, UnknownFramesAreLoggedAndUnanswered)
{
    OnDevice d;
    EXPECT_TRUE(d.Send("X\r").isEmpty());
    EXPECT_TRUE(d.Send("RO12G4\r").isEmpty());
    EXPECT_TRUE(d.Send("RO00400\r").isEmpty());
    EXPECT_TRUE(d.Send(QByteArray(500, 'A') + '\r').isEmpty());
    EXPECT_EQ(d.Send("\nV\r"), QByteArray("123\r"));   // a stray LF before a frame is skipped
    const QStringList names = d.device.FrameNames();
    ASSERT_EQ(names.size(), 5);
    EXPECT_EQ(names[0], QStringLiteral("?X<0D>"));
    EXPECT_EQ(names[1], QStringLiteral("?RO12G4<0D>"));
    EXPECT_EQ(d.device.Frames()[3].bytes.size(), kvsim::kMaxLineLength);
    EXPECT_EQ(names[4], QStringLiteral("V"));
}

TEST(DeviceSim, ModelAndVersionFaults)
{
    DeviceConfig garbage = Instant();
    garbage.faults.garbageModel = true;
    const QByteArray code = OnDevice(garbage).modelCode;
    EXPECT_EQ(code.size(), 4);
    EXPECT_FALSE(code.startsWith("C1A") || code.startsWith("C1D"));

    DeviceConfig wrong = Instant();
    wrong.faults.wrongModel = true;
    EXPECT_EQ(OnDevice(wrong).modelCode, QByteArray("C1D\r"));

    for (auto [version, reply] : {std::pair{200, "200\r"}, {99, "099\r"}, {0, "000\r"}}) {
        DeviceConfig bad = Instant();
        bad.faults.badVersion = version;
        EXPECT_EQ(OnDevice(bad).Send("V\r"), QByteArray(reply));
    }
    DeviceConfig text = Instant();
    text.versionReply = "1A0";
    EXPECT_EQ(OnDevice(text).Send("V\r"), QByteArray("1A0\r"));
}

TEST(DeviceSim, SilentDeviceSendsOnlyItsModelCode)
{
    DeviceConfig silent = Instant();
    silent.faults.silent = true;
    OnDevice d(silent);
    EXPECT_EQ(d.modelCode, QByteArray("C1A\r"));
    EXPECT_TRUE(d.Send("V\r").isEmpty());
    EXPECT_TRUE(d.Send("RO0020\r").isEmpty());
    EXPECT_TRUE(d.Send("WO0020\r").isEmpty());
    EXPECT_EQ(d.device.FrameNames(), QStringList({"V", "RO0020", "WO0020"}));
    EXPECT_EQ(d.device.Memory(), Pattern());
}

TEST(DeviceSim, CablePulledAtFrameN)
{
    DeviceConfig config = Instant();
    config.faults.cableAfterFrame = 3;   // the data block of the first write
    OnDevice d(config);
    EXPECT_EQ(d.Send("V\r"), QByteArray("123\r"));
    EXPECT_EQ(d.Send("WO0040\r"), QByteArray("OK\r"));
    EXPECT_TRUE(d.Send(QByteArray(32, '\x11')).isEmpty());
    EXPECT_FALSE(d.device.IsPlugged());
    EXPECT_EQ(d.device.Memory(), Pattern());   // the block never got there
    EXPECT_TRUE(d.Send("V\r").isEmpty());
    EXPECT_EQ(d.device.Frames().size(), 3u);

    d.device.Plug(0);
    EXPECT_EQ(d.Send("V\r"), QByteArray("123\r"));
}

TEST(DeviceSim, FlippedByteOnlyInTheReadRightAfterWriteN)
{
    DeviceConfig config = Instant();
    config.faults.flipVerify = 2;
    OnDevice d(config);
    const QByteArray data(32, '\x5A');
    auto write = [&](const QByteArray& frame) {
        EXPECT_EQ(d.Send(frame), QByteArray("OK\r"));
        EXPECT_EQ(d.Send(data), QByteArray("OK\r"));
    };
    write("WO0020\r");
    EXPECT_EQ(d.Send("RO0020\r"), data);         // write 1: intact
    write("WO0040\r");
    QByteArray flipped = data;
    flipped[0] = '\xA5';
    EXPECT_EQ(d.Send("RO0040\r"), flipped);      // write 2: its verification read is damaged
    EXPECT_EQ(d.Send("RO0040\r"), data);         // the memory itself is right
    write("WO0060\r");
    EXPECT_EQ(d.Send("RO0060\r"), data);
}

TEST(DeviceSim, PacedBytesAreScheduledAt9600Baud)
{
    DeviceConfig config;   // paced
    Kv500Device device(config);
    const int64_t t0 = 1000000;
    device.SwitchOn(t0);
    ASSERT_EQ(device.Outgoing().size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(device.Outgoing()[i].atUs, t0 + int64_t(i + 1) * kvsim::kByteTimeUs);
    EXPECT_EQ(device.Available(t0 + 2 * kvsim::kByteTimeUs), 2u);
    EXPECT_EQ(device.NextWakeUs(t0 + 2 * kvsim::kByteTimeUs), t0 + 3 * kvsim::kByteTimeUs);
    EXPECT_EQ(device.Take(t0 + 10 * kvsim::kByteTimeUs), QByteArray("C1A\r"));
    EXPECT_EQ(device.NextWakeUs(t0 + 10 * kvsim::kByteTimeUs), -1);

    // A read: 7 bytes in, 32 bytes out, about 40 ms in all.
    const int64_t t1 = 2000000;
    device.Receive(QByteArray("RO0020\r"), t1);
    ASSERT_EQ(device.Outgoing().size(), 32u);
    EXPECT_EQ(device.Outgoing().front().atUs, t1 + 8 * kvsim::kByteTimeUs);
    const int64_t readEnd = device.Outgoing().back().atUs;
    EXPECT_EQ(readEnd, t1 + 39 * kvsim::kByteTimeUs);
    EXPECT_GT(readEnd - t1, 35000);
    EXPECT_LT(readEnd - t1, 45000);
    EXPECT_EQ(device.Available(readEnd - 1), 31u);
    device.Take(readEnd);

    // A write: the second confirmation comes after the page write time.
    const int64_t t2 = 3000000;
    device.Receive(QByteArray("WO0020\r"), t2);
    device.Receive(QByteArray(32, '\0'), t2);
    ASSERT_EQ(device.Outgoing().size(), 6u);
    EXPECT_EQ(device.Outgoing()[2].atUs, t2 + 10 * kvsim::kByteTimeUs);
    EXPECT_EQ(device.Outgoing()[3].atUs, t2 + 39 * kvsim::kByteTimeUs + kvsim::kWriteCycleUs + kvsim::kByteTimeUs);
}

TEST(DeviceSim, AutomaticSwitchAndCable)
{
    DeviceConfig config = Instant();
    config.powerOnDelayMs = 100;
    config.autoUnplugMs = 500;
    Kv500Device device(config);
    device.HostOpened(0);
    EXPECT_TRUE(device.Take(99999).isEmpty());
    EXPECT_EQ(device.NextWakeUs(99999), 100000);
    EXPECT_EQ(device.Take(100000), QByteArray("C1A\r"));
    device.Receive(QByteArray("V\r"), 200000);
    EXPECT_EQ(device.Take(200000), QByteArray("123\r"));
    device.Advance(699999);
    EXPECT_TRUE(device.IsPlugged());
    device.Advance(700000);
    EXPECT_FALSE(device.IsPlugged());
    device.HostClosed(800000);
    EXPECT_FALSE(device.IsOn());
    device.Plug(900000);
    device.HostOpened(900000);
    EXPECT_EQ(device.Take(1000000), QByteArray("C1A\r"));
}

TEST(DeviceSim, EventScriptPlaysAfterSwitchOn)
{
    std::vector<kvsim::EventStep> steps;
    QString error;
    ASSERT_TRUE(kvsim::ParseEventScript("# monitor\r\n!A7\r\nwait 500\r\n\r\n!22\\r\\n\\c\n!9\\x42\n",
                                        &steps, &error))
        << error.toStdString();
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].bytes, QByteArray("!A7\r"));
    EXPECT_EQ(steps[1].waitMs, 500);
    EXPECT_EQ(steps[1].bytes, QByteArray("!22\r\n"));
    EXPECT_EQ(steps[2].bytes, QByteArray("!9B\r"));

    for (const char* bad : {"wait x\n", "wait -1\n", "!A7\\q\n", "!A7\\x4\n", "!A7\\c!\n", "ab\\"}) {
        EXPECT_FALSE(kvsim::ParseEventScript(bad, &steps, &error)) << bad;
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_FALSE(kvsim::ParseEventScript("!A7\nwait 1x\n", &steps, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("2 行目")));

    DeviceConfig config = Instant();
    ASSERT_TRUE(kvsim::ParseEventScript("!A7\nwait 500\n!A6\n", &config.events, &error));
    Kv500Device device(config);
    device.SwitchOn(0);
    EXPECT_EQ(device.Take(0), QByteArray("C1A\r!A7\r"));
    EXPECT_EQ(device.NextWakeUs(0), 500000);
    EXPECT_TRUE(device.Take(499999).isEmpty());
    EXPECT_EQ(device.Take(500000), QByteArray("!A6\r"));
}

TEST(DeviceSim, SimulatedPortFollowsItsClock)
{
    int64_t now = 0;
    SimulatedKv500 port(DeviceConfig{}, [&now] { return now; });
    EXPECT_TRUE(port.Lines().cts);
    port.HostOpened();
    port.SwitchOn();
    EXPECT_EQ(port.HostAvailable(), 0u);
    EXPECT_EQ(port.MsUntilNextByte(), 2);   // 1.042 ms, rounded up
    now = 5000;
    uint8_t buf[64];
    ASSERT_EQ(port.HostAvailable(), 4u);
    EXPECT_EQ(port.HostRead(buf, 2), 2u);
    EXPECT_EQ(port.HostRead(buf + 2, 64), 2u);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buf), 4), QByteArray("C1A\r"));
    EXPECT_EQ(port.MsUntilNextByte(), -1);

    const QByteArray frame("V\r");
    port.HostWrite(reinterpret_cast<const uint8_t*>(frame.constData()), size_t(frame.size()));
    now = 100000;
    ASSERT_EQ(port.HostRead(buf, 64), 4u);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buf), 4), QByteArray("123\r"));
    EXPECT_EQ(port.FrameNames(), QStringList({"V"}));

    port.Unplug();
    EXPECT_FALSE(port.Lines().cts);
    port.Plug();
    EXPECT_TRUE(port.Lines().cts);
}

TEST(DeviceSim, PseudoTerminalServesTheDevice)
{
    DeviceConfig config;
    config.powerOnDelayMs = 0;
    PtyDeviceServer server(config);
    QString error;
    ASSERT_TRUE(server.Open(&error)) << error.toStdString();
    server.Start();

    const QByteArray path = server.SlavePath().toLocal8Bit();
    const int fd = open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    auto readBytes = [fd](int count) {
        QByteArray got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (got.size() < count && std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
                char buf[64];
                const ssize_t n = read(fd, buf, size_t(std::min<int>(count - int(got.size()), 64)));
                if (n > 0) got.append(buf, int(n));
            }
        }
        return got;
    };
    EXPECT_EQ(readBytes(4), QByteArray("C1A\r"));
    ASSERT_EQ(write(fd, "V\r", 2), 2);
    EXPECT_EQ(readBytes(4), QByteArray("123\r"));

    // Pulling the cable hangs the terminal up.
    server.Execute(QStringLiteral("unplug"));
    bool hungUp = false;
    for (int i = 0; i < 100 && !hungUp; ++i) {
        pollfd p{fd, POLLIN, 0};
        hungUp = poll(&p, 1, 50) > 0 && (p.revents & POLLHUP);
    }
    EXPECT_TRUE(hungUp);
    close(fd);
    server.Stop();
    EXPECT_EQ(server.FrameNames(), QStringList({"V"}));
}

namespace {

// The program's side through COM3 mapped to path: two transfers one after the other (the
// device switches on after each open, the version is read), then the cable is pulled.
void TalkThroughCom3(const QString& path, const std::function<void()>& unplug,
                     const std::function<bool()>& hostIsOpen)
{
    ASSERT_TRUE(SetComPortPath(3, path));
    auto receive = [](int count) {
        std::vector<uint8_t> buf(64);
        QByteArray got;
        for (int i = 0; i < 100 && got.size() < count; ++i) {
            if (G_WaitReceive(3, count - int(got.size()), 50) <= 0) continue;
            const int16_t n = G_RcvMsgByte(3, buf, int16_t(count - got.size()));
            if (n > 0) got.append(reinterpret_cast<const char*>(buf.data()), n);
        }
        return got;
    };
    auto cts = [] {
        int16_t c = -1, dsr = 0, ring = 0, rlsd = 0;
        EXPECT_EQ(G_GetCommModemStatus(3, c, dsr, ring, rlsd), 0);
        return c;
    };

    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(G_CommOpen(3), 0) << "round " << round;
        G_SetupComm(3);
        EXPECT_EQ(cts(), 1);
        EXPECT_EQ(receive(4), QByteArray("C1A\r"));
        const uint8_t frame[] = {'V', '\r', 0};
        ASSERT_EQ(G_SendMsgByte(3, frame), 0);
        EXPECT_EQ(receive(4), QByteArray("145\r"));
        EXPECT_EQ(G_CommClose(3), 0);
        for (int i = 0; i < 100 && hostIsOpen(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    ASSERT_EQ(G_CommOpen(3), 0);
    G_SetupComm(3);
    unplug();
    int16_t seen = 1;
    for (int i = 0; i < 100 && seen == 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        seen = cts();
    }
    EXPECT_EQ(seen, 0);
    G_CommClose(3);
}

DeviceConfig AutoSwitched()
{
    DeviceConfig config;
    config.powerOnDelayMs = 0;
    config.versionReply = "145";
    return config;
}

}  // namespace

TEST(DeviceSim, ProgramTalksToThePseudoTerminalThroughItsSerialPort)
{
    TempProgramFolder folder;
    ScriptedUi ui;
    ScopedUi scoped(ui);
    PtyDeviceServer server(AutoSwitched());
    QString error;
    ASSERT_TRUE(server.Open(&error)) << error.toStdString();
    server.Start();
    TalkThroughCom3(server.SlavePath(), [&] { server.Execute(QStringLiteral("unplug")); },
                    [&] { return server.HostIsOpen(); });
    server.Stop();
    EXPECT_EQ(server.FrameNames(), QStringList({"V", "V"}));
    EXPECT_TRUE(ui.messageBoxes().empty());
}

TEST(DeviceSim, ProgramTalksToTheInProcessDeviceThroughItsSerialPort)
{
    TempProgramFolder folder;
    ScriptedUi ui;
    ScopedUi scoped(ui);
    auto device = RegisterSimulatedKv500(QStringLiteral("sim:kv500-test"), AutoSwitched());
    TalkThroughCom3(QStringLiteral("sim:kv500-test"), [&] { device->Unplug(); },
                    [&] { return device->HostIsOpen(); });
    RegisterSimulatedPort(QStringLiteral("sim:kv500-test"), nullptr);
    EXPECT_EQ(device->FrameNames(), QStringList({"V", "V"}));
    EXPECT_TRUE(ui.messageBoxes().empty());
}
