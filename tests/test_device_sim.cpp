/*
 * Tests the simulated device from the inside out. The first tests call Kv500Device directly and
 * pass the time in microseconds by hand, so pacing and delays are checked without sleeping. Later
 * ones reach the same device through a pseudo-terminal or an in-process port, using the program's
 * G_ COM routines. ToolSide then plays the program's half of a transfer, and DeviceTransfer runs
 * it against devices with faults. A COM number must be mapped to its path before it is opened, and
 * closing the port is what lets the device switch on afresh at the next open.
 */
#include "sim/Kv500Device.h"
#include "sim/PtyServer.h"
#include "tests/support/SimulatedKv500.h"
#include "platform/PortMap.h"
#include "tests/support/ScriptedUi.h"
#include "serial/mdlComm.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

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

// The i / 256 term makes the 256-byte pages differ, since i * 7 alone repeats after 256 bytes:
// offset 0x20 holds 0xE0 and offset 0x120 holds 0xE1. A block read from the wrong page is thus
// noticed.
QByteArray Pattern()
{
    QByteArray image(kvsim::kMemorySize, '\0');
    for (int i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return image;
}

// Without pacing a reply is due at the moment its frame arrives, so a test can send and take at
// the same time value.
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
        // Taking the model code here empties the output, so that what Send returns is the reply to
        // its own bytes and nothing else.
        modelCode = device.Take(0);
    }
    // Receives and takes at time 0, which yields the whole reply only with an unpaced
    // configuration.
    QByteArray Send(const QByteArray& bytes)
    {
        device.Receive(bytes, 0);
        return device.Take(0);
    }
    Kv500Device device;
    QByteArray modelCode;
};

// Near the end of the memory this returns fewer than 32 bytes: address 0xFF0 gives 16, which is
// why the test of that read appends 16 bytes of 0xFF.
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
    // The device is already on, so a second switch-on has no effect and sends no second code.
    typeD.device.SwitchOn(0);
    EXPECT_TRUE(typeD.device.Take(0).isEmpty());

    // Switched off: frames are lost; unplugged at switch-on: the code is lost.
    Kv500Device off(Instant());
    // A frame that arrives while the device is off is not even logged, unlike one a silent device
    // receives.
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
    // No reply may come before the CR, since the address is still incomplete. The next Send
    // delivers the rest and gets the block at 0x20.
    EXPECT_TRUE(d.device.Take(0).isEmpty());
    EXPECT_EQ(d.Send("20\r"), Block(Pattern(), 0x20));
    EXPECT_EQ(d.device.FrameNames(),
              QStringList({"V", "RO0000", "RO0040", "RO0FE0", "RO0FF0", "RO0020"}));

    // No memory is loaded here, so the read shows what a new device holds: 0xFF throughout.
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
    // The CR before this V would end a frame if the block were parsed as text, and the V would
    // start another. The device has to count 32 bytes instead.
    data[1] = 'V';
    data[31] = '\x00';
    EXPECT_EQ(d.Send("WO0020\r"), QByteArray("OK\r"));
    // The second OK is held back until the 32nd data byte is in, so ten bytes give no answer.
    EXPECT_EQ(d.Send(data.left(10)), QByteArray());
    EXPECT_EQ(d.Send(data.mid(10)), QByteArray("OK\r"));
    EXPECT_EQ(d.Send("RO0020\r"), data);
    EXPECT_EQ(Block(d.device.Memory(), 0x20), data);
    // The neighbouring block still holds the pattern, so the write stayed within its 32 bytes.
    EXPECT_EQ(Block(d.device.Memory(), 0x40), Block(Pattern(), 0x40));
    ASSERT_EQ(d.device.Frames().size(), 3u);
    // A write is logged as two frames, the command and its data. The fault settings that name a
    // frame number count them in the same way.
    EXPECT_EQ(d.device.FrameNames(), QStringList({"WO0020", "DATA0020", "RO0020"}));
    EXPECT_EQ(d.device.Frames()[1].bytes, data);
    // The next frame is a command again.
    EXPECT_EQ(d.Send("V\r"), QByteArray("123\r"));
}

TEST(DeviceSim, UnknownFramesAreLoggedAndUnanswered)
{
    OnDevice d;
    EXPECT_TRUE(d.Send("X\r").isEmpty());
    // The bad address forms are a digit outside hexadecimal, five digits instead of four, and
    // lower-case letters. None may be answered as if it were a read.
    EXPECT_TRUE(d.Send("RO12G4\r").isEmpty());
    EXPECT_TRUE(d.Send("RO00400\r").isEmpty());
    EXPECT_TRUE(d.Send("RO0fe0\r").isEmpty());   // the tool sends upper-case digits only
    EXPECT_TRUE(d.Send(QByteArray(500, 'A') + '\r').isEmpty());
    EXPECT_EQ(d.Send("\nV\r"), QByteArray("123\r"));   // a stray LF before a frame is skipped
    const QStringList names = d.device.FrameNames();
    ASSERT_EQ(names.size(), 6);
    EXPECT_EQ(names[0], QStringLiteral("?X<0D>"));
    EXPECT_EQ(names[1], QStringLiteral("?RO12G4<0D>"));
    EXPECT_EQ(names[3], QStringLiteral("?RO0fe0<0D>"));
    // The 500 letters are cut to the limit in the log, so a sender that gives no CR cannot make
    // the line grow without end.
    EXPECT_EQ(d.device.Frames()[4].bytes.size(), kvsim::kMaxLineLength);
    EXPECT_EQ(names[5], QStringLiteral("V"));
}

