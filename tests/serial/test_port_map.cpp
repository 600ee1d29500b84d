// COM numbers and their devices: entries of the preferences file first, then the devices present.
#include "serial/PortMap.h"

#include "app/Cli.h"
#include "platform/AppPaths.h"
#include "serial/SerialLink.h"
#include "serial/SystemLog.h"
#include "settings/ProgramData.h"
#include "tests/support/DevicePty.h"
#include "tests/support/TestSupport.h"
#include "util/Cp932.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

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

namespace {

// A pseudo-terminal standing for an adapter's device node.
using Adapter = DevicePty;

}  // namespace

// A device root of the test's own: an adapter (ttyUSB0) with a by-id and a by-path name, and a
// by-id name whose adapter is out. `ports` lists each device with its names and its COM;
// `set-port` stores the persistent name as given; the COM follows the name when the adapter
// comes back under another node; a name that leads nowhere is 装置がありません.
TEST(PersistentPortNames, ListedMappedAndFollowed) {
    TempProgramFolder folder;
    SetSerialDeviceProvider([] { return PresentSerialDevices{}; });
    QTemporaryDir root;
    SetDeviceRoot(root.path());
    Adapter first, second;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("serial/by-id")));
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("serial/by-path")));
    const QString node = root.filePath(QStringLiteral("ttyUSB0"));
    const QString byId = root.filePath(QStringLiteral("serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"));
    const QString byPath = root.filePath(QStringLiteral("serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"));
    const QString gone = root.filePath(QStringLiteral("serial/by-id/usb-Prolific_PL2303-if00-port0"));
    ASSERT_TRUE(QFile::link(first.Path(), node));
    ASSERT_EQ(::symlink("../../ttyUSB0", QFile::encodeName(byId).constData()), 0);
    ASSERT_EQ(::symlink("../../ttyUSB0", QFile::encodeName(byPath).constData()), 0);
    ASSERT_EQ(::symlink("../../ttyUSB7", QFile::encodeName(gone).constData()), 0);

    const std::vector<SerialDevice> devices = ListSerialDevices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].node, node);
    EXPECT_EQ(devices[0].links, QStringList({byId, byPath}));
    EXPECT_TRUE(devices[0].present);
    EXPECT_EQ(devices[1].node, gone);
    EXPECT_FALSE(devices[1].present);

    ASSERT_EQ(RunCliCaptured({QStringLiteral("set-port"), QStringLiteral("COM2"), byId}).rc, kCliOk);
    EXPECT_TRUE(cp932::Decode(ReadBytes(PrefFilePath())).contains(QStringLiteral("COM2=") + byId));  // not resolved
    EXPECT_EQ(ComPortPath(2), byId);
    const CliRun listed = RunCliCaptured({QStringLiteral("ports")});
    EXPECT_TRUE(listed.out.contains(QStringLiteral("COM2 ") + byId + QStringLiteral(" (環境設定ファイル) 使用できます\n"))) << listed.out.toStdString();
    EXPECT_TRUE(listed.out.contains(QStringLiteral("シリアル装置:\n") + node + QStringLiteral(" COM2 使用できます\n  ") + byId +
                                    QStringLiteral("\n  ") + byPath + QStringLiteral("\n") + gone +
                                    QStringLiteral(" (COM の割り当てなし) 装置がありません\n")))
        << listed.out.toStdString();

    // The adapter is plugged in again and comes up as another node: COM2 still reaches it.
    ASSERT_TRUE(QFile::remove(node));
    ASSERT_TRUE(QFile::link(second.Path(), node));
    SerialLink link(ReportError);
    ASSERT_TRUE(link.Open(2));
    EXPECT_EQ(link.Path(), byId);
    ASSERT_EQ(::write(second.master, "C1A\r", 4), 4);
    EXPECT_EQ(link.WaitFor(4, 5000), SerialLink::WaitResult::Ready);
    link.Close();

    // A COM on a name that leads nowhere: no such device, no error box.
    ASSERT_EQ(RunCliCaptured({QStringLiteral("set-port"), QStringLiteral("COM3"), gone, QStringLiteral("--force")}).rc, kCliOk);
    EXPECT_TRUE(RunCliCaptured({QStringLiteral("ports")}).out.contains(QStringLiteral("COM3 ") + gone +
                                                                        QStringLiteral(" (環境設定ファイル) 装置がありません\n")));
    EXPECT_EQ(ProbeLink(3).access, PortAccess::Missing);
    SetDeviceRoot(QString());
    SetSerialDeviceProvider({});
}
