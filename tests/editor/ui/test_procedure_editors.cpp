/*
 * Drives two procedure editors and the digit picker through their real widgets: text is set,
 * buttons clicked and keys sent, then the widgets and the shared lists are compared with expected
 * values. The fixture owns the lists, and the editors write into them directly, so a test can see
 * an edit in `lists_` before the editor is closed. In both editors entry 0 is the user's own
 * procedure, while the entries after it are predefined. The picker opened from an editor is
 * answered by a timer that has to be armed before the click.
 */
#include "editor/DestinationLists.h"
#include "editor/ProcedureEditing.h"
#include "editor/ui/AnswerEditor.h"
#include "editor/ui/MailCenterEditor.h"
#include "editor/ui/OutsideLineDialog.h"
#include "settings/ProgramData.h"
#include "platform/ui/Fonts.h"
#include "settings/SettingsRecord.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ui/TestApp.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {

// Arms a poll that answers the picker, which is modal: the click that opens it returns only after
// it closes, so the test cannot press a button itself. Call this before that click; the timer then
// fires inside the picker's event loop. A negative `button` presses Cancel, other values go to
// `cmdNum`.
void WhenOuterOpens(int button) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, button] {
        if (auto* d = qobject_cast<OutsideLineDialog*>(QApplication::activeModalWidget())) {
            // Stopped before the click so that no further timeout acts on the picker.
            // `deleteLater` rather than `delete`, because this lambda still runs on the timer's
            // own signal.
            timer->stop();
            timer->deleteLater();
            (button < 0 ? d->cmdCancel() : d->cmdNum(button))->click();
        }
    });
    timer->start();
}

QStringList Lines(const QListWidget* list) {
    QStringList lines;
    for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
    return lines;
}

class ProcedureEditorsTest : public ::testing::Test {
protected:
    void SetUp() override { App(); }
    // Must stay declared before `lists_`: members are initialised in this order, so the folder is
    // in place when the program data is read. Both exist before `SetUp` runs.
    TempProgramFolder folder_;
    // The lists of the destinations page the editors work on.
    TypeLookupLists lists_ = ReadProgramData().TypeLists(DEVICE_TYPE_A);
};

const QColor kRed(255, 0, 0);

TEST_F(ProcedureEditorsTest, PredefinedEntryIsShownReadOnlyWithItsDescription) {
    MailCenterEditor editor(lists_, nullptr);
    editor.Init(2);
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("携帯ﾒｰﾙｾﾝﾀｰ設定"));
    EXPECT_EQ(editor.cmbCenter()->count(), lists_.centers.Count());
    EXPECT_EQ(editor.txtCmd()->toPlainText(), lists_.centers.GetObject(2)->toText());
    EXPECT_FALSE(editor.txtCmd()->isEnabled());
    EXPECT_EQ(editor.lblInfo()->text(), lists_.centerNotes.GetObject(2)->toText());
    EXPECT_FALSE(Lines(editor.lstCommand()).isEmpty());
    EXPECT_TRUE(editor.cmdOK()->isEnabled());
    // The help in its lines, each within the label, so that wrapping splits no word.
    const QLabel* help = editor.commandHelp();
    EXPECT_TRUE(help->text().startsWith(QStringLiteral("0～9*#…文字そのものを")));
    // Taking the line breaks out must give back the joined help texts, so wrapping may add breaks
    // but not lose or change a character.
    EXPECT_EQ(QString(help->text()).remove(QLatin1Char('\n')), ProcedureCommandHelp().join(QString()));
    for (const QString& line : help->text().split(QLatin1Char('\n')))
        EXPECT_LE(help->fontMetrics().horizontalAdvance(line), help->contentsRect().width()) << line.toStdString();

    // Entry 0 is the user's own, so the box becomes editable and OK returns that entry's text.
    editor.cmbCenter()->setCurrentIndex(0);
    EXPECT_TRUE(editor.txtCmd()->isEnabled());
    EXPECT_EQ(editor.lblInfo()->text(), lists_.centerNotes.GetObject(0)->toText());
    editor.cmdOK()->click();
    EXPECT_TRUE(editor.Result());
    EXPECT_EQ(editor.UserCmdString(), lists_.centers.GetObject(0)->toText());
}

TEST_F(ProcedureEditorsTest, TypedProcedureIsExplainedAndJudged) {
    AnswerEditor editor(lists_, nullptr);
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("留守番電話設定"));
    EXPECT_EQ(editor.cmdOuter(), nullptr);
    editor.Init(0);
    // The verdict and the explanation are independent: "d8" is refused yet still explained as
    // dialling 8, and a text of two lines is refused though both commands are known. The length
    // limit lies between 50 characters, accepted, and 51, refused. An empty text is accepted and
    // explains nothing.
    const struct {
        QString text;
        bool ok;
        QStringList lines;
    } cases[] = {
        {QStringLiteral("D8"), true, {QStringLiteral("メッセージ送信")}},
        {QStringLiteral("d8"), false, {QStringLiteral("8をダイヤル")}},
        {QString(51, QLatin1Char('1')), false, {QString(51, QLatin1Char('1')) + QStringLiteral("をダイヤル")}},
        {QString(50, QLatin1Char('1')), true, {QString(50, QLatin1Char('1')) + QStringLiteral("をダイヤル")}},
        {QStringLiteral("D9\nD8"), false, {QStringLiteral("通報先電話番号送信"), QStringLiteral("メッセージ送信")}},
        {QString(), true, {}},
    };
    for (const auto& c : cases) {
        editor.txtCmd()->setPlainText(c.text);
        EXPECT_EQ(editor.cmdOK()->isEnabled(), c.ok) << c.text.toStdString();
        // Compares two booleans, so the label must be red for a refused text and must not stay red
        // once an accepted one follows.
        EXPECT_EQ(editor.lblCmd()->palette().color(QPalette::WindowText) == kRed, !c.ok);
        EXPECT_EQ(Lines(editor.lstCommand()), c.lines);
        EXPECT_EQ(lists_.answers.GetObject(0)->toText(), c.text);  // stored at once
    }

    // Cancel keeps what was typed in the user entry; Result stays false.
    editor.txtCmd()->setPlainText(QStringLiteral("D9D1"));
    editor.cmdCancel()->click();
    EXPECT_FALSE(editor.Result());
    EXPECT_EQ(lists_.answers.GetObject(0)->toText(), QStringLiteral("D9D1"));

    // Enter in the box is OK.
    editor.Init(0);
    // The text checked afterwards is still "D9D1" with no line break, so the key has to be taken
    // as OK and not reach the box as input.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(editor.txtCmd(), &enter);
    EXPECT_TRUE(editor.Result());
    EXPECT_EQ(editor.UserCmdString(), QStringLiteral("D9D1"));
    EXPECT_EQ(editor.txtCmd()->toPlainText(), QStringLiteral("D9D1"));
}

