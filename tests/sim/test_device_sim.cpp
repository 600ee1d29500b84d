/*
 * Exercises a simulated device at three levels and then runs the program's transfer against it.
 * The lowest tests call Kv500Device directly and pass the time in microseconds to each call, so
 * they need no real waiting. The next ones reach the device through a simulated port with its own
 * clock, through a pseudo terminal, and through SerialLink on a mapped COM port. The transfer
 * tests use TransferRig to write and read settings, and compare frames, trace lines, message boxes
 * and memory. At each level the device has to be switched on with the cable in before it answers,
 * and its model code comes first.
 */
#include "sim/Kv500Device.h"
#include "sim/PtyServer.h"
#include "tests/support/SimulatedKv500.h"
#include "serial/PortMap.h"
#include "tests/support/ScriptedUi.h"
#include "serial/SerialLink.h"
#include "serial/SystemLog.h"
#include "settings/SettingsRecord.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TransferRig.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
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

// Fills the memory so that a block read from a wrong address shows. i * 7 alone repeats every 256
// bytes, so i / 256 shifts each page by one: address 0x020 holds 0xE0 and 0x120 holds 0xE1.
QByteArray Pattern()
{
    QByteArray image(kvsim::kMemorySize, '\0');
    for (int i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return image;
}

// Without pacing the replies are due at the time of the request, so a test can send and take at
// time 0.
DeviceConfig Instant()
{
    DeviceConfig config;
    config.paced = false;
    return config;
}

// A device switched on at time 0 whose model code has been taken.
struct OnDevice {
    // The order matters: the memory is loaded first, and the model code is taken out at once so
    // that the first Send returns only its own reply. This works at time 0 only with an unpaced
    // config; paced bytes would still be on their way.
    explicit OnDevice(DeviceConfig config = Instant()) : device(std::move(config))
    {
        device.LoadMemory(Pattern());
        device.SwitchOn(0);
        modelCode = device.Take(0);
    }
    // Hands the bytes over and returns whatever is due at time 0, which is empty when the device
    // does not answer or still waits for the rest of a frame.
    QByteArray Send(const QByteArray& bytes)
    {
        device.Receive(bytes, 0);
        return device.Take(0);
    }
    Kv500Device device;
    QByteArray modelCode;
};

// mid() stops at the end of the image, so a block starting 16 bytes before the end comes back with
// 16 bytes, not 32.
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
    // Switching on a device that is already on must not send the code a second time.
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
    // Completes "RO00" from the write before: the device keeps the unfinished frame and answers
    // only when the CR arrives, with the block at 0x0020.
    EXPECT_EQ(d.Send("20\r"), Block(Pattern(), 0x20));
    EXPECT_EQ(d.device.FrameNames(),
              QStringList({"V", "RO0000", "RO0040", "RO0FE0", "RO0FF0", "RO0020"}));

    // No LoadMemory here: a new device starts out erased, with every byte read as 0xFF.
    DeviceConfig erased = Instant();
    Kv500Device fresh(erased);
    fresh.SwitchOn(0);
    fresh.Take(0);
    fresh.Receive(QByteArray("RO0020\r"), 0);
    EXPECT_EQ(fresh.Take(0), QByteArray(32, '\xFF'));
}

// A write takes two steps: the WO frame is confirmed, then exactly 32 raw bytes follow and are
// confirmed once they are stored. The device therefore has to count the data bytes instead of
// looking for a CR.
TEST(DeviceSim, WriteFrameConfirmsTwiceAndStoresTheBlock)
{
    OnDevice d;
    // Data bytes are binary: CR and "V" inside them are not frames.
    QByteArray data(32, '\r');
    data[1] = 'V';
    data[31] = '\x00';
    EXPECT_EQ(d.Send("WO0020\r"), QByteArray("OK\r"));
    // 10 of 32 bytes: no confirmation yet. The remaining 22 bring the second OK.
    EXPECT_EQ(d.Send(data.left(10)), QByteArray());
    EXPECT_EQ(d.Send(data.mid(10)), QByteArray("OK\r"));
    EXPECT_EQ(d.Send("RO0020\r"), data);
    EXPECT_EQ(Block(d.device.Memory(), 0x20), data);
    // The following block must keep its pattern, so the write went no further than its 32 bytes.
    EXPECT_EQ(Block(d.device.Memory(), 0x40), Block(Pattern(), 0x40));
    // The data block is logged as a frame of its own, named after the address of the WO frame
    // before it.
    ASSERT_EQ(d.device.Frames().size(), 3u);
    EXPECT_EQ(d.device.FrameNames(), QStringList({"WO0020", "DATA0020", "RO0020"}));
    EXPECT_EQ(d.device.Frames()[1].bytes, data);
    // The next frame is a command again.
    EXPECT_EQ(d.Send("V\r"), QByteArray("123\r"));
}

