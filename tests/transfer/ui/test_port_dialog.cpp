/*
 * Runs the port dialog against simulated COM ports and checks what it shows, what it stores and
 * how devices are named to the user. The fixture maps COM numbers to simulated devices first; the
 * dialog tests then set the stored preferences or a device node, build the dialog, and read its
 * labels or the preferences back, with no window shown. The ports, the device root and the device
 * provider are set through free functions and outlive the fixture object, so the teardown resets
 * them for the next test.
 */
#include "transfer/ui/PortDialog.h"

#include "serial/PortMap.h"
#include "tests/support/ScriptedUi.h"
#include "serial/SerialLink.h"
#include "serial/SystemLog.h"
#include "settings/ProgramData.h"
#include "settings/SettingsRecord.h"
#include "tests/support/SimulatedKv500.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ui/TestApp.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QTemporaryDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// COM2 and COM4 have devices, COM4 is held open by this program, COM9 names a device that is
// not there; the rest have none.
class PortDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        SetSerialDeviceProvider([] { return PresentSerialDevices{}; });
        SetDeviceRoot(devRoot_.path());  // no serial device of the machine
        RegisterSimulatedKv500(QStringLiteral("sim:a"));
        RegisterSimulatedKv500(QStringLiteral("sim:b"));
        ASSERT_TRUE(SetComPortPath(2, QStringLiteral("sim:a")));
        ASSERT_TRUE(SetComPortPath(4, QStringLiteral("sim:b")));
        // Mapped but not registered, which gives COM9 a name with nothing behind it.
        ASSERT_TRUE(SetComPortPath(9, QStringLiteral("sim:gone")));
        // Open takes a COM number, so this has to follow the mapping of 4 to sim:b.
        ASSERT_TRUE(held_.Open(4));
    }
    void TearDown() override {
        // The link is closed while sim:b is still registered.
        held_.Close();
        SetDeviceRoot(QString());
        RegisterSimulatedPort(QStringLiteral("sim:a"), nullptr);
        RegisterSimulatedPort(QStringLiteral("sim:b"), nullptr);
        SetSerialDeviceProvider({});
    }
    // The raw file, so that a comparison covers everything stored and not just the flag and the
    // port.
    QByteArray Prefs() const { return ReadBytes(PrefFilePath()); }

    TempProgramFolder folder_{false};
    ScriptedUi ui_;
    // Bound to ui_, which must therefore stay declared before it.
    ScopedUi scoped_{ui_};
    SerialLink held_{ReportError};  // COM4, as another program would hold it
    QTemporaryDir devRoot_;
};

}  // namespace

TEST_F(PortDialogTest, LoadMarksFreePortsAndFollowsTheCheckBox) {
    ASSERT_TRUE(SetComAuto(true));
    ASSERT_TRUE(SetComPort(4));  // stored port in use: still selected, but disabled
    PortDialog dlg(DEVICE_TYPE_A);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("通信ﾎﾟｰﾄ設定"));
    EXPECT_TRUE(dlg.chkComAuto()->isChecked());
    EXPECT_TRUE(dlg.optCommNumber(4)->isChecked());
    for (int n = 1; n <= 9; ++n) {
        EXPECT_EQ(dlg.IsFree(n), n == 2) << n;
        // The frame is disabled while the box is checked, and isEnabled() would be false for every
        // option. isEnabledTo() leaves the frame out and gives the option's own state.
        EXPECT_EQ(dlg.optCommNumber(n)->isEnabledTo(dlg.portFrame()), n == 2) << n;
    }
    EXPECT_EQ(dlg.optCommNumber(5)->text(), QStringLiteral("COM５"));
    EXPECT_FALSE(dlg.portFrame()->isEnabled());
    // The Active group is named because the default lookup follows the widget's current state, and
    // the option is disabled here through its frame.
    const QColor grey = dlg.optCommNumber(2)->palette().color(QPalette::Active, QPalette::WindowText);
    EXPECT_NE(grey, QColor(Qt::black));

    dlg.chkComAuto()->click();
    EXPECT_TRUE(dlg.portFrame()->isEnabled());
    EXPECT_TRUE(dlg.optCommNumber(2)->isEnabled());
    EXPECT_FALSE(dlg.optCommNumber(4)->isEnabled());
    EXPECT_EQ(dlg.optCommNumber(2)->palette().color(QPalette::Active, QPalette::WindowText), QColor(Qt::black));

    // The device behind each number.
    EXPECT_EQ(dlg.lblDevice(2)->text(), QStringLiteral("sim:a"));
    EXPECT_EQ(dlg.optCommNumber(2)->accessibleDescription(), QStringLiteral("COM2 sim:a"));
    EXPECT_EQ(dlg.lblDevice(9)->toolTip(), QStringLiteral("COM9 sim:gone"));
    EXPECT_EQ(dlg.lblDevice(1)->toolTip(), QStringLiteral("COM1 デバイスなし"));
    // Each port that cannot be chosen says why, on its option and in the help text.
    EXPECT_EQ(dlg.optCommNumber(4)->accessibleDescription(), QStringLiteral("COM4 sim:b（使用中）"));
    EXPECT_EQ(dlg.optCommNumber(9)->toolTip(), QStringLiteral("COM9 sim:gone（装置がありません）"));
    // Grouped by reason, with the free COM2 left out: one port in use and seven without a device.
    // COM9, mapped to a missing device, shares the group of the unmapped numbers.
    EXPECT_EQ(dlg.lblFormBottomMsg()->text(),
              QStringLiteral("選択できないポート　使用中: COM4　装置がありません: COM1、COM3、COM5、COM6、COM7、COM8、COM9"));
    EXPECT_TRUE(ui_.messageBoxes().empty());  // probing shows nothing
}