TEST(DeviceSim, ModelAndVersionFaults)
{
    DeviceConfig garbage = Instant();
    garbage.faults.garbageModel = true;
    // The damaged code keeps its four bytes. A receiver that waits for four bytes does get them
    // and must tell by the content that they are no model code.
    const QByteArray code = OnDevice(garbage).modelCode;
    EXPECT_EQ(code.size(), 4);
    EXPECT_FALSE(code.startsWith("C1A") || code.startsWith("C1D"));

    DeviceConfig wrong = Instant();
    wrong.faults.wrongModel = true;
    EXPECT_EQ(OnDevice(wrong).modelCode, QByteArray("C1D\r"));

    // The number is sent as three digits with leading zeros, so 99 becomes 099 and the reply keeps
    // its length.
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
    // The frames are logged although nothing answers, which lets a test tell a silent device from
    // one that was never reached.
    EXPECT_EQ(d.device.FrameNames(), QStringList({"V", "RO0020", "WO0020"}));
    EXPECT_EQ(d.device.Memory(), Pattern());
}

TEST(DeviceSim, CablePulledAtFrameN)
{
    DeviceConfig config = Instant();
    // Counted as V = 1, WO0040 = 2, data = 3. The cable goes at the third frame, so the command is
    // still confirmed but the data are not.
    config.faults.cableAfterFrame = 3;   // the data block of the first write
    OnDevice d(config);
    EXPECT_EQ(d.Send("V\r"), QByteArray("123\r"));
    EXPECT_EQ(d.Send("WO0040\r"), QByteArray("OK\r"));
    EXPECT_TRUE(d.Send(QByteArray(32, '\x11')).isEmpty());
    EXPECT_FALSE(d.device.IsPlugged());
    EXPECT_EQ(d.device.Memory(), Pattern());   // the block never got there
    EXPECT_TRUE(d.Send("V\r").isEmpty());
    // Four frames were sent and three are logged: after the cable is out, frames no longer reach
    // the device.
    EXPECT_EQ(d.device.Frames().size(), 3u);

    d.device.Plug(0);
    // The device stayed on while unplugged, so it answers at once after plugging in, without a new
    // model code.
    EXPECT_EQ(d.Send("V\r"), QByteArray("123\r"));
}

TEST(DeviceSim, PullingTheCableOrSwitchingOffLosesOnlyBytesStillOnTheirWay)
{
    for (bool unplug : {true, false}) {
        Kv500Device device{DeviceConfig{}};   // paced
        device.SwitchOn(0);
        // The four bytes of the model code need about 4.2 ms, so at 10 ms they are all out and the
        // output holds just the block that follows.
        device.Take(10000);
        device.Receive(QByteArray("RO0020\r"), 10000);
        // Index 15 is the sixteenth byte. Cutting at its own due time counts it as sent, so
        // exactly 16 of the 32 bytes arrive.
        const int64_t half = device.Outgoing()[15].atUs;   // 16 bytes of the block are out
        if (unplug) device.Unplug(half);
        else device.SwitchOff(half);
        EXPECT_EQ(device.Take(half + 100000), QByteArray(16, '\xFF')) << unplug;
        // -1 means nothing is scheduled: the lost half of the block does not turn up later.
        EXPECT_EQ(device.NextWakeUs(half + 100000), -1);
    }
}