// A line that is no known command gets no reply but is logged with a leading "?" and its CR shown
// as <0D>. Each such line counts as one frame, and the device goes on to answer the next valid
// one.
TEST(DeviceSim, UnknownFramesAreLoggedAndUnanswered)
{
    OnDevice d;
    EXPECT_TRUE(d.Send("X\r").isEmpty());
    EXPECT_TRUE(d.Send("RO12G4\r").isEmpty());
    EXPECT_TRUE(d.Send("RO00400\r").isEmpty());
    EXPECT_TRUE(d.Send("RO0fe0\r").isEmpty());   // the tool sends upper-case digits only
    // 501 bytes with the CR, kept as a single log entry cut to kMaxLineLength bytes, as checked
    // below.
    EXPECT_TRUE(d.Send(QByteArray(500, 'A') + '\r').isEmpty());
    EXPECT_EQ(d.Send("\nV\r"), QByteArray("123\r"));   // a stray LF before a frame is skipped
    const QStringList names = d.device.FrameNames();
    ASSERT_EQ(names.size(), 6);
    EXPECT_EQ(names[0], QStringLiteral("?X<0D>"));
    EXPECT_EQ(names[1], QStringLiteral("?RO12G4<0D>"));
    EXPECT_EQ(names[3], QStringLiteral("?RO0fe0<0D>"));
    EXPECT_EQ(d.device.Frames()[4].bytes.size(), kvsim::kMaxLineLength);
    EXPECT_EQ(names[5], QStringLiteral("V"));
}

TEST(DeviceSim, ModelAndVersionFaults)
{
    DeviceConfig garbage = Instant();
    garbage.faults.garbageModel = true;
    // Noise has the length of a real code, so a receiver that waits for four bytes gets them and
    // has to judge the content.
    const QByteArray code = OnDevice(garbage).modelCode;
    EXPECT_EQ(code.size(), 4);
    EXPECT_FALSE(code.startsWith("C1A") || code.startsWith("C1D"));

    DeviceConfig wrong = Instant();
    wrong.faults.wrongModel = true;
    EXPECT_EQ(OnDevice(wrong).modelCode, QByteArray("C1D\r"));

    // The number is sent as three digits with leading zeros: 99 becomes "099" and 0 becomes "000".
    for (auto [version, reply] : {std::pair{200, "200\r"}, {99, "099\r"}, {0, "000\r"}}) {
        DeviceConfig bad = Instant();
        bad.faults.badVersion = version;
        EXPECT_EQ(OnDevice(bad).Send("V\r"), QByteArray(reply));
    }
    // versionReply is sent as text, so unlike badVersion it can hold something that is not a
    // number.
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
    // The WO frame is logged but gets no OK, and the memory stays as it was.
    EXPECT_TRUE(d.Send("WO0020\r").isEmpty());
    EXPECT_EQ(d.device.FrameNames(), QStringList({"V", "RO0020", "WO0020"}));
    EXPECT_EQ(d.device.Memory(), Pattern());
}

// The fault counts logged frames, and a data block counts too: V is 1, WO0040 is 2, its data is 3.
// The third frame is logged but neither stored nor confirmed, and what is sent after it is not
// even logged.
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

    // The fault strikes once. The device stayed on while unplugged, so plugging in brings no new
    // model code and V is answered directly.
    d.device.Plug(0);
    EXPECT_EQ(d.Send("V\r"), QByteArray("123\r"));
}

