// COM numbers and their devices: entries of the preferences file first, then the devices present.
#include "platform/PortMap.h"

#include "tests/support/TestSupport.h"
#include "util/Cp932.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

class PortMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetSerialDeviceProvider([this] { return present; });
    }
    void TearDown() override { SetSerialDeviceProvider({}); }

    QStringList Paths() const {
        QStringList out;
        for (const PortMapEntry& e : ListPortMap()) out << e.path;
        return out;
    }
    std::vector<PortSource> Sources() const {
        std::vector<PortSource> out;
        for (const PortMapEntry& e : ListPortMap()) out.push_back(e.source);
        return out;
    }

    TempProgramFolder folder{false};
    PresentSerialDevices present{
        {QStringLiteral("/dev/serial/by-id/usb-FTDI_A"), QStringLiteral("/dev/serial/by-id/usb-Prolific_B")},
        {QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyS1")}};
};

constexpr auto A = PortSource::Automatic;
constexpr auto P = PortSource::Preferences;
constexpr auto N = PortSource::None;

}  // namespace

TEST_F(PortMapTest, DevicesPresentFillTheNumbersInOrder) {
    const QStringList expected = {QStringLiteral("/dev/serial/by-id/usb-FTDI_A"),
                                  QStringLiteral("/dev/serial/by-id/usb-Prolific_B"),
                                  QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyS1"),
                                  QString(), QString(), QString(), QString(), QString()};
    EXPECT_EQ(Paths(), expected);
    EXPECT_EQ(Sources(), std::vector<PortSource>({A, A, A, A, N, N, N, N, N}));
    EXPECT_EQ(ListPortMap()[0].number, 1);
    EXPECT_EQ(ComPortPath(1), expected[0]);
    EXPECT_EQ(Paths(), expected);  // the same again
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("kv500.CFG"))));  // listing writes nothing

    present = {{QStringLiteral("/dev/serial/by-id/usb-X")}, {}};
    ForgetAutomaticPorts();  // a new start
    EXPECT_EQ(ComPortPath(1), QStringLiteral("/dev/serial/by-id/usb-X"));  // one adapter: COM1
    EXPECT_EQ(ComPortPath(2), QString());
    EXPECT_EQ(ComPortPath(0), QString());
    EXPECT_EQ(ComPortPath(10), QString());
}

TEST_F(PortMapTest, EntriesOfThePreferencesComeFirstAndAreSkipped) {
    WriteBytes(folder.file(QStringLiteral("kv500.CFG")),
               Cp932Lines({QStringLiteral("[KV500設定]"), QStringLiteral("COMポート=2"), QString(),
                           QStringLiteral("[COMポート割当]"), QStringLiteral("COM2=/dev/ttyS1"),
                           QStringLiteral("COM5= sim:kv500 "), QStringLiteral("COM0=/dev/ttyS9"),
                           QStringLiteral("COM6=")}));
    EXPECT_EQ(Paths(), QStringList({QStringLiteral("/dev/serial/by-id/usb-FTDI_A"), QStringLiteral("/dev/ttyS1"),
                                    QStringLiteral("/dev/serial/by-id/usb-Prolific_B"), QStringLiteral("/dev/ttyS0"),
                                    QStringLiteral("sim:kv500"), QString(), QString(), QString(), QString()}));
    EXPECT_EQ(Sources(), std::vector<PortSource>({A, P, A, A, P, N, N, N, N}));
    EXPECT_EQ(ComPortPath(0), QStringLiteral("/dev/ttyS9"));
}

TEST_F(PortMapTest, TheSameDeviceUnderAnotherNameIsSkipped) {
    const QString device = folder.file(QStringLiteral("ttyUSB0"));
    const QString link = folder.file(QStringLiteral("usb-FTDI_A"));
    WriteBytes(device, "x");
    ASSERT_TRUE(QFile::link(device, link));
    present = {{link}, {QStringLiteral("/dev/ttyS0")}};
    ASSERT_TRUE(SetComPortPath(4, device));
    EXPECT_EQ(Paths().mid(0, 4), QStringList({QStringLiteral("/dev/ttyS0"), QString(), QString(), device}));
}

