// 履歴: the register's records in a window, filtered as typed, sorted, compared and restored.
#include "register/ui/HistoryWindow.h"

#include "monitor/ui/CallsPane.h"
#include "register/ui/SessionWindow.h"

#include "editor/ui/DifferencesWindow.h"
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
#include <QPlainTextEdit>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTimer>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Gives the settings as the device bytes they turn into, which is what the register keeps. The
// buffer starts at full size and is cut to the end that BuildDeviceImage reports; the argument is
// evaluated before left() runs, so the cut is taken from the filled buffer. Two records with equal
// images count as equal here.
QByteArray ImageOf(const SettingsRecord& record) {
    QByteArray image(kImageBufferSize, '\0');
    return image.left(BuildDeviceImage(record, TheProgramData().Codec(), image).end);
}

// Finds the session window by walking the application's top-level widgets, since the window under
// test hands out no pointer to it. The visibility check passes over one that is closed but not yet
// deleted; null means none is showing.
SessionWindow* OpenSession() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* c = dynamic_cast<SessionWindow*>(w); c && c->isVisible()) return c;
    return nullptr;
}

// The same search for the comparison window. The tests also poll it with WaitUntil to learn that a
// closed one is gone.
DifferencesWindow* OpenCompare() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* c = dynamic_cast<DifferencesWindow*>(w); c && c->isVisible()) return c;
    return nullptr;
}

// Gives each test a register of its own in a temporary folder, holding three finished writes, and
// points KV500_REGISTER at it. The window is not opened in SetUp, so a test can still add records
// or change the variable before it calls Open().
class HistoryWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        // Kept so that TearDown can put the variable back; it belongs to the whole process and
        // would otherwise leak into later tests.
        previous_ = qgetenv("KV500_REGISTER");
        path_ = dir_.path() + QStringLiteral("/register.sqlite3");
        qputenv("KV500_REGISTER", path_.toLocal8Bit());
        QString problem;
        // A local handle: it closes when SetUp returns, before a test opens the window on the same
        // file.
        std::unique_ptr<Register> reg = Register::Open(*ParseRegisterLocation(path_, nullptr), &problem);
        ASSERT_TRUE(reg) << problem.toStdString();
        first_ = TransferRig::FilledSettings();
        second_ = first_;
        // The only field in which the two settings differ, so comparing their records must give
        // exactly one line.
        second_.TelNum[2] = QStringLiteral("0459998888");
        // Listed oldest first. The window shows them the other way round: row 0 is north on port
        // 3, row 1 is south on port 2, row 2 is north on port 1.
        const struct { const char* file; const SettingsRecord* settings; const char* code; int port; } rows[] = {
            {"/sites/north.ini", &first_, "１１１", 1}, {"/sites/south.ini", &second_, "２２２", 2}, {"/sites/north.ini", &first_, "１１１", 3}};
        int minute = 0;
        for (const auto& row : rows) {
            TransferRecord start;
            start.kind = TransferKind::Write;
            start.filePath = QString::fromUtf8(row.file);
            // Start times lie one, two and three minutes ahead, so newest first is a fixed order
            // however fast the loop runs.
            start.started = QDateTime::currentDateTimeUtc().addSecs(60 * ++minute);
            const std::optional<int64_t> id = reg->Begin(start, &problem);
            ASSERT_TRUE(id) << problem.toStdString();
            TransferRecord end;
            end.portNumber = row.port;
            // Device numbers start at 0 and ports at 1: port 3 gets /dev/ttyUSB2.
            end.portPath = QStringLiteral("/dev/ttyUSB%1").arg(row.port - 1);
            end.deviceModel = DEVICE_TYPE_A;
            end.firmwareVersion = QStringLiteral("1.23");
            end.image = ImageOf(*row.settings);
            end.idCode = QString::fromUtf8(row.code);
            end.result = TransferResult::Success;
            ASSERT_TRUE(reg->Finish(*id, end, &problem)) << problem.toStdString();
        }
    }
    // The window goes first, because its callback reads first_ from this fixture. Deleting null
    // does no harm if a test stopped before Open().
    void TearDown() override {
        delete window_;
        qputenv("KV500_REGISTER", previous_);
    }
    // The first callback supplies first_ as the settings now on screen, so both north records
    // match them and the south record does not.
    void Open() {
        window_ = new HistoryWindow({&TheProgramData(), [this] { return first_; }, [] { return QStringLiteral("/sites/north.ini"); }}, nullptr);
        window_->show();
    }
    // Reads the display text through the view's own model, so the result is in the order shown,
    // after filter and sort.
    QStringList Column(int column) const {
        QStringList out;
        QAbstractItemModel* m = window_->lstRecords()->model();
        for (int r = 0; r < m->rowCount(); ++r) out << m->index(r, column).data().toString();
        return out;
    }
    // Replaces the selection with these whole rows. Row numbers are positions in the view as it
    // stands, so they mean something else after a sort or a filter.
    void Choose(std::initializer_list<int> rows) {
        QItemSelectionModel* s = window_->lstRecords()->selectionModel();
        s->clearSelection();
        for (int r : rows) s->select(window_->lstRecords()->model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    TempProgramFolder folder_;
    QTemporaryDir dir_;
    QString path_;
    QByteArray previous_;
    SettingsRecord first_, second_;
    HistoryWindow* window_ = nullptr;
};

}  // namespace

