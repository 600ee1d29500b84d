// The simulated device under a host that floods it: its receive clock starts afresh when the
// line is cut, and its reply queue is capped.
#include "sim/Kv500Device.h"

#include <gtest/gtest.h>

using namespace kvsim;

namespace {

constexpr int64_t kSecond = 1000000;

// A paced device that got a 20 kB burst at time 0 (20 s of line time).
Kv500Device FloodedDevice() {
    Kv500Device d;
    d.HostOpened(0);
    d.SwitchOn(0);
    d.Take(kSecond);  // the model code
    d.Receive(QByteArray(20000, 'x'), kSecond);
    return d;
}

}  // namespace

TEST(SimLimits, CuttingTheLineResetsTheReceiveClock) {
    struct Case {
        const char* name;
        void (*cut)(Kv500Device&, int64_t);
    } cases[] = {
        {"port closed", [](Kv500Device& d, int64_t t) { d.HostClosed(t); d.HostOpened(t); }},
        {"power off", [](Kv500Device& d, int64_t t) { d.SwitchOff(t); d.SwitchOn(t); }},
        {"unplugged", [](Kv500Device& d, int64_t t) { d.Unplug(t); d.Plug(t); }},
    };
    for (const Case& c : cases) {
        Kv500Device d = FloodedDevice();
        const int64_t t = 2 * kSecond;
        c.cut(d, t);
        d.Take(t);
        d.Receive(QByteArray("\rV\r"), t);
        ASSERT_FALSE(d.Frames().empty()) << c.name;
        const ReceivedFrame& v = d.Frames().back();
        EXPECT_EQ(v.kind, FrameKind::Version) << c.name;
        EXPECT_LE(v.atUs, t + 3 * kByteTimeUs) << c.name;
        // The answer "123\r" follows at once (after the model code when switched on again).
        EXPECT_TRUE(d.Take(t + 12 * kByteTimeUs).endsWith("123\r")) << c.name;
    }
}

TEST(SimLimits, ReplyQueueIsCappedAndTheDropIsNoted) {
    DeviceConfig config;
    config.paced = false;
    Kv500Device d(config);
    d.HostOpened(0);
    d.SwitchOn(0);
    QByteArray burst;
    for (int i = 0; i < 20000; ++i) burst += "RO0000\r";  // 640 kB of replies, never read
    d.Receive(burst, 1);
    EXPECT_LE(d.Outgoing().size(), kMaxOutgoing);
    const QStringList notes = d.TakeNotes();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes[0].contains(QStringLiteral("捨てます"))) << notes[0].toStdString();
    // Once the host reads again the device answers again, and says how much it dropped.
    d.Take(2);
    d.Receive(QByteArray("V\r"), 3);
    EXPECT_EQ(d.Take(3), QByteArray("123\r"));
    const QStringList after = d.TakeNotes();
    ASSERT_EQ(after.size(), 1);
    EXPECT_TRUE(after[0].contains(QStringLiteral("件捨てました"))) << after[0].toStdString();
}