TEST(DeviceSim, PullingTheCableOrSwitchingOffLosesOnlyBytesStillOnTheirWay)
{
    for (bool unplug : {true, false}) {
        Kv500Device device{DeviceConfig{}};   // paced
        device.SwitchOn(0);
        // 10 ms is enough for the four bytes of the model code at about 1.04 ms each, so that only
        // the read block is left in the queue afterwards.
        device.Take(10000);
        device.Receive(QByteArray("RO0020\r"), 10000);
        // A byte counts as sent at exactly its atUs, so index 15 leaves 16 bytes delivered and 16
        // lost. Nothing may be left to wake up for.
        const int64_t half = device.Outgoing()[15].atUs;   // 16 bytes of the block are out
        if (unplug) device.Unplug(half);
        else device.SwitchOff(half);
        EXPECT_EQ(device.Take(half + 100000), QByteArray(16, '\xFF')) << unplug;
        EXPECT_EQ(device.NextWakeUs(half + 100000), -1);
    }
}

// Counts writes, not reads: with flipVerify = 2 only the first read after the second write is
// damaged. Its first byte comes back inverted, 0x5A as 0xA5, while the memory keeps the right
// value, so reading again gives the true data.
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

// Each byte takes one byte time on the line, in both directions, and a reply starts only after the
// whole request has arrived. The expected times are counted in byte times from the moment of the
// call.
TEST(DeviceSim, PacedBytesAreScheduledAt9600Baud)
{
    DeviceConfig config;   // paced
    Kv500Device device(config);
    const int64_t t0 = 1000000;
    device.SwitchOn(t0);
    ASSERT_EQ(device.Outgoing().size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(device.Outgoing()[i].atUs, t0 + int64_t(i + 1) * kvsim::kByteTimeUs);
    // At two byte times the second byte has just arrived, so two are available and the next
    // wake-up is for the third.
    EXPECT_EQ(device.Available(t0 + 2 * kvsim::kByteTimeUs), 2u);
    EXPECT_EQ(device.NextWakeUs(t0 + 2 * kvsim::kByteTimeUs), t0 + 3 * kvsim::kByteTimeUs);
    EXPECT_EQ(device.Take(t0 + 10 * kvsim::kByteTimeUs), QByteArray("C1A\r"));
    EXPECT_EQ(device.NextWakeUs(t0 + 10 * kvsim::kByteTimeUs), -1);

    // A read: 7 bytes in, 32 bytes out, about 40 ms in all.
    const int64_t t1 = 2000000;
    device.Receive(QByteArray("RO0020\r"), t1);
    ASSERT_EQ(device.Outgoing().size(), 32u);
    // 7 request bytes come in first, so the first reply byte is complete after 8 byte times and
    // the 32nd after 7 + 32 = 39.
    EXPECT_EQ(device.Outgoing().front().atUs, t1 + 8 * kvsim::kByteTimeUs);
    const int64_t readEnd = device.Outgoing().back().atUs;
    EXPECT_EQ(readEnd, t1 + 39 * kvsim::kByteTimeUs);
    EXPECT_GT(readEnd - t1, 35000);
    EXPECT_LT(readEnd - t1, 45000);
    EXPECT_EQ(device.Available(readEnd - 1), 31u);
    // Empties the queue; the size of 6 expected below counts only the two "OK\r" of the write.
    device.Take(readEnd);

    // A write: the second confirmation comes after the page write time.
    const int64_t t2 = 3000000;
    device.Receive(QByteArray("WO0020\r"), t2);
    device.Receive(QByteArray(32, '\0'), t2);
    ASSERT_EQ(device.Outgoing().size(), 6u);
    // The last byte of the first OK: 7 bytes in and 3 out make 10 byte times.
    EXPECT_EQ(device.Outgoing()[2].atUs, t2 + 10 * kvsim::kByteTimeUs);
    // The first byte of the second OK: 7 command bytes and 32 data bytes are in after 39 byte
    // times, then the write cycle passes, then one byte time for the byte itself.
    EXPECT_EQ(device.Outgoing()[3].atUs, t2 + 39 * kvsim::kByteTimeUs + kvsim::kWriteCycleUs + kvsim::kByteTimeUs);
}

// The host opening the port switches the device on after powerOnDelayMs, and closing it switches
// the device off. Delays are configured in milliseconds while the calls take microseconds, so 100
// ms is due at 100000.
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
    // The 500 ms run from the exchange at 200000, not from the switch-on at 100000: the cable
    // comes out at 700000, not at 600000.
    device.Advance(699999);
    EXPECT_TRUE(device.IsPlugged());
    device.Advance(700000);
    EXPECT_FALSE(device.IsPlugged());
    device.HostClosed(800000);
    EXPECT_FALSE(device.IsOn());
    // Reopening does not put the cable back. Without Plug the model code would be lost at
    // switch-on.
    device.Plug(900000);
    device.HostOpened(900000);
    EXPECT_EQ(device.Take(1000000), QByteArray("C1A\r"));
}

