// 履歴: the register's records in a window, filtered as typed, sorted, compared and restored.
#include "register/ui/frmHistory.h"

#include "editor/ui/frmCompare.h"
#include "platform/ui/Accessibility.h"
#include "register/Register.h"
#include "settings/DeviceImage.h"
#include "app/ProgramDataOfRun.h"
#include "settings/ProgramData.h"
#include "settings/SettingsFile.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TransferRig.h"
#include "tests/support/ui/TestApp.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Builds the image in a zero-filled buffer of the full size, then cuts it at the end offset
// BuildDeviceImage returns. The call is an argument of left(), so the buffer is already filled
// when left() copies from it.
QByteArray ImageOf(const SettingsRecord& record) {
    QByteArray image(kImageBufferSize, '\0');
    return image.left(BuildDeviceImage(record, TheProgramData().Codec(), image).end);
}

// topLevelWidgets() also lists hidden windows, so the visibility test is what makes a closed
// compare window count as gone. The WaitUntil calls below depend on that.
frmCompare* OpenCompare() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* c = dynamic_cast<frmCompare*>(w); c && c->isVisible()) return c;
    return nullptr;
}

class HistoryWindow : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        previous_ = qgetenv("KV500_REGISTER");
        path_ = dir_.path() + QStringLiteral("/register.sqlite3");
        // Has to be set before Open(): the window is given no register path, so it finds this
        // temporary register through the environment.
        qputenv("KV500_REGISTER", path_.toLocal8Bit());
        QString problem;
        std::unique_ptr<Register> reg = Register::Open(*ParseRegisterLocation(path_, nullptr), &problem);
        ASSERT_TRUE(reg) << problem.toStdString();
        first_ = TransferRig::FilledSettings();
        second_ = first_;
        // The one field in which the two settings differ, so a comparison of their records must
        // give exactly one row.
        second_.TelNum[2] = QStringLiteral("0459998888");
        // Listed oldest to newest. The first and last rows share file, settings and code and
        // differ in their port, which lets the tests tell them apart.
        const struct { const char* file; const SettingsRecord* settings; const char* code; int port; } rows[] = {
            {"/sites/north.ini", &first_, "１１１", 1}, {"/sites/south.ini", &second_, "２２２", 2}, {"/sites/north.ini", &first_, "１１１", 3}};
        int minute = 0;
        for (const auto& row : rows) {
            TransferRecord start;
            start.kind = TransferKind::Write;
            start.filePath = QString::fromUtf8(row.file);
            // Start times lie one minute apart (+1, +2, +3), so newest first has one possible
            // order: displayed row 0 is port 3, row 1 is south.ini on port 2, and row 2 is port 1.
            start.started = QDateTime::currentDateTimeUtc().addSecs(60 * ++minute);
            const std::optional<int64_t> id = reg->Begin(start, &problem);
            ASSERT_TRUE(id) << problem.toStdString();
            TransferRecord end;
            end.portNumber = row.port;
            // Device numbers run one below the port number: port 3 gives /dev/ttyUSB2.
            end.portPath = QStringLiteral("/dev/ttyUSB%1").arg(row.port - 1);
            end.deviceModel = DEVICE_TYPE_A;
            end.firmwareVersion = QStringLiteral("1.23");
            end.image = ImageOf(*row.settings);
            end.idCode = QString::fromUtf8(row.code);
            end.result = TransferResult::Success;
            ASSERT_TRUE(reg->Finish(*id, end, &problem)) << problem.toStdString();
        }
    }
    void TearDown() override {
        // TearDown also runs when an ASSERT in SetUp failed or a test never called Open(). window_
        // is then still null, and deleting null does nothing.
        delete window_;
        qputenv("KV500_REGISTER", previous_);
    }
    void Open() {
        // The settings callback returns first_, so the open settings equal those in the two
        // north.ini records and differ from the south.ini record.
        window_ = new frmHistory({&TheProgramData(), [this] { return first_; }, [] { return QStringLiteral("/sites/north.ini"); }}, nullptr);
        window_->show();
    }
    // Reads through the model attached to the view, so the result has the filter and sort order
    // the user sees, not the order of the register.
    QStringList Column(int column) const {
        QStringList out;
        QAbstractItemModel* m = window_->lstRecords()->model();
        for (int r = 0; r < m->rowCount(); ++r) out << m->index(r, column).data().toString();
        return out;
    }
    // Row numbers are display positions. The old selection is cleared first; Select then adds to
    // it, so several rows can be chosen, and Rows widens the column 0 index to the whole row.
    void Choose(std::initializer_list<int> rows) {
        QItemSelectionModel* s = window_->lstRecords()->selectionModel();
        s->clearSelection();
        for (int r : rows) s->select(window_->lstRecords()->model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    TempProgramFolder folder_;
    // Removed when the fixture is destroyed, which is after TearDown has deleted the window.
    QTemporaryDir dir_;
    QString path_;
    QByteArray previous_;
    SettingsRecord first_, second_;
    frmHistory* window_ = nullptr;
};

}  // namespace