TEST_F(ProcedureEditorsTest, OutsideLineButtonChangesTheEntry) {
    // Looks for the first predefined entry that starts with a digit, as the outside line button is
    // enabled for such a text. Starts at 1 to skip the user entry; -1 means none was found.
    int32_t at = -1;
    for (int32_t i = 1; i < lists_.centers.Count() && at < 0; ++i)
        if (lists_.centers.GetObject(i)->toText().at(0).isDigit()) at = i;
    ASSERT_GT(at, 0);
    const QString original = lists_.centers.GetObject(at)->toText();

    MailCenterEditor editor(lists_, nullptr);
    editor.Init(static_cast<int16_t>(at));
    ASSERT_TRUE(editor.cmdOuter()->isEnabled());
    // The steps build on each other, so their order matters: digit 0 puts "0,," in front, Cancel
    // leaves that prefix alone, and button 10 takes it off again, giving back the original text.
    const struct {
        int button;
        QString text;
    } steps[] = {
        {0, QStringLiteral("0,,") + original},
        {-1, QStringLiteral("0,,") + original},
        {10, original},
    };
    for (const auto& s : steps) {
        WhenOuterOpens(s.button);
        editor.cmdOuter()->click();
        EXPECT_EQ(editor.txtCmd()->toPlainText(), s.text);
        // The change is stored in the list even though a predefined entry cannot be typed into.
        EXPECT_EQ(lists_.centers.GetObject(at)->toText(), s.text);
    }

    editor.cmbCenter()->setCurrentIndex(0);
    editor.txtCmd()->setPlainText(QStringLiteral("D9D5D8"));
    // A text that begins with a command instead of a digit has no place for an outside line
    // prefix.
    EXPECT_FALSE(editor.cmdOuter()->isEnabled());
    editor.txtCmd()->setPlainText(QStringLiteral("0990D9"));
    EXPECT_TRUE(editor.cmdOuter()->isEnabled());
    editor.SetDeviceType(DEVICE_TYPE_D);
    editor.txtCmd()->setPlainText(QStringLiteral("0990D9D8"));
    EXPECT_FALSE(editor.cmdOuter()->isEnabled());
}

TEST_F(ProcedureEditorsTest, ListLabelIsNotCutWithTheProgramFonts) {
    // Has to come before the editors are built, since the label widths below depend on the fonts
    // in use.
    InstallFontSubstitutions();
    for (const bool centre : {true, false}) {
        std::unique_ptr<QDialog> editor;
        if (centre) editor = std::make_unique<MailCenterEditor>(lists_, nullptr);
        else editor = std::make_unique<AnswerEditor>(lists_, nullptr);
        QComboBox* list = editor->findChild<QComboBox*>();
        ASSERT_NE(list, nullptr);
        // `value(0)` gives null for an empty list, so a missing label fails the assertion below
        // instead of reading out of range.
        const QLabel* label = qobject_cast<QLabel*>(list->parentWidget()->findChildren<QLabel*>().value(0));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->buddy(), list);
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
        EXPECT_LE(label->geometry().right(), list->geometry().left());
        // `QRect::right()` is left + width - 1, hence the extra 1. If `Twips(60)` were 4 in an
        // editor 400 wide, the list's last column would be 395, leaving 396 to 399 as the margin.
        EXPECT_EQ(list->geometry().right(), editor->width() - Twips(60) - 1);
    }
}

TEST_F(ProcedureEditorsTest, DigitPicker) {
    // Digits report themselves, button 10 reports 15, and Cancel and Esc both report -1. As 15 is
    // also the value before any click, the case of button 10 shows its effect only through the
    // picker closing.
    const struct {
        int button;  // -2: Esc
        int16_t clicked;
    } cases[] = {{0, 0}, {9, 9}, {10, 15}, {-1, -1}, {-2, -1}};
    for (const auto& c : cases) {
        OutsideLineDialog picker(nullptr);
        EXPECT_EQ(picker.ClickedNumber(), 15);
        EXPECT_EQ(picker.cmdNum(5)->text(), QStringLiteral("５"));
        // `open()` returns at once, unlike a blocking `exec()`, so the clicks and the key can be
        // sent from here without a timer.
        picker.open();
        if (c.button == -2) {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&picker, &esc);
        } else {
            (c.button < 0 ? picker.cmdCancel() : picker.cmdNum(c.button))->click();
        }
        EXPECT_FALSE(picker.isVisible());
        EXPECT_EQ(picker.ClickedNumber(), c.clicked) << c.button;
    }
}

}  // namespace