TEST_F(PortDialogTest, OkStoresAndCancelLeavesThePreferences) {
    struct Case {
        bool autoBefore;
        int16_t portBefore;
        bool clickAuto;      // click the check box
        int pick;            // option to click, 0 none
        bool ok;
        bool autoAfter;
        int16_t portAfter;
    } cases[] = {
        {true, 4, false, 0, true, true, 4},     // auto on: the selected (busy) port is stored again
        {true, 1, true, 2, true, false, 2},     // auto off, COM2 chosen
        {false, 12, false, 0, true, false, 12}, // nothing selected: only the flag is stored
        {false, 2, true, 0, false, false, 2},   // Cancel after changing the box
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(SetComAuto(c.autoBefore));
        ASSERT_TRUE(SetComPort(c.portBefore));
        // Taken after the values are stored and before the dialog exists, so a write while it is
        // being built would show up too.
        const QByteArray before = Prefs();
        PortDialog dlg(DEVICE_TYPE_A);
        // The options cover 1 to 9, so a stored 12 selects none of them, and OK has to leave the
        // 12 alone.
        if (c.portBefore > 9) {
            for (int n = 1; n <= 9; ++n) EXPECT_FALSE(dlg.optCommNumber(n)->isChecked());
        }
        // The box comes first: with auto on the options are disabled, and click() on a disabled
        // button does nothing. The second case needs this to reach COM2.
        if (c.clickAuto) dlg.chkComAuto()->click();
        if (c.pick) dlg.optCommNumber(c.pick)->click();
        (c.ok ? dlg.cmdOk() : dlg.cmdCancel())->click();
        EXPECT_EQ(dlg.result(), c.ok ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(GetComAuto(), c.autoAfter) << c.portBefore;
        EXPECT_EQ(GetComPort(), c.portAfter) << c.portBefore;
        if (!c.ok) {
            EXPECT_EQ(Prefs(), before);
        }
    }
    EXPECT_TRUE(ui_.messageBoxes().empty());
}

TEST(PortChoice, DeviceNamesForTheUser) {
    EXPECT_EQ(PortDeviceShortName(QStringLiteral("/dev/ttyUSB0")), QStringLiteral("ttyUSB0"));
    // The directory stays in the name here, since a bare 3 would not tell which device is meant.
    EXPECT_EQ(PortDeviceShortName(QStringLiteral("/dev/pts/3")), QStringLiteral("pts/3"));
    EXPECT_EQ(PortDeviceShortName(QString()), QString());
    EXPECT_EQ(PortDeviceShortName(QStringLiteral("/dev/serial/by-id/usb-gone-if00-port0")), QStringLiteral("usb-gone-if00-port0"));
    EXPECT_EQ(PortDeviceDescription(3, QStringLiteral("/dev/ttyUSB0")), QStringLiteral("COM3 /dev/ttyUSB0"));
    QTemporaryDir dir;
    const QString link = dir.path() + QStringLiteral("/usb-FTDI_FT232R-if00-port0");
    // A link that resolves is shortened to the name of its target, while the description gives
    // both the link and the target.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), link));
    EXPECT_EQ(PortDeviceShortName(link), QStringLiteral("null"));
    EXPECT_EQ(PortDeviceDescription(7, link), QStringLiteral("COM7 ") + link + QStringLiteral(" (/dev/null)"));
}

// A serial device that no COM names is offered in the help text, with how to give it one.
TEST_F(PortDialogTest, DeviceWithoutANumberIsNamedInTheHelpText) {
    // A pseudo-terminal supplies a real terminal device without hardware. The master stays open
    // until the text is checked because the slave node goes away with it. O_NOCTTY keeps it from
    // becoming the controlling terminal.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const QString node = devRoot_.filePath(QStringLiteral("ttyUSB5"));
    ASSERT_TRUE(QFile::link(QString::fromLatin1(ptsname(master)), node));
    PortDialog dlg(DEVICE_TYPE_A);
    // Only the end is compared, as the ports that cannot be chosen are listed before it.
    EXPECT_TRUE(dlg.lblFormBottomMsg()->text().endsWith(QStringLiteral("\nCOM の割り当てのない装置: ") + node +
                                                         QStringLiteral("（kv500cli set-port で割り当てられます）")))
        << dlg.lblFormBottomMsg()->text().toStdString();
    ::close(master);
}