TEST(DeviceSim, FlippedByteOnlyInTheReadRightAfterWriteN)
{
    DeviceConfig config = Instant();
    // The number counts writes, not frames, and picks out the first read after that write.
    config.faults.flipVerify = 2;
    OnDevice d(config);
    const QByteArray data(32, '\x5A');
    // One whole write takes two sends, each confirmed by its own OK.
    auto write = [&](const QByteArray& frame) {
        EXPECT_EQ(d.Send(frame), QByteArray("OK\r"));
        EXPECT_EQ(d.Send(data), QByteArray("OK\r"));
    };
    write("WO0020\r");
    EXPECT_EQ(d.Send("RO0020\r"), data);         // write 1: intact
    write("WO0040\r");
    QByteArray flipped = data;
    // The damaged byte has all its bits inverted, 0x5A to 0xA5. The other 31 bytes stay as
    // written.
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
    // A byte counts as arrived when its last bit is through, so the first is due one byte time
    // after the switch-on and not at t0 itself.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(device.Outgoing()[i].atUs, t0 + int64_t(i + 1) * kvsim::kByteTimeUs);
    // A byte due exactly now is already available: at two byte times there are 2, and the next
    // wake is the third.
    EXPECT_EQ(device.Available(t0 + 2 * kvsim::kByteTimeUs), 2u);
    EXPECT_EQ(device.NextWakeUs(t0 + 2 * kvsim::kByteTimeUs), t0 + 3 * kvsim::kByteTimeUs);
    EXPECT_EQ(device.Take(t0 + 10 * kvsim::kByteTimeUs), QByteArray("C1A\r"));
    EXPECT_EQ(device.NextWakeUs(t0 + 10 * kvsim::kByteTimeUs), -1);

    // A read: 7 bytes in, 32 bytes out, about 40 ms in all.
    const int64_t t1 = 2000000;
    device.Receive(QByteArray("RO0020\r"), t1);
    ASSERT_EQ(device.Outgoing().size(), 32u);
    // The command takes 7 byte times to come in and the first reply byte one more, hence 8. The
    // last of the 32 bytes follows at 7 + 32 = 39, about 40.6 ms.
    EXPECT_EQ(device.Outgoing().front().atUs, t1 + 8 * kvsim::kByteTimeUs);
    const int64_t readEnd = device.Outgoing().back().atUs;
    EXPECT_EQ(readEnd, t1 + 39 * kvsim::kByteTimeUs);
    EXPECT_GT(readEnd - t1, 35000);
    EXPECT_LT(readEnd - t1, 45000);
    EXPECT_EQ(device.Available(readEnd - 1), 31u);
    // Empties the output, so that the indexes below count from the first confirmation of the
    // write.
    device.Take(readEnd);

    // A write: the second confirmation comes after the page write time.
    const int64_t t2 = 3000000;
    device.Receive(QByteArray("WO0020\r"), t2);
    device.Receive(QByteArray(32, '\0'), t2);
    // Two confirmations of three bytes, OK and CR. Index 2 ends the first one and index 3 begins
    // the second.
    ASSERT_EQ(device.Outgoing().size(), 6u);
    // The first confirmation ends after 7 bytes in and 3 out. The data are coming in meanwhile,
    // since the two directions do not wait for each other.
    EXPECT_EQ(device.Outgoing()[2].atUs, t2 + 10 * kvsim::kByteTimeUs);
    // Command and data are in after 7 + 32 = 39 byte times. The write cycle follows, and then the
    // O of the second OK takes one byte time.
    EXPECT_EQ(device.Outgoing()[3].atUs, t2 + 39 * kvsim::kByteTimeUs + kvsim::kWriteCycleUs + kvsim::kByteTimeUs);
}

TEST(DeviceSim, AutomaticSwitchAndCable)
{
    DeviceConfig config = Instant();
    config.powerOnDelayMs = 100;
    // The delay runs from the V frame at 200000 and not from the opening or the switch-on: 200000
    // + 500000 = 700000.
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
    // Closing switches the device off. The next open therefore starts the delay again, and the
    // model code is due at 900000 + 100000.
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
    // A text line becomes a step and gets a CR. Comments and blank lines give none, and a wait is
    // added to the step after it. \c at the end of a line leaves the automatic CR out, so the
    // second event ends with its own CR and LF only.
    ASSERT_TRUE(kvsim::ParseEventScript("# monitor\r\n!A7\r\nwait 500\r\n\r\n!22\\r\\n\\c\n!9\\x42\n",
                                        &steps, &error))
        << error.toStdString();
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].bytes, QByteArray("!A7\r"));
    EXPECT_EQ(steps[1].waitMs, 500);
    EXPECT_EQ(steps[1].bytes, QByteArray("!22\r\n"));
    EXPECT_EQ(steps[2].bytes, QByteArray("!9B\r"));

    // In turn: a wait that is no number, a negative one, an unknown escape, a hex escape with one
    // digit, text after \c, and a backslash with nothing behind it.
    for (const char* bad : {"wait x\n", "wait -1\n", "!A7\\q\n", "!A7\\x4\n", "!A7\\c!\n", "ab\\"}) {
        EXPECT_FALSE(kvsim::ParseEventScript(bad, &steps, &error)) << bad;
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_FALSE(kvsim::ParseEventScript("!A7\nwait 1x\n", &steps, &error));
    // The message begins with the number of the faulty line, here the second, so blame does not
    // fall on the valid line before it.
    EXPECT_TRUE(error.startsWith(QStringLiteral("2 行目")));

    DeviceConfig config = Instant();
    ASSERT_TRUE(kvsim::ParseEventScript("!A7\nwait 500\n!A6\n", &config.events, &error));
    Kv500Device device(config);
    device.SwitchOn(0);
    // The first event has no wait, so it follows the model code at once. The second is due 500 ms
    // later.
    EXPECT_EQ(device.Take(0), QByteArray("C1A\r!A7\r"));
    EXPECT_EQ(device.NextWakeUs(0), 500000);
    EXPECT_TRUE(device.Take(499999).isEmpty());
    EXPECT_EQ(device.Take(500000), QByteArray("!A6\r"));
}