TEST_F(HistoryWindowTest, RowsNewestFirstFilteredAndSorted) {
    Open();
    EXPECT_EQ(Column(HistoryModel::Code), (QStringList{QStringLiteral("１１１"), QStringLiteral("２２２"), QStringLiteral("１１１")}));
    // The record on port 3 was started last and therefore stands first.
    EXPECT_EQ(Column(HistoryModel::Port).first(), QStringLiteral("COM3 /dev/ttyUSB2"));
    EXPECT_EQ(window_->lblCount()->text(), QStringLiteral("3 件"));
    // This word occurs only in a file path and the next one only in a port path, so the two
    // filters show that both columns are searched.
    window_->txtFilter()->setText(QStringLiteral("south"));
    EXPECT_EQ(Column(HistoryModel::File), QStringList{QStringLiteral("/sites/south.ini")});
    EXPECT_EQ(window_->lblCount()->text(), QStringLiteral("1 件"));
    window_->txtFilter()->setText(QStringLiteral("ttyUSB0"));
    EXPECT_EQ(Column(HistoryModel::Port), QStringList{QStringLiteral("COM1 /dev/ttyUSB0")});
    // Brings back all three rows; sorting the single row left by the filter would prove nothing.
    window_->txtFilter()->clear();
    window_->lstRecords()->sortByColumn(HistoryModel::Code, Qt::AscendingOrder);
    EXPECT_EQ(Column(HistoryModel::Code), (QStringList{QStringLiteral("１１１"), QStringLiteral("１１１"), QStringLiteral("２２２")}));
    // Every control is named for the accessibility bus.
    EXPECT_EQ(UnnamedControls(window_), QStringList{});
    EXPECT_EQ(window_->txtFilter()->accessibleName(), QStringLiteral("絞り込み"));
}

TEST_F(HistoryWindowTest, TwoRecordsComparedOneWithTheOpenSettings) {
    Open();
    EXPECT_FALSE(window_->cmdCompare()->isEnabled());
    // North on port 3 and south, which differ in one telephone number.
    Choose({0, 1});
    ASSERT_TRUE(window_->cmdCompare()->isEnabled());
    EXPECT_FALSE(window_->cmdSave()->isEnabled());
    window_->cmdCompare()->click();
    DifferencesWindow* compare = OpenCompare();
    ASSERT_TRUE(compare);
    ASSERT_EQ(compare->lstDifferences()->topLevelItemCount(), 1);
    // The older record (south) first.
    EXPECT_EQ(compare->lstDifferences()->topLevelItem(0)->text(1), QStringLiteral("0459998888"));
    EXPECT_EQ(compare->lstDifferences()->headerItem()->text(1), QStringLiteral("前の記録の値"));
    compare->close();
    // Waits until the first comparison is gone, so the next OpenCompare() can only return the new
    // one.
    WaitUntil([] { return !OpenCompare(); });

    // The oldest north record. Its image was built from first_, which is also what the window
    // takes as the open settings, so no difference is expected.
    Choose({2});
    window_->cmdCompare()->click();
    compare = OpenCompare();
    ASSERT_TRUE(compare);
    EXPECT_EQ(compare->lblResult()->text(), QStringLiteral("記録の設定は画面の設定と一致しています。"));
    compare->close();
    WaitUntil([] { return !OpenCompare(); });
}