TEST_F(HistoryWindow, RowsNewestFirstFilteredAndSorted) {
    Open();
    EXPECT_EQ(Column(HistoryModel::Code), (QStringList{QStringLiteral("１１１"), QStringLiteral("２２２"), QStringLiteral("１１１")}));
    EXPECT_EQ(Column(HistoryModel::Port).first(), QStringLiteral("COM3 /dev/ttyUSB2"));
    EXPECT_EQ(window_->lblCount()->text(), QStringLiteral("3 件"));
    // Matches on the file path; the ttyUSB0 text below matches on the port column, so the filter
    // is shown to look at more than one column.
    window_->txtFilter()->setText(QStringLiteral("south"));
    EXPECT_EQ(Column(HistoryModel::File), QStringList{QStringLiteral("/sites/south.ini")});
    EXPECT_EQ(window_->lblCount()->text(), QStringLiteral("1 件"));
    window_->txtFilter()->setText(QStringLiteral("ttyUSB0"));
    EXPECT_EQ(Column(HistoryModel::Port), QStringList{QStringLiteral("COM1 /dev/ttyUSB0")});
    window_->txtFilter()->clear();
    // The filter has to be cleared first, or a single row would be left to sort. Unsorted, the
    // codes read 1, 2, 1, so 1, 1, 2 can come only from the sort.
    window_->lstRecords()->sortByColumn(HistoryModel::Code, Qt::AscendingOrder);
    EXPECT_EQ(Column(HistoryModel::Code), (QStringList{QStringLiteral("１１１"), QStringLiteral("１１１"), QStringLiteral("２２２")}));
    // Every control is named for the accessibility bus.
    EXPECT_EQ(UnnamedControls(window_), QStringList{});
    EXPECT_EQ(window_->txtFilter()->accessibleName(), QStringLiteral("絞り込み"));
}

TEST_F(HistoryWindow, TwoRecordsComparedOneWithTheOpenSettings) {
    Open();
    EXPECT_FALSE(window_->cmdCompare()->isEnabled());
    // Row 0 is the newest north.ini record and row 1 the older south.ini one. Two rows can be
    // compared, but saving is refused because it needs a single record.
    Choose({0, 1});
    ASSERT_TRUE(window_->cmdCompare()->isEnabled());
    EXPECT_FALSE(window_->cmdSave()->isEnabled());
    window_->cmdCompare()->click();
    frmCompare* compare = OpenCompare();
    ASSERT_TRUE(compare);
    ASSERT_EQ(compare->lstDifferences()->topLevelItemCount(), 1);
    // The older record (south) first.
    EXPECT_EQ(compare->lstDifferences()->topLevelItem(0)->text(1), QStringLiteral("0459998888"));
    EXPECT_EQ(compare->lstDifferences()->headerItem()->text(1), QStringLiteral("前の記録の値"));
    compare->close();
    // Waits until the window is gone, so that the next OpenCompare() cannot return this one.
    WaitUntil([] { return !OpenCompare(); });

    // With one row chosen, the other side of the comparison is the settings callback. Row 2 was
    // written from first_, which the callback returns, so the two must match.
    Choose({2});
    window_->cmdCompare()->click();
    compare = OpenCompare();
    ASSERT_TRUE(compare);
    EXPECT_EQ(compare->lblResult()->text(), QStringLiteral("記録の設定は画面の設定と一致しています。"));
    compare->close();
    WaitUntil([] { return !OpenCompare(); });
}

TEST_F(HistoryWindow, OneRecordSavedAsSettingsFile) {
    Open();
    ScriptedUi ui;
    ScopedUi scoped(ui);
    const QString target = dir_.path() + QStringLiteral("/restored.ini");
    // The scripted answer must be queued before the click that asks for a file name.
    ui.QueueFile(target);
    Choose({1});
    ASSERT_TRUE(window_->cmdSave()->isEnabled());
    window_->cmdSave()->click();
    SettingsRecord back;
    ASSERT_EQ(LoadSettings(target, DEVICE_TYPE_A, back), SettingsLoad::Loaded);
    // Compared as device images, so the file must bring back what would be written to the device,
    // whatever else the record holds.
    EXPECT_EQ(ImageOf(back), ImageOf(second_));
    // Saving over it asks first; No leaves it as it is.
    const QByteArray before = ReadBytes(target);
    ui.QueueFile(target);
    ui.QueueAnswer(MsgAnswer::No);
    // Row 0 holds first_, whose TelNum[2] differs from the saved record, so an overwrite despite
    // the No would change the bytes.
    Choose({0});
    window_->cmdSave()->click();
    EXPECT_EQ(ReadBytes(target), before);
    // One box over both saves: the first went to a new file and asked nothing.
    EXPECT_EQ(ui.messageBoxes().size(), 1u);
}

TEST_F(HistoryWindow, RegisterThatCannotBeOpenedIsSaid) {
    // 4096 bytes of 'x' lack the header SQLite expects. The register SetUp filled stays as it is,
    // and the variable is switched before Open() so the window meets the bad file.
    WriteBytes(path_ + QStringLiteral(".bad"), QByteArray(4096, 'x'));
    qputenv("KV500_REGISTER", (path_ + QStringLiteral(".bad")).toLocal8Bit());
    Open();
    EXPECT_TRUE(window_->lblCount()->text().contains(QStringLiteral("SQLite のデータベースではありません")));
    EXPECT_FALSE(window_->lstRecords()->isEnabled());
}