TEST(DeviceSim, EventScriptPlaysAfterSwitchOn)
{
    std::vector<kvsim::EventStep> steps;
    QString error;
    // Shows the rules of the script: lines starting with # and blank lines give no step, and a
    // wait belongs to the step after it. A CR is added to each step unless it ends in \c, and \x42
    // stands for the byte "B". Both LF and CRLF line ends are accepted.
    ASSERT_TRUE(kvsim::ParseEventScript("# monitor\r\n!A7\r\nwait 500\r\n\r\n!22\\r\\n\\c\n!9\\x42\n",
                                        &steps, &error))
        << error.toStdString();
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].bytes, QByteArray("!A7\r"));
    EXPECT_EQ(steps[1].waitMs, 500);
    EXPECT_EQ(steps[1].bytes, QByteArray("!22\r\n"));
    EXPECT_EQ(steps[2].bytes, QByteArray("!9B\r"));

    // In order: a wait that is not a number, a negative wait, an unknown escape, a hex escape with
    // one digit, text after \c, and a lone backslash at the end.
    for (const char* bad : {"wait x\n", "wait -1\n", "!A7\\q\n", "!A7\\x4\n", "!A7\\c!\n", "ab\\"}) {
        EXPECT_FALSE(kvsim::ParseEventScript(bad, &steps, &error)) << bad;
        EXPECT_FALSE(error.isEmpty());
    }
    // The message starts with the number of the faulty line, counted from 1.
    EXPECT_FALSE(kvsim::ParseEventScript("!A7\nwait 1x\n", &steps, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("2 行目")));

    DeviceConfig config = Instant();
    ASSERT_TRUE(kvsim::ParseEventScript("!A7\nwait 500\n!A6\n", &config.events, &error));
    Kv500Device device(config);
    device.SwitchOn(0);
    // The first step has no wait, so it follows the model code at once. The second is due 500 ms
    // later.
    EXPECT_EQ(device.Take(0), QByteArray("C1A\r!A7\r"));
    EXPECT_EQ(device.NextWakeUs(0), 500000);
    EXPECT_TRUE(device.Take(499999).isEmpty());
    EXPECT_EQ(device.Take(500000), QByteArray("!A6\r"));
}