TEST_F(HistoryWindowTest, OneRecordSavedAsSettingsFile) {
    Open();
    ScriptedUi ui;
    ScopedUi scoped(ui);
    const QString target = dir_.path() + QStringLiteral("/restored.ini");
    // The answer has to be queued before the click, because the click asks for the file name at
    // once.
    ui.QueueFile(target);
    Choose({1});
    ASSERT_TRUE(window_->cmdSave()->isEnabled());
    window_->cmdSave()->click();
    SettingsRecord back;
    ASSERT_EQ(LoadSettings(target, DEVICE_TYPE_A, back), SettingsLoad::Loaded);
    // Row 1 is the south record, so the file must give back second_, compared as device bytes.
    EXPECT_EQ(ImageOf(back), ImageOf(second_));
    // Saving over it asks first; No leaves it as it is.
    const QByteArray before = ReadBytes(target);
    ui.QueueFile(target);
    ui.QueueAnswer(MsgAnswer::No);
    // A record with other contents than the file on purpose: saving row 1 again would leave the
    // same settings there even if the No were ignored.
    Choose({0});
    window_->cmdSave()->click();
    EXPECT_EQ(ReadBytes(target), before);
    // One box over both saves, so the first save, to a new name, asked nothing.
    EXPECT_EQ(ui.messageBoxes().size(), 1u);
}

TEST_F(HistoryWindowTest, RegisterThatCannotBeOpenedIsSaid) {
    // A file that exists but has no SQLite header, which is a different failure from a missing
    // one. The variable must change before Open().
    WriteBytes(path_ + QStringLiteral(".bad"), QByteArray(4096, 'x'));
    qputenv("KV500_REGISTER", (path_ + QStringLiteral(".bad")).toLocal8Bit());
    Open();
    EXPECT_TRUE(window_->lblCount()->text().contains(QStringLiteral("SQLite のデータベースではありません")));
    EXPECT_FALSE(window_->lstRecords()->isEnabled());
}