TEST(DeviceSim, SimulatedPortFollowsItsClock)
{
    int64_t now = 0;
    // The port asks this lambda for the time, in microseconds, so the test moves the clock by
    // assigning to now.
    SimulatedKv500 port(DeviceConfig{}, [&now] { return now; });
    EXPECT_TRUE(port.Lines().cts);
    port.HostOpened();
    port.SwitchOn();
    EXPECT_EQ(port.HostAvailable(), 0u);
    // Rounding down to 1 ms would wake the reader just before the byte is there.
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
    // Two bytes in and four out take about 6.3 ms, so by this time the whole reply has arrived.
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
    // With no delay the device switches on as soon as a host opens the terminal, and the model
    // code comes without further action.
    config.powerOnDelayMs = 0;
    PtyDeviceServer server(config);
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("kv500"));
    server.SetLinkPath(link);
    QString error;
    ASSERT_TRUE(server.Open(&error)) << error.toStdString();
    EXPECT_EQ(QFile::symLinkTarget(link), server.SlavePath());
    server.Start();

    const QByteArray path = server.SlavePath().toLocal8Bit();
    const int fd = open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // Collects up to count bytes and gives up after five seconds, returning what it has, so a
    // missing reply fails the comparison instead of blocking the test.
    auto readBytes = [fd](int count) {
        QByteArray got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (got.size() < count && std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
                char buf[64];
                // Reads no more than is still wanted. Bytes beyond count stay in the terminal for
                // the next call.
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
    // While the cable is out the link names no terminal (its number is free for others).
    for (int i = 0; i < 100 && QFileInfo(link).isSymLink(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop above also ends after about a second without success, so the state has to be
    // checked again here.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    server.Execute(QStringLiteral("plug"));
    for (int i = 0; i < 100 && !QFileInfo(link).isSymLink(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // SlavePath is asked again instead of being kept from before, since the terminal may be
    // another one after the cable is plugged back in.
    EXPECT_EQ(QFile::symLinkTarget(link), server.SlavePath());
    server.Stop();
    EXPECT_EQ(server.FrameNames(), QStringList({"V"}));
}

namespace {

// The program's side through COM3 mapped to path: two transfers one after the other (the
// device switches on after each open, the version is read), then the cable is pulled.
void TalkThroughCom3(const QString& path, const std::function<void()>& unplug,
                     const std::function<bool()>& hostIsOpen)
{
    // A failed ASSERT in this helper leaves only the helper. The calling test goes on to stop its
    // server or remove its port.
    ASSERT_TRUE(SetComPortPath(3, path));
    // Asks each time for what is still missing and makes at most 100 attempts of 50 ms, about five
    // seconds. A reply that arrives in pieces is put together.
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

    // The second round shows that closing the port switches the device off: otherwise no second
    // model code would come.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(G_CommOpen(3), 0) << "round " << round;
        G_SetupComm(3);
        EXPECT_EQ(cts(), 1);
        EXPECT_EQ(receive(4), QByteArray("C1A\r"));
        // The closing 0 is not sent, as G_SendMsgByte leaves out the last element. The device
        // receives V and CR.
        const uint8_t frame[] = {'V', '\r', 0};
        ASSERT_EQ(G_SendMsgByte(3, frame), 0);
        EXPECT_EQ(receive(4), QByteArray("145\r"));
        EXPECT_EQ(G_CommClose(3), 0);
        // The device's side may notice the close a little later. Opening again before that could
        // pass for the same session, and the model code would be missing.
        for (int i = 0; i < 100 && hostIsOpen(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    ASSERT_EQ(G_CommOpen(3), 0);
    G_SetupComm(3);
    unplug();
    int16_t seen = 1;
    // The change of CTS may take a moment to come through, so it is polled for up to a second.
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
    // Differs from the usual 123, so the reply proves that this configuration is the one being
    // served.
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
    // Registering nothing under the name removes the port. The test's own shared pointer keeps the
    // device alive, so its frame log can still be read.
    RegisterSimulatedPort(QStringLiteral("sim:kv500-test"), nullptr);
    EXPECT_EQ(device->FrameNames(), QStringList({"V", "V"}));
    EXPECT_TRUE(ui.messageBoxes().empty());
}

namespace {

// How a transfer ended. NoCable is the result of the check at the start, while CableLost means
// that CTS went off or a send failed later on.
enum class Outcome { Done, PortError, NoCable, WrongModel, UnknownModel, Unsupported, CableLost,
                     VerifyFailed, Overflow, Hang };

// The tool's side of a transfer through the COM-port routines, step by step as the wizard
// talks: cable check (CTS within 31 ticks of 100 ms), model code, version 100-199, 32-byte
// blocks with a read-back after each write. The tool waits for data until Cancel; here a wait
// gives up as Hang after patienceMs without a new byte.
class ToolSide {
public:
    // Waits between the cable-check ticks; a test may count them instead of sleeping.
    using TickWait = std::function<void(int ms)>;

    // The image starts as 0xFF throughout, so after a read the parts that were not fetched look
    // like erased memory. When writing, the caller must set image before the transfer.
    ToolSide(bool readMode, char selected, int patienceMs = 400)
        : model(selected), image(kvsim::kMemorySize, '\xFF'), readMode_(readMode), patienceMs_(patienceMs) {}

    // Transfers over port n and leaves it open whatever the outcome, so the caller has to close
    // it. Closing matters before another transfer, since the device sends its model code once
    // after each open.
    Outcome Fixed(int16_t n)
    {
        if (G_CommOpen(n) == -1) return Outcome::PortError;
        G_SetupComm(n);
        port = n;
        if (!CableCheck()) return Outcome::NoCable;
        if (const Outcome o = Wait(4); o != Outcome::Done) return o;
        // Four bytes are waited for and taken, so that the CR does not remain in front of the
        // version reply. Only the three letters are compared.
        const QByteArray code = Receive(4).left(3);
        if (code != "C1A" && code != "C1D") return Outcome::UnknownModel;
        // A chosen port insists on the chosen model even when reading. Auto, by contrast, adopts
        // the device's model in that case.
        if (code.at(2) != model) return Outcome::WrongModel;
        return Transfer();
    }

    // Opens the ports 1 to 9 and keeps those that open as candidates. The first one to deliver a
    // valid model code becomes port, and the others are closed before the transfer starts. Noise
    // is read and dropped, so that a later code on the same port can still be recognised.
    Outcome Auto()
    {
        std::vector<int16_t> marked;
        for (int16_t n = 1; n <= 9; ++n) {
            if (G_CommOpen(n) == -1) continue;
            G_SetupComm(n);
            marked.push_back(n);
        }
        if (marked.empty()) return Outcome::PortError;
        bool wrong = false;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs_);
        while (port == 0 && std::chrono::steady_clock::now() < giveUp) {
            for (int16_t n : marked) {
                // Fewer than four bytes stay in the queue until the rest has arrived, so a code is
                // not torn apart.
                if (G_GetReceiveLength(n) < 4) continue;
                // Set before the code has been judged, because Receive reads from port. It is put
                // back to 0 below if the bytes turn out to be noise.
                port = n;
                const QByteArray code = Receive(4).left(3);
                if (code == "C1A" || code == "C1D") {
                    if (code.at(2) != model) {
                        // Reading takes over the model found. Writing must not, since settings for
                        // one model do not belong in the other.
                        if (readMode_) model = code.at(2);
                        else wrong = true;
                    }
                    break;
                }
                port = 0;   // any other code is dropped
            }
            // Paces the loop by waiting on one port for up to 5 ms. Bytes on the other candidates
            // are picked up in the next round.
            G_WaitReceive(marked.back(), 4, 5);
        }
        // With a wrong model the detected port is closed too, and after a fruitless search port is
        // 0, so all candidates are closed. Only a port that goes on to the transfer stays open.
        for (int16_t n : marked)
            if (n != port || wrong) G_CommClose(n);
        if (wrong) return Outcome::WrongModel;
        if (port == 0) return Outcome::Hang;
        // The model code has already arrived here, so the check comes after it, while Fixed checks
        // the cable first.
        if (!CableCheck()) return Outcome::NoCable;
        return Transfer();
    }

    int16_t port = 0;
    char model;
    QByteArray image;   // write: the settings image; read: what came from the device
    QString firmVersion;
    int writes = 0;
    TickWait tickWait = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };

private:
    bool Connected()
    {
        int16_t cts = 0, dsr = 0, ring = 0, rlsd = 0;
        // A status call that fails counts as no cable, just like CTS off.
        return G_GetCommModemStatus(port, cts, dsr, ring, rlsd) == 0 && cts != 0;
    }
    bool CableCheck()
    {
        // Ticks 0 to 31 are 32 looks, each followed by 100 ms if CTS is off, so giving up takes
        // 3200 ms.
        for (int tick = 0; tick <= 31; ++tick) {
            if (Connected()) return true;
            tickWait(100);
        }
        return false;
    }
    // Returns Done once count bytes are waiting, without taking them. The patience applies to
    // silence and not to the whole wait: whenever the number of waiting bytes changes, the
    // deadline moves on, so a slow but steady reply is not a Hang.
    Outcome Wait(int count)
    {
        // No real length is -1, so the first pass always sets the deadline.
        int32_t seen = -1;
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs_);
        for (;;) {
            // The cable is looked at before the data, so bytes that are already waiting do not
            // count once CTS is off.
            if (!Connected()) return Outcome::CableLost;
            const int32_t waiting = G_GetReceiveLength(port);
            if (waiting >= count) return Outcome::Done;
            if (waiting != seen) {
                seen = waiting;
                giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs_);
            } else if (std::chrono::steady_clock::now() > giveUp) {
                return Outcome::Hang;
            }
            G_WaitReceive(port, count, 5);
        }
    }
    QByteArray Receive(int count)
    {
        std::vector<uint8_t> buf(size_t(count) + 1);
        const int16_t n = G_RcvMsgByte(port, buf, int16_t(count));
        return n > 0 ? QByteArray(reinterpret_cast<const char*>(buf.data()), n) : QByteArray();
    }
    // The end is given by the number of elements and not by a zero value, so data blocks with 0
    // bytes inside go out whole.
    bool Send(const QByteArray& frame)
    {
        std::vector<uint8_t> bytes(frame.begin(), frame.end());
        bytes.push_back(0);   // the last element is never sent
        return G_SendMsgByte(port, bytes) == 0;
    }
    static QByteArray Frame(const char* command, int address)
    {
        // Gives four upper-case digits, the only form the device accepts: RO and 0xA0 become
        // RO00A0 with a CR.
        return command + QByteArray::number(address, 16).toUpper().rightJustified(4, '0') + '\r';
    }
    Outcome ReadBlock(int address, QByteArray* block)
    {
        if (!Send(Frame("RO", address))) return Outcome::CableLost;
        if (const Outcome o = Wait(32); o != Outcome::Done) return o;
        *block = Receive(32);
        return Outcome::Done;
    }
    // Asks for the version and accepts 100 to 199. The reply may be of any length, so it is read
    // byte by byte up to its CR.
    Outcome Version()
    {
        if (!Send("V\r")) return Outcome::CableLost;
        QByteArray reply;
        while (!reply.endsWith('\r')) {
            // A reply of 40 digits stops here, after 33 bytes without a CR.
            if (reply.size() == 33) return Outcome::Overflow;
            if (const Outcome o = Wait(1); o != Outcome::Done) return o;
            reply += Receive(1);
        }
        reply.chop(1);
        const QByteArray digits = reply.left(3);
        bool ok = digits.size() == 3 && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
        // Set before the range is judged, so a refused 200 still leaves 2.00 here. With 1A0 the
        // digits fail, the text stays as it was and number becomes 0.
        if (ok) firmVersion = QString::fromLatin1(reply.left(1) + '.' + reply.mid(1));
        const int number = ok ? digits.toInt() : 0;
        return number >= 100 && number <= 199 ? Outcome::Done : Outcome::Unsupported;
    }
    static int Length(const QByteArray& image)
    {
        // The casts matter where char is signed, as bytes from 0x80 up would count as negative.
        // 0x00 and 0x01 give 256.
        return uint8_t(image.at(0x21)) * 256 + uint8_t(image.at(0x20));
    }
    // Runs after the model is settled. Writing compares each block first and sends just those that
    // differ. Reading fetches two blocks to learn the length and then the rest.
    Outcome Transfer()
    {
        QByteArray block;
        if (!readMode_) {
            const int length = Length(image);
            if (const Outcome o = Version(); o != Outcome::Done) return o;
            // Starts at 0x20, so block 0000 of the device is neither read nor changed. A length of
            // 0x100 gives seven blocks, 0x20 to 0xE0.
            for (int a = 0x20; a < length; a += 32) {
                if (const Outcome o = ReadBlock(a, &block); o != Outcome::Done) return o;
                const QByteArray wanted = image.mid(a, 32);
                if (block == wanted) continue;
                if (!Send(Frame("WO", a))) return Outcome::CableLost;
                // Only the arrival of three bytes is checked, not that they say OK. Whether the
                // block was stored is decided by reading it back.
                if (const Outcome o = Wait(3); o != Outcome::Done) return o;
                Receive(3);
                if (!Send(wanted)) return Outcome::CableLost;
                if (const Outcome o = Wait(3); o != Outcome::Done) return o;
                Receive(3);
                // Counted before the read-back, so a block that fails its verification is
                // included.
                ++writes;
                if (const Outcome o = ReadBlock(a, &block); o != Outcome::Done) return o;
                if (block != wanted) return Outcome::VerifyFailed;
            }
            return Outcome::Done;
        }
        if (const Outcome o = Version(); o != Outcome::Done) return o;
        // The length field lies at 0x20, in the second block, so both blocks are needed before the
        // end is known.
        for (int a = 0; a < 0x40; a += 32) {
            if (const Outcome o = ReadBlock(a, &block); o != Outcome::Done) return o;
            image.replace(a, 32, block);
        }
        // Erased memory has 0xFF here. The read then ends as a success after two blocks, with no
        // settings length to follow.
        if (uint8_t(image.at(0x21)) == 0xFF) return Outcome::Done;
        const int length = Length(image);
        // A length that does not fit the memory ends the read early as well. Pattern has 0xE0 and
        // 0xE7 in the field, which is 0xE7E0.
        if (length >= 4096) return Outcome::Done;
        for (int a = 0x40; a < length; a += 32) {
            if (const Outcome o = ReadBlock(a, &block); o != Outcome::Done) return o;
            image.replace(a, 32, block);
        }
        return Outcome::Done;
    }

    bool readMode_;
    int patienceMs_;
};

// Settings image of 0x100 bytes (its length field at 0x20, low byte first).
QByteArray SettingsImage()
{
    QByteArray image(kvsim::kMemorySize, '\xFF');
    for (int i = 0; i < 0x100; ++i) image[i] = static_cast<char>(0xA0 ^ i);
    image[0x20] = '\x00';
    image[0x21] = '\x01';
    return image;
}

class DeviceTransfer : public ::testing::Test {
protected:
    void SetUp() override { SetSerialDeviceProvider([] { return PresentSerialDevices{}; }); }
    void TearDown() override
    {
        // The COM ports are closed while their simulated devices are still registered. Only then
        // are the devices removed.
        CloseAll();
        for (const char* path : {"sim:kv500", "sim:noise"}) RegisterSimulatedPort(QLatin1String(path), nullptr);
        SetSerialDeviceProvider({});
    }
    static void CloseAll()
    {
        // Goes through all numbers, as the tests leave different ports open, on failure as well.
        for (int16_t n = 0; n < kCommPortCount; ++n) G_CommClose(n);
    }
    // The device on COM6 (and, for auto-detection, a port giving only noise on COM2); it
    // switches on 20 ms after the program opens its port, as the user does after the prompt.
    std::shared_ptr<SimulatedKv500> Attach(DeviceConfig config)
    {
        // Replaces whatever delay the case has set, because the model code has to come after the
        // open.
        config.powerOnDelayMs = 20;
        auto device = RegisterSimulatedKv500(QStringLiteral("sim:kv500"), config);
        device->LoadMemory(Pattern());
        DeviceConfig noise = Instant();
        // The noise comes 10 ms before the real code, so auto-detection has to get past it instead
        // of finding the device first.
        noise.powerOnDelayMs = 10;
        noise.faults.garbageModel = true;
        RegisterSimulatedKv500(QStringLiteral("sim:noise"), noise);
        EXPECT_TRUE(SetComPortPath(6, QStringLiteral("sim:kv500")));
        EXPECT_TRUE(SetComPortPath(2, QStringLiteral("sim:noise")));
        return device;
    }

    TempProgramFolder folder{false};
    ScriptedUi ui;
    ScopedUi scoped{ui};
};

}  // namespace

TEST_F(DeviceTransfer, WriteThenReadBackOnAFixedPort)
{
    auto device = Attach(Instant());
    ToolSide write(false, 'A');
    write.image = SettingsImage();
    ASSERT_EQ(write.Fixed(6), Outcome::Done);
    EXPECT_EQ(write.firmVersion, QStringLiteral("1.23"));
    // The blocks from 0x20 to 0xE0 all differ from the pattern, so (0x100 - 0x20) / 0x20 = 7 are
    // written.
    EXPECT_EQ(write.writes, 7);
    const QByteArray memory = device->Memory();
    EXPECT_EQ(memory.left(32), Pattern().left(32));   // block 0000 is never written
    EXPECT_EQ(memory.mid(32, 0x100 - 32), SettingsImage().mid(32, 0x100 - 32));
    EXPECT_EQ(memory.mid(0x100), Pattern().mid(0x100));
    EXPECT_EQ(device->FrameNames().mid(0, 7),
              QStringList({"V", "RO0020", "WO0020", "DATA0020", "RO0020", "RO0040", "WO0040"}));
    // Closing switches the device off. Without it the next transfer would wait for a model code in
    // vain.
    G_CommClose(6);

    // The same settings again: read frames only.
    device->ClearFrames();
    ToolSide again(false, 'A');
    again.image = SettingsImage();
    ASSERT_EQ(again.Fixed(6), Outcome::Done);
    EXPECT_EQ(again.writes, 0);
    EXPECT_EQ(device->FrameNames(),
              QStringList({"V", "RO0020", "RO0040", "RO0060", "RO0080", "RO00A0", "RO00C0", "RO00E0"}));
    G_CommClose(6);

    ToolSide read(true, 'A');
    ASSERT_EQ(read.Fixed(6), Outcome::Done);
    // Compared up to the length only, as the bytes from 0x100 on are not fetched and remain 0xFF
    // in the image.
    EXPECT_EQ(read.image.left(0x100), memory.left(0x100));
    G_CommClose(6);

    device->LoadMemory(QByteArray());   // erased: two blocks and done
    device->ClearFrames();
    ToolSide erased(true, 'A');
    ASSERT_EQ(erased.Fixed(6), Outcome::Done);
    EXPECT_EQ(device->FrameNames(), QStringList({"V", "RO0000", "RO0020"}));
}

TEST_F(DeviceTransfer, AutoDetectionSkipsNoiseAndAdoptsTheModelWhenReading)
{
    DeviceConfig typeD = Instant();
    typeD.model = 'D';
    Attach(typeD);
    ToolSide read(true, 'A');
    ASSERT_EQ(read.Auto(), Outcome::Done);
    EXPECT_EQ(read.port, 6);
    EXPECT_EQ(read.model, 'D');
    // Only two blocks can be compared: the pattern's length field reads 0xE7E0, more than the
    // memory holds, and the read stops there.
    EXPECT_EQ(read.image.left(0x40), Pattern().left(0x40));
}

TEST_F(DeviceTransfer, EachFaultEndsTheTransferAsTheToolSeesIt)
{
    // Frame numbers count from the version. When writing, V, RO0020, WO0020 and the data make the
    // data frame 4. When reading, V, RO0000 and RO0020 make the second block frame 3. The last
    // case is unplugged after 100 ms, within the patience of 400 ms, and so ends as CableLost and
    // not as Hang.
    const struct Case {
        const char* name;
        std::function<void(DeviceConfig&)> fault;
        bool read;
        bool autoDetect;
        Outcome outcome;
    } cases[] = {
        {"wrong model, write", [](DeviceConfig& c) { c.faults.wrongModel = true; }, false, false, Outcome::WrongModel},
        {"wrong model, read", [](DeviceConfig& c) { c.faults.wrongModel = true; }, true, false, Outcome::WrongModel},
        {"wrong model, auto write", [](DeviceConfig& c) { c.faults.wrongModel = true; }, false, true, Outcome::WrongModel},
        {"noise, fixed", [](DeviceConfig& c) { c.faults.garbageModel = true; }, true, false, Outcome::UnknownModel},
        {"noise, auto", [](DeviceConfig& c) { c.faults.garbageModel = true; }, true, true, Outcome::Hang},
        {"version 200", [](DeviceConfig& c) { c.faults.badVersion = 200; }, false, false, Outcome::Unsupported},
        {"version 099", [](DeviceConfig& c) { c.faults.badVersion = 99; }, true, false, Outcome::Unsupported},
        {"version 1A0", [](DeviceConfig& c) { c.versionReply = "1A0"; }, false, false, Outcome::Unsupported},
        {"version 199", [](DeviceConfig& c) { c.faults.badVersion = 199; }, false, false, Outcome::Done},
        {"version 100", [](DeviceConfig& c) { c.faults.badVersion = 100; }, true, false, Outcome::Done},
        {"version reply of 40", [](DeviceConfig& c) { c.versionReply = QByteArray(40, '1'); }, true, false, Outcome::Overflow},
        {"flipped verify", [](DeviceConfig& c) { c.faults.flipVerify = 3; }, false, false, Outcome::VerifyFailed},
        {"cable at the version", [](DeviceConfig& c) { c.faults.cableAfterFrame = 1; }, false, false, Outcome::CableLost},
        {"cable at write data", [](DeviceConfig& c) { c.faults.cableAfterFrame = 4; }, false, false, Outcome::CableLost},
        {"cable in a read", [](DeviceConfig& c) { c.faults.cableAfterFrame = 3; }, true, true, Outcome::CableLost},
        {"silent", [](DeviceConfig& c) { c.faults.silent = true; }, true, false, Outcome::Hang},
        {"silent, then unplugged", [](DeviceConfig& c) { c.faults.silent = true; c.autoUnplugMs = 100; }, false, false, Outcome::CableLost},
    };
    for (const Case& c : cases) {
        DeviceConfig config = Instant();
        c.fault(config);
        auto device = Attach(config);
        ToolSide tool(c.read, 'A');
        tool.image = SettingsImage();
        EXPECT_EQ(c.autoDetect ? tool.Auto() : tool.Fixed(6), c.outcome) << c.name;
        // A failed verification is left out because its blocks have really been written. The other
        // failures in these write cases come before the first block is stored.
        if (c.outcome != Outcome::Done && !c.read && c.outcome != Outcome::VerifyFailed) {
            EXPECT_EQ(device->Memory(), Pattern()) << c.name;   // the device memory is untouched
        }
        // Lets go of the port before the next case registers a new device under the same name.
        CloseAll();
    }
}

TEST_F(DeviceTransfer, NoCableIsSeenWithinTheCableCheck)
{
    auto device = Attach(Instant());
    device->Unplug();
    ToolSide tool(false, 'A');
    tool.image = SettingsImage();
    // The replaced tickWait only adds up, so the test does not take the time it measures.
    int waitedMs = 0;  // the check's 3.2 s, counted rather than slept
    tool.tickWait = [&](int ms) { waitedMs += ms; };
    EXPECT_EQ(tool.Fixed(6), Outcome::NoCable);
    EXPECT_EQ(waitedMs, 3200);
    EXPECT_TRUE(device->FrameNames().isEmpty());
}

TEST(DeviceSim, TransferOverThePseudoTerminalAt9600Baud)
{
    TempProgramFolder folder{false};
    ScriptedUi ui;
    ScopedUi scoped{ui};
    DeviceConfig config;   // paced
    config.powerOnDelayMs = 200;
    PtyDeviceServer server(config);
    server.LoadMemory(Pattern());
    QString error;
    ASSERT_TRUE(server.Open(&error)) << error.toStdString();
    server.Start();
    ASSERT_TRUE(SetComPortPath(3, server.SlavePath()));

    // The patience is longer than the 200 ms the device waits before its model code. At 9600 baud
    // it is renewed with the bytes as they trickle in.
    ToolSide write(false, 'A', 1000);
    write.image = SettingsImage();
    EXPECT_EQ(write.Fixed(3), Outcome::Done);
    EXPECT_EQ(write.writes, 7);
    G_CommClose(3);
    // The server has to see the close first. Otherwise the second transfer could open the port
    // without the device switching on again.
    for (int i = 0; i < 100 && server.HostIsOpen(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    ToolSide read(true, 'A', 1000);
    EXPECT_EQ(read.Fixed(3), Outcome::Done);
    // The first comparison covers block 0000 too, which still holds the pattern. The second starts
    // at 0x20, where the written settings begin.
    EXPECT_EQ(read.image.left(0x100), server.Memory().left(0x100));
    EXPECT_EQ(read.image.mid(0x20, 0xE0), SettingsImage().mid(0x20, 0xE0));

    // Page 3: the cable is pulled and CTS goes off.
    server.Execute(QStringLiteral("unplug"));
    int16_t cts = 1, dsr = 0, ring = 0, rlsd = 0;
    for (int i = 0; i < 100 && cts != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        G_GetCommModemStatus(3, cts, dsr, ring, rlsd);
    }
    EXPECT_EQ(cts, 0);
    G_CommClose(3);
    server.Stop();
    EXPECT_TRUE(ui.messageBoxes().empty());
}