// The port takes its time from the given function, which reads now by reference, so assigning to
// now moves the device's clock without sleeping.
TEST(DeviceSim, SimulatedPortFollowsItsClock)
{
    int64_t now = 0;
    SimulatedKv500 port(DeviceConfig{}, [&now] { return now; });
    // CTS stands for the cable alone: it is set although the port is not open and the device is
    // still off.
    EXPECT_TRUE(port.Lines().cts);
    port.HostOpened();
    port.SwitchOn();
    EXPECT_EQ(port.HostAvailable(), 0u);
    // Rounded down, a wait of 1 ms would end before the byte has arrived.
    EXPECT_EQ(port.MsUntilNextByte(), 2);   // 1.042 ms, rounded up
    now = 5000;
    uint8_t buf[64];
    ASSERT_EQ(port.HostAvailable(), 4u);
    // A read shorter than what has arrived leaves the rest for the next one.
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
    // The device switches on as soon as the slave side is opened, so the open() below is what
    // brings the model code.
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
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test, whose
    // hang-up would then raise a signal. O_NONBLOCK keeps read() from blocking.
    const int fd = open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // Collects count bytes or gives up after 5 seconds with what it has, so a missing reply fails
    // the comparison instead of hanging the test. It never asks for more than is missing, so later
    // bytes stay in the terminal.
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
    // The server may act on the command a little later, so the hang-up is polled for, and so are
    // the link's removal and its return further down.
    for (int i = 0; i < 100 && !hungUp; ++i) {
        pollfd p{fd, POLLIN, 0};
        hungUp = poll(&p, 1, 50) > 0 && (p.revents & POLLHUP);
    }
    EXPECT_TRUE(hungUp);
    close(fd);
    // While the cable is out the link names no terminal (its number is free for others).
    for (int i = 0; i < 100 && QFileInfo(link).isSymLink(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    server.Execute(QStringLiteral("plug"));
    for (int i = 0; i < 100 && !QFileInfo(link).isSymLink(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Asks the server for its path again instead of using the one from the start, since the device
    // may come back on another terminal.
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
    // In a function of its own, ASSERT leaves only this function; the calling test goes on to stop
    // its server and check its frames.
    ASSERT_TRUE(SetComPortPath(3, path));
    SerialLink link(ReportError);
    // Gives an empty array if the bytes do not arrive within 5 seconds, which then fails the
    // comparison at the caller.
    auto receive = [&link](int count) {
        std::vector<uint8_t> buf(static_cast<size_t>(count));
        if (link.ReadExactly(buf, SerialLink::Clock::now() + std::chrono::seconds(5)) != SerialLink::WaitResult::Ready)
            return QByteArray();
        return QByteArray(reinterpret_cast<const char*>(buf.data()), count);
    };

    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(link.Open(3)) << "round " << round;
        EXPECT_TRUE(link.Cts());
        EXPECT_EQ(receive(4), QByteArray("C1A\r"));
        const uint8_t frame[] = {'V', '\r'};
        ASSERT_TRUE(link.Write(frame));
        EXPECT_EQ(receive(4), QByteArray("145\r"));
        EXPECT_TRUE(link.Close());
        // The next open gets a model code only if the device was switched off in between, and it
        // notices the close with some delay. Waits at most about a second for that.
        for (int i = 0; i < 100 && hostIsOpen(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    ASSERT_TRUE(link.Open(3));
    unplug();
    bool seen = true;
    // The drop of CTS may take a moment to show, so it is polled for up to about a second. The
    // port is still open, as the line has to be read through it.
    for (int i = 0; i < 100 && seen; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        seen = link.Cts();
    }
    EXPECT_FALSE(seen);
    link.Close();
}

// Switches on with each open and answers "145", which differs from the default "123" and so proves
// that this config is in use.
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
    // One V from each of the two rounds; the third open sends nothing.
    EXPECT_EQ(server.FrameNames(), QStringList({"V", "V"}));
    EXPECT_TRUE(ui.messageBoxes().empty());
}

TEST(DeviceSim, ProgramTalksToTheInProcessDeviceThroughItsSerialPort)
{
    TempProgramFolder folder;
    ScriptedUi ui;
    ScopedUi scoped(ui);
    auto device = RegisterSimulatedKv500(QStringLiteral("sim:kv500-test"), AutoSwitched());
    // Same conversation as through the pseudo terminal, but the device is reached by a registered
    // name instead of a path.
    TalkThroughCom3(QStringLiteral("sim:kv500-test"), [&] { device->Unplug(); },
                    [&] { return device->HostIsOpen(); });
    RegisterSimulatedPort(QStringLiteral("sim:kv500-test"), nullptr);
    EXPECT_EQ(device->FrameNames(), QStringList({"V", "V"}));
    EXPECT_TRUE(ui.messageBoxes().empty());
}

namespace {

// Frames of a transfer that touch the device memory, and the blocks it addressed.
QStringList WriteFrames(const QStringList& frames)
{
    // A written block leaves two names, such as WO0020 and DATA0020; the anchor at the start keeps
    // the RO names out.
    return frames.filter(QRegularExpression(QStringLiteral("^(WO|DATA)")));
}

}  // namespace

// The simulator against the product's own transfer: writing, writing the same again, reading.
TEST(DeviceTransfer, WriteThenReadBackOnAFixedPort)
{
    TransferRig rig;
    auto device = rig.Attach(TransferRig::Instant());
    const QByteArray image = TransferRig::SettingsImage();
    // The image holds its end address at 0x20, low byte first. The casts are needed because char
    // may be signed, and a byte from 0x80 up would count as negative.
    const int end = uint8_t(image.at(0x20)) + 256 * uint8_t(image.at(0x21));
    // Rounds up to whole blocks. With an end of 0x150 this gives (304 + 31) / 32 = 10 blocks and a
    // top of 0x160; the last used byte 0x14F lies in the block at 0x140.
    const int blocks = (end - 0x20 + 31) / 32;   // 0x0020 up to the block holding end - 1
    const int top = 0x20 + 32 * blocks;
    ASSERT_GT(blocks, 8);

    ASSERT_EQ(rig.Run(false), TransferFailure::None);
    EXPECT_EQ(rig.firmVersion, QStringLiteral("1.23"));
    EXPECT_EQ(rig.protocol->Stats().writeFrames, blocks);
    const QByteArray memory = device->Memory();
    EXPECT_EQ(memory.left(32), TransferRig::Pattern().left(32));   // block 0000 is never written
    EXPECT_EQ(memory.mid(32, top - 32), image.mid(32, top - 32));
    EXPECT_EQ(memory.mid(top), TransferRig::Pattern().mid(top));
    // Each block is read first, written only if it differs, and read again to verify before the
    // next one is read.
    EXPECT_EQ(device->FrameNames().mid(0, 7),
              QStringList({"V", "RO0020", "WO0020", "DATA0020", "RO0020", "RO0040", "WO0040"}));
    EXPECT_FALSE(device->FrameNames().join(' ').contains(QStringLiteral("0000")));
    EXPECT_EQ(rig.trace.lines.mid(rig.trace.lines.indexOf(QStringLiteral("送信：WO0020")), 6),
              QStringList({"送信：WO0020", "受信：OK", TraceBytesLine(QStringLiteral("送信"),
                               std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(image.constData()) + 32, 32)),
                           "受信：OK", "送信：RO0020",
                           TraceBytesLine(QStringLiteral("受信"),
                               std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(image.constData()) + 32, 32))}));
    // The port is closed after the last block has been verified, so these three lines end a
    // successful run.
    EXPECT_EQ(rig.trace.lines.mid(rig.trace.lines.size() - 3),
              QStringList({"照合：正常", "ポートクローズ：6", "ポートクローズ：成功"}));
    EXPECT_EQ(rig.window->progress, 100);
    EXPECT_TRUE(rig.ui.messageBoxes().empty());

    // The same settings again: read frames only.
    device->ClearFrames();
    ASSERT_EQ(rig.Run(false), TransferFailure::None);
    EXPECT_EQ(rig.protocol->Stats().writeFrames, 0);
    EXPECT_TRUE(WriteFrames(device->FrameNames()).isEmpty());
    // V and one comparing read for each block: no writes, and therefore no verification reads.
    EXPECT_EQ(device->FrameNames().size(), 1 + blocks);

    // Reading it back gives the same settings.
    const SettingsRecord written = rig.settings;
    // Put back to defaults so that the comparison below can only hold if the values came from the
    // device.
    rig.settings = DefaultSetting(rig.deviceType);
    device->ClearFrames();
    ASSERT_EQ(rig.Run(true), TransferFailure::None);
    // Unlike a write, a read starts at block 0000.
    EXPECT_EQ(device->FrameNames().mid(0, 3), QStringList({"V", "RO0000", "RO0020"}));
    // The address of the last block in four hex digits, for example 0x140 as RO0140. arg() gives
    // lower-case digits, hence toUpper().
    EXPECT_EQ(device->FrameNames().last(), QStringLiteral("RO%1").arg(top - 32, 4, 16, QLatin1Char('0')).toUpper());
    EXPECT_EQ(rig.settings, written);
    EXPECT_FALSE(rig.protocol->DeviceWasEmpty());
    EXPECT_EQ(rig.trace.voiceImages, 2);   // emptied after the header, then the lengths read
    EXPECT_TRUE(rig.ui.messageBoxes().empty());
}

// Every fault ends the transfer with its message (or silently), closes the port, changes no
// setting on a failed read and no memory on a failed write.
TEST(DeviceTransfer, EachFaultEndsTheTransferAsSpecified)
{
    using Config = kvsim::DeviceConfig;
    const QString kFailed = QStringLiteral("設定内容の転送に失敗しました。");
    const QString kWrongA = QStringLiteral("Kavrin 500Dが接続されています。");
    const QString kUnknown = QStringLiteral("判別不可能な機種が接続されています。");
    const QString kVersion = QStringLiteral("本体のバージョンが合いません。");
    const QString kCable = QStringLiteral("通信ケーブルにパソコンとKavrin 500Aが接続されていません。");
    // One row is one run. Frame numbers in the faults count from V: in a write, frame 4 is
    // DATA0020 after V, RO0020 and WO0020; in a read, frame 3 is RO0020 after V and RO0000.
    const struct Case {
        const char* name;
        std::function<void(Config&)> fault;
        bool read;
        bool autoDetect;
        TransferFailure failure;
        QString box;        // start of the one box shown, empty: none
        QString trace;      // a line the trace must hold
        int cancelMs = -1;  // the user cancels after this long
        std::function<void(SimulatedKv500&)> hands = {};   // done 300 ms into the run
    } cases[] = {
        {"wrong model, write", [](Config& c) { c.faults.wrongModel = true; }, false, false, TransferFailure::WrongModel, kWrongA, "エラー：Ａタイプの接続"},
        {"wrong model, read", [](Config& c) { c.faults.wrongModel = true; }, true, false, TransferFailure::WrongModel, kWrongA, "エラー：Ａタイプの接続"},
        {"wrong model, auto write", [](Config& c) { c.faults.wrongModel = true; }, false, true, TransferFailure::WrongModel, kWrongA, "エラー：Ａタイプの接続"},
        {"noise, fixed", [](Config& c) { c.faults.garbageModel = true; }, true, false, TransferFailure::UnknownModel, kUnknown, "エラー：未知のコード受信"},
        {"noise, auto, cancelled", [](Config& c) { c.faults.garbageModel = true; }, true, true, TransferFailure::Cancelled, {}, "受信：機種ｺｰﾄﾞ待ち", 600},
        {"version 200", [](Config& c) { c.faults.badVersion = 200; }, false, false, TransferFailure::Version, kVersion, "受信：200"},
        {"version 099", [](Config& c) { c.faults.badVersion = 99; }, true, false, TransferFailure::Version, kVersion, "受信：099"},
        {"version 1A0", [](Config& c) { c.versionReply = "1A0"; }, false, false, TransferFailure::Version, kVersion, "受信：1A0"},
        {"reply of 40 bytes", [](Config& c) { c.versionReply = QByteArray(40, '1'); }, true, false, TransferFailure::Program,
         QStringLiteral("9:インデックスが有効範囲にありません。"), "送信：V"},
        {"flipped verification", [](Config& c) { c.faults.flipVerify = 3; }, false, false, TransferFailure::Verify, kFailed, "照合：エラー"},
        {"cable at the version", [](Config& c) { c.faults.cableAfterFrame = 1; }, false, false, TransferFailure::Link, {}, "送信：V"},
        {"cable in the block loop", [](Config& c) { c.faults.cableAfterFrame = 4; }, false, false, TransferFailure::Link, {}, "送信：WO0020"},
        {"cable in a read", [](Config& c) { c.faults.cableAfterFrame = 3; }, true, true, TransferFailure::Link, {}, "送信：RO0020"},
        {"cable before the model code", [](Config& c) { c.powerOnDelayMs = 600000; }, true, false, TransferFailure::Link, {},
         "受信：機種ｺｰﾄﾞ待ち", -1, [](SimulatedKv500& d) { d.Unplug(); }},
        {"silent, cancelled", [](Config& c) { c.faults.silent = true; }, true, false, TransferFailure::Cancelled, {}, "送信：V", 500},
        {"no cable", [](Config&) {}, false, false, TransferFailure::Link, kCable, "通信ケーブル：接続エラー"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransferRig rig;
        Config config = TransferRig::Instant();
        c.fault(config);
        auto device = rig.Attach(config);
        // This row cannot be expressed as a config fault: the cable has to be out on the attached
        // device before the run starts. It is found by its name, so the two texts must agree.
        if (QLatin1String(c.name) == QLatin1String("no cable")) {
            device->Unplug();
            rig.tickLength = std::chrono::milliseconds(2);  // the 30 ticks of the cable check, fast
        }
        // Both have to be scheduled before Run, which returns only when the transfer has ended.
        if (c.hands) rig.DuringRun(300, [&] { c.hands(*device); });
        if (c.cancelMs >= 0) rig.CancelAfterMs(c.cancelMs);
        // Copies from before the run, to show that a failed read leaves the settings alone and an
        // unreadable version leaves the stored one.
        const SettingsRecord before = rig.settings;
        const QString firmBefore = rig.firmVersion;

        EXPECT_EQ(rig.Run(c.read, c.autoDetect), c.failure);
        const auto boxes = rig.ui.messageBoxes();
        if (c.box.isEmpty()) {
            EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes.front().text.toStdString());
        } else {
            // Must stop here on a mismatch, since front() needs at least one box.
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_TRUE(boxes.front().text.startsWith(c.box)) << boxes.front().text.toStdString();
        }
        EXPECT_TRUE(rig.trace.lines.contains(c.trace)) << rig.trace.lines.join('\n').toStdString();
        // None of the ports 1 to 9 may still be held, whichever one the run opened, with automatic
        // detection too.
        for (int16_t n = 1; n <= 9; ++n) EXPECT_NE(ProbeLink(n).access, PortAccess::Busy) << n;
        EXPECT_EQ(rig.protocol->Cancelled(), c.cancelMs >= 0);
        if (c.read) { EXPECT_EQ(rig.settings, before); }
        // The flipped verification is left out because its writes did reach the memory; only the
        // read after the third one was damaged. In the other failing writes no block was stored.
        if (!c.read && QLatin1String(c.name) != QLatin1String("flipped verification")) {
            EXPECT_EQ(device->Memory(), TransferRig::Pattern());
        }
        if (c.failure != TransferFailure::None) { EXPECT_LT(rig.window->maxProgress, 100); }
        // A version made of digits is shown even though it is rejected: "200" becomes 2.00 and
        // "099" becomes 0.99. "1A0" changes nothing. The rows are picked by their trace text, so a
        // changed text there has to be changed here as well.
        if (c.trace == QStringLiteral("受信：1A0")) { EXPECT_EQ(rig.firmVersion, firmBefore); }
        if (c.trace == QStringLiteral("受信：200")) { EXPECT_EQ(rig.firmVersion, QStringLiteral("2.00")); }
        if (c.trace == QStringLiteral("受信：099")) { EXPECT_EQ(rig.firmVersion, QStringLiteral("0.99")); }
    }
}

TEST(DeviceTransfer, OverThePseudoTerminalAt9600BaudThenTheCableIsPulled)
{
    TransferRig rig;
    // The only full transfers here at line speed, so each block read alone takes about 40 ms.
    DeviceConfig config;   // paced
    config.powerOnDelayMs = 200;
    PtyDeviceServer server(config);
    server.LoadMemory(TransferRig::Pattern());
    QString error;
    ASSERT_TRUE(server.Open(&error)) << error.toStdString();
    server.Start();
    ASSERT_TRUE(SetComPortPath(3, server.SlavePath()));

    ASSERT_EQ(rig.Run(false, false, 3), TransferFailure::None);
    EXPECT_GT(rig.protocol->Stats().writeFrames, 8);
    // Waits until the server has seen the close, so that the next open switches the device on
    // afresh and gets a model code.
    for (int i = 0; i < 100 && server.HostIsOpen(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    const SettingsRecord written = rig.settings;
    rig.settings = DefaultSetting(rig.deviceType);
    // The port has to stay open after this run: the lamp and the Next button below depend on its
    // cable line, and ClosePort ends it later.
    ASSERT_EQ(rig.Run(true, false, 3, false), TransferFailure::None);
    EXPECT_EQ(rig.settings, written);

    // Page 3: Next stays disabled while the cable is in, and is enabled once it is pulled.
    // The window's timer goes on after the transfer and reads the lines itself.
    rig.window->page = 3;
    rig.window->Attach(rig.protocol.get());
    rig.window->StartTimer();
    // Returns as soon as Next is enabled. The 300 ms call therefore catches a button enabled too
    // early, and the 1000 ms call is only an upper limit.
    auto waitMs = [&](int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until && !rig.window->nextEnabled)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    waitMs(300);
    EXPECT_FALSE(rig.window->nextEnabled);
    EXPECT_TRUE(rig.window->ctsLamp);
    server.Execute(QStringLiteral("unplug"));
    waitMs(1000);
    EXPECT_TRUE(rig.window->nextEnabled);
    EXPECT_FALSE(rig.window->ctsLamp);
    // The window lets go of the protocol before the port is closed, as its timer reads the lines
    // through it.
    rig.window->Detach();
    rig.protocol->ClosePort();
    // Closing has to succeed although the cable is already out.
    EXPECT_EQ(rig.trace.lines.last(), QStringLiteral("ポートクローズ：成功"));
    server.Stop();
    EXPECT_TRUE(rig.ui.messageBoxes().empty());
}