TEST_F(PortMapTest, SettingAnEntryKeepsTheRestOfTheFile) {
    const QString cfg = folder.file(QStringLiteral("kv500.CFG"));
    WriteBytes(cfg, Cp932Lines({QStringLiteral("[KV500設定]"), QStringLiteral("COM自動=False"), QString(),
                                QStringLiteral("[履歴]"), QStringLiteral("FILE0=/home/a.ini")}));
    ASSERT_TRUE(SetComPortPath(3, QStringLiteral("/dev/pts/7")));
    EXPECT_EQ(ReadBytes(cfg), Cp932Lines({QStringLiteral("[KV500設定]"), QStringLiteral("COM自動=False"), QString(),
                                          QStringLiteral("[履歴]"), QStringLiteral("FILE0=/home/a.ini"), QString(),
                                          QStringLiteral("[COMポート割当]"), QStringLiteral("COM3=/dev/pts/7")}));
    EXPECT_EQ(ListPortMap()[2].source, PortSource::Preferences);
    ASSERT_TRUE(SetComPortPath(3, QString()));  // removed: free, the others keep their numbers
    EXPECT_EQ(ListPortMap()[2].source, PortSource::None);
    EXPECT_EQ(ListPortMap()[3].path, QStringLiteral("/dev/ttyS0"));
    ForgetAutomaticPorts();  // automatic again from the next start
    EXPECT_EQ(ListPortMap()[2].path, QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(ListPortMap()[2].source, PortSource::Automatic);
    EXPECT_FALSE(SetComPortPath(10, QStringLiteral("/dev/ttyS0")));
    EXPECT_FALSE(SetComPortPath(-1, QStringLiteral("/dev/ttyS0")));
}

// Plugging in or pulling out an adapter never moves a number to another device.
TEST_F(PortMapTest, NumbersStayWithTheirDevicesWhileTheProgramRuns) {
    const QString ftdi = QStringLiteral("/dev/serial/by-id/usb-FTDI_A");
    const QString prolific = QStringLiteral("/dev/serial/by-id/usb-Prolific_B");
    const QString early = QStringLiteral("/dev/serial/by-id/usb-AAA_first_by_name");
    ASSERT_EQ(ComPortPath(1), ftdi);

    // A new adapter that sorts first takes the first free number, not COM1.
    present.usb.prepend(early);
    EXPECT_EQ(Paths().mid(0, 5), QStringList({ftdi, prolific, QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyS1"), early}));

    // COM1's adapter pulled out: COM1 still names it, so opening COM1 fails instead of reaching
    // another adapter; the ones after it keep their numbers.
    present.usb.removeAll(ftdi);
    EXPECT_EQ(ComPortPath(1), ftdi);
    EXPECT_EQ(ComPortPath(2), prolific);
    EXPECT_EQ(ComPortPath(5), early);
    EXPECT_EQ(Sources().at(0), A);

    // Plugged in again: the same number.
    present.usb.append(ftdi);
    EXPECT_EQ(ComPortPath(1), ftdi);
    EXPECT_EQ(Paths().count(ftdi), 1);

    // An entry of the preferences takes its device from the automatic numbers.
    ASSERT_TRUE(SetComPortPath(7, prolific));
    EXPECT_EQ(Paths().count(prolific), 1);
    EXPECT_EQ(ComPortPath(7), prolific);
    EXPECT_EQ(ComPortPath(1), ftdi);
}

TEST(PortMapScan, ListsOnlyWhatExists) {
    const PresentSerialDevices d = ScanSerialDevices();
    for (const QString& p : d.usb + d.onboard) EXPECT_TRUE(QFile::exists(p)) << p.toStdString();
}