// Sessions are listed beside the transfers; one opens with its lines and calls, and one whose
// lines are not all there is listed with the reason, opens with what is left and stops nothing.
TEST_F(HistoryWindowTest, SessionsAreListedAndOpenDamagedOnesWithTheReason) {
    QString problem;
    int64_t whole = 0, damaged = 0;
    {
        // The block closes the register before the window opens it. The query below is declared
        // later than the register and so is destroyed before it.
        std::unique_ptr<Register> reg = Register::Open(*ParseRegisterLocation(path_, nullptr), &problem);
        ASSERT_TRUE(reg) << problem.toStdString();
        // An hour ahead, later than the three writes from SetUp. Both sessions share this start,
        // so the test finds their rows by text and not by position.
        const int64_t t0 = QDateTime::currentDateTimeUtc().addSecs(3600).toMSecsSinceEpoch();
        for (int64_t* id : {&whole, &damaged}) {
            TransferRecord start;
            start.kind = TransferKind::Monitor;
            start.started = QDateTime::fromMSecsSinceEpoch(t0, Qt::UTC);
            const std::optional<int64_t> made = reg->Begin(start, &problem);
            ASSERT_TRUE(made) << problem.toStdString();
            *id = *made;
            const std::vector<SessionLine> lines = {{t0 + 100, QStringLiteral("!A7 通話中ON")}, {t0 + 900, QStringLiteral("!22 着信音")},
                                                    {t0 + 2000, QStringLiteral("!95 5")}, {t0 + 2100, QStringLiteral("!A6 通話中OFF")}};
            // Written as the recording writes: what came in each second together.
            ASSERT_TRUE(reg->AppendSession(*id, 1, {lines[0], lines[1]}, {}, &problem)) << problem.toStdString();
            ASSERT_TRUE(reg->AppendSession(*id, 3, {lines[2], lines[3]}, {}, &problem)) << problem.toStdString();
            TransferRecord end;
            end.portNumber = 4;
            end.portPath = QStringLiteral("/dev/ttyUSB3");
            end.result = TransferResult::Success;
            ASSERT_TRUE(reg->Finish(*id, end, &problem)) << problem.toStdString();
        }
        QSqlQuery cut(reg->Database());
        ASSERT_TRUE(cut.exec(QStringLiteral("DELETE FROM monitor_lines WHERE record_id = %1 AND first_line = 3").arg(damaged)));
    }
    ScriptedUi ui;
    ScopedUi scoped{ui};
    Open();
    ASSERT_EQ(Column(HistoryModel::Kind).count(QStringLiteral("監視")), 2);
    EXPECT_EQ(Column(HistoryModel::Kind).count(QStringLiteral("書込")), 3);
    const QStringList results = Column(HistoryModel::Result);
    const int rowWhole = int(results.indexOf(QStringLiteral("終了　4 行、通話 0 件")));
    ASSERT_GE(rowWhole, 0) << results.join(QLatin1Char('|')).toStdString();
    // Searched by part of the text, as the reason need not be all that the cell says.
    int rowDamaged = -1;
    for (int r = 0; r < results.size(); ++r)
        if (results[r].contains(QStringLiteral("記録が壊れています（4 行のはずが 2 行）"))) rowDamaged = r;
    ASSERT_GE(rowDamaged, 0) << results.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(window_->lstRecords()->model()->index(rowWhole, HistoryModel::Port).data().toString().contains(QStringLiteral("COM4")));

    Choose({rowWhole});
    EXPECT_TRUE(window_->cmdOpen()->isEnabled());
    EXPECT_FALSE(window_->cmdCompare()->isEnabled());
    EXPECT_FALSE(window_->cmdSave()->isEnabled());
    window_->cmdOpen()->click();
    SessionWindow* session = OpenSession();
    ASSERT_TRUE(session);
    EXPECT_TRUE(UnnamedControls(session).isEmpty()) << UnnamedControls(session).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(session->windowTitle(), QStringLiteral("監視の記録 %1").arg(whole));
    EXPECT_FALSE(session->lblDamage->isVisible());
    // Three line breaks separate four lines.
    EXPECT_EQ(session->txtLines->toPlainText().count(QLatin1Char('\n')), 3);
    ASSERT_EQ(session->fraCalls->lstCalls->rowCount(), 1);
    EXPECT_EQ(session->fraCalls->lstCalls->item(0, 2)->text(), QStringLiteral("1"));
    EXPECT_EQ(session->fraCalls->lstCalls->item(0, 4)->text(), QStringLiteral("5"));
    EXPECT_EQ(session->fraCalls->lstCalls->item(0, 5)->text(), QStringLiteral("通話中OFF"));
    EXPECT_FALSE(session->fraCalls->tmrQuiet->isActive());   // over: nothing waits
    session->close();
    // Delivers pending deferred deletions now, so that a closed session window waiting for one
    // cannot turn up in the next search.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Enter (or a double click) on a session opens it as well.
    Choose({rowDamaged});
    // Emits the view's signal directly, so the test does not depend on keyboard focus or on the
    // desktop's click settings.
    Q_EMIT window_->lstRecords()->activated(window_->lstRecords()->model()->index(rowDamaged, 0));
    session = OpenSession();
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->lblDamage->isVisible());
    EXPECT_TRUE(session->lblDamage->text().contains(QStringLiteral("2 行が欠けています"))) << session->lblDamage->text().toStdString();
    EXPECT_EQ(session->txtLines->toPlainText().count(QLatin1Char('\n')), 1);
    ASSERT_EQ(session->fraCalls->lstCalls->rowCount(), 1);
    EXPECT_EQ(session->fraCalls->lstCalls->item(0, 4)->text(), QString());   // the digit was in the lines lost
    // The line that ends the call was in the deleted block too, so the call is shown as still open
    // when the monitoring ended.
    EXPECT_EQ(session->fraCalls->lstCalls->item(0, 5)->text(), QStringLiteral("未終了（監視終了）"));
    session->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The damage is told in the list and in the session window, not in a box that would have to be
    // answered.
    EXPECT_TRUE(ui.messageBoxes().empty());
    EXPECT_TRUE(window_->isVisible());

    // Two transfers still compare; a session among them does not.
    const int rowWrite = int(Column(HistoryModel::Kind).indexOf(QStringLiteral("書込")));
    // Two rows would be enough for a comparison, but one of them is a session; opening needs a
    // single row.
    Choose({rowWhole, rowWrite});
    EXPECT_FALSE(window_->cmdCompare()->isEnabled());
    EXPECT_FALSE(window_->cmdOpen()->isEnabled());
}
