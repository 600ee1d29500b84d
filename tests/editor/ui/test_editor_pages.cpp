// The messages and operation pages in a small host that plays the main window's part.
#include "editor/CheckSettings.h"
#include "editor/ui/MessagesPage.h"
#include "editor/ui/OperationPage.h"
#include "editor/ui/UpDownSpinner.h"
#include "encoding/CodeTables.h"
#include "util/Cp932.h"
#include "tests/support/ScriptedUi.h"

#include "settings/ProgramData.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ui/TestApp.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Declared first in a fixture, so that the application exists before its widgets.
struct AppFirst {
    AppFirst() { App(); }
};

// The main window's share: the update flag, refresh of the page shown, the opening sequence.
class Host : public EditorHost {
public:
    bool UpdateFlag() const override { return flag; }
    // Lowers the flag around the page's own refresh: a call that comes back here while the page
    // sets its controls finds it down and returns at once, so the refresh cannot nest.
    void RefreshControls() override {
        if (!flag || !page) return;
        flag = false;
        page->RefreshControls();
        flag = true;
        ++refreshes;
    }
    // Fills the document with the type's defaults and brings the page up in a fixed order:
    // controls, new settings, showing. The flag stays down until the page is filled, so that the
    // page can tell these changes from a user's; the final RefreshControls needs it up, or it
    // would return without doing anything.
    void Open(EditorPage& p) {
        page = &p;
        flag = false;
        p.InitControls();
        document.ReplaceFromRead(type, DefaultSetting(type));
        p.NewSettings();
        // Copied after NewSettings, so that whatever it writes counts as the starting state, and
        // before ShowSettings, so that record == saved means showing changed nothing.
        saved = record;
        p.ShowSettings();
        flag = true;
        p.show();
        RefreshControls();
    }
    // Shows the record again as a test has left it. It needs an earlier Open, since page is used
    // here without a null check.
    void Show() {
        flag = false;
        page->ShowSettings();
        flag = true;
        RefreshControls();
    }

    bool flag = false;
    EditorPage* page = nullptr;
    int refreshes = 0;
    int16_t type = DEVICE_TYPE_A;   // of the next Open
    SettingsDocument document{DEVICE_TYPE_A, ProgramData()};
    // Refers into document and so must stay declared after it. Tests go on using it after
    // ReplaceFromRead, which requires the document to keep the same record object.
    SettingsRecord& record = document.Record();
    SettingsRecord saved = record;  // what Open showed
};

bool IsRed(const QWidget* w, QPalette::ColorRole role = QPalette::WindowText) {
    // The colour is read from the active group, so the result does not depend on whether the
    // window has the focus.
    return w->palette().color(QPalette::Active, role) == QColor(255, 0, 0);
}

// Every control a user operates has an accessible name; a tooltip is also its description.
void ExpectAccessible(const QWidget& page) {
    const QList<QWidget*> all = page.findChildren<QWidget*>();
    int checked = 0;
    for (QWidget* w : all) {
        const bool operated = qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                              qobject_cast<QAbstractButton*>(w) || qobject_cast<QListWidget*>(w) ||
                              qobject_cast<UpDownSpinner*>(w);
        if (!operated || qobject_cast<QAbstractSpinBox*>(w->parentWidget())) continue;
        if (qobject_cast<QComboBox*>(w->parentWidget())) continue;  // the list's own parts
        ++checked;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_TRUE(a);
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty())
            << w->metaObject()->className() << " " << w->toolTip().toStdString();
        if (!w->toolTip().isEmpty()) {
            EXPECT_EQ(w->accessibleDescription(), w->toolTip());
        }
    }
    // Fails a page where the search found next to nothing, which the loop alone would pass: it
    // takes at least 11 checked controls.
    EXPECT_GT(checked, 10);
}

class MessagesPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        host_.type = DEVICE_TYPE_A;
    }
    // The user picks entry n of the list.
    static void Choose(MessagesPage& page, int n) {
        // setCurrentIndex does not emit activated, which Qt keeps for a user's choice, so the
        // signal is sent by hand after the index is set.
        page.LimitList()->setCurrentIndex(n);
        Q_EMIT page.LimitList()->activated(n);
    }
    void Choose(int n) { Choose(page_, n); }
    void Type(int n, const QString& text) { page_.MessageEdit(n)->setText(text); }

    AppFirst app_;
    TempProgramFolder folder_;
    const ProgramData data_ = ReadProgramData(folder_.file(QStringLiteral("DEFAULT.CFG")));
    Host host_;
    // Built last because it takes host_, its document and data_; destruction runs backwards, so
    // the page goes before them.
    MessagesPage page_{host_, host_.document, data_, nullptr};
};

TEST_F(MessagesPageTest, OpensWithTheTableAndTheDefaults) {
    host_.Open(page_);
    EXPECT_EQ(page_.LimitList()->count(), int(ReadProgramData().MojiLimits().size()));
    EXPECT_EQ(page_.LimitList()->currentIndex(), 2);  // the default choice
    EXPECT_EQ(page_.IdCodeBox()->text(), QStringLiteral("テスト"));
    EXPECT_EQ(page_.MessageEdit(1)->text(), QStringLiteral("入力１　ＯＮ"));
    EXPECT_EQ(page_.MessageLabel(1)->text(), QStringLiteral("入力１ ON"));
    EXPECT_EQ(page_.MessageLabel(12)->text(), QStringLiteral("定期通報"));
    // Counted 3 + 1 + 6: a full-width character counts as one under the default choice.
    EXPECT_EQ(page_.Counter(1)->text(), QStringLiteral("10"));  // "テスト" "）" "入力１　ＯＮ"
    EXPECT_EQ(page_.LimitHelp()->text(), ReadProgramData().MojiLimits()[2].help);
    EXPECT_EQ(host_.record, host_.saved);  // showing changes nothing
    ExpectAccessible(page_);
    EXPECT_EQ(page_.IdCodeBox()->accessibleName(), QStringLiteral("識別ｺｰﾄﾞ"));
    for (int n = 1; n <= kMessages; ++n) EXPECT_EQ(page_.MessageEdit(n)->accessibleName(), MessageLabelCaption(n));
    EXPECT_EQ(page_.MessageEdit(10)->toolTip(), QStringLiteral("停電の時、送信するﾒｯｾｰｼﾞ"));
    EXPECT_EQ(page_.MessageEdit(4)->toolTip(), QStringLiteral("入力信号がOFFのときにﾒｰﾙに送るﾒｯｾｰｼﾞ"));
}

TEST_F(MessagesPageTest, TypingStoresAndMarksLive) {
    host_.Open(page_);
    Choose(0);  // free codes only, 32 characters
    page_.IdCodeBox()->setText(QStringLiteral("ABC"));
    Type(3, QStringLiteral("X"));
    EXPECT_EQ(host_.record.Message[3], QStringLiteral("X"));
    // 3 for ABC, 1 for the bracket that joins code and text, 1 for X.
    EXPECT_EQ(page_.Counter(3)->text(), QStringLiteral("5"));
    EXPECT_FALSE(IsRed(page_.MessageLabel(3)));
    Type(3, QString(28, u'X'));  // 3 + 1 + 28 = 32: at the limit
    EXPECT_FALSE(IsRed(page_.Counter(3)));
    Type(3, QString(29, u'X'));
    EXPECT_EQ(page_.Counter(3)->text(), QStringLiteral("33"));
    // Length turns the counter red; a character that the choice does not take turns the label red.
    // 3 + 1 + 29 = 33 is one over.
    EXPECT_TRUE(IsRed(page_.Counter(3)));
    Type(4, QStringLiteral("Y"));
    EXPECT_FALSE(IsRed(page_.MessageLabel(4)));
    EXPECT_TRUE(IsRed(page_.MessageLabel(5)));  // the full-width default text
    Type(3, QStringLiteral("漢字"));
    EXPECT_TRUE(IsRed(page_.MessageLabel(3)));
    EXPECT_FALSE(IsRed(page_.MessageLabel(4)));
    // The code counts as part of the messages, so one full-width character in it marks the code's
    // own label and those of all twelve messages, even of message 4, whose own text is a plain Y.
    page_.IdCodeBox()->setText(QStringLiteral("漢"));
    EXPECT_TRUE(IsRed(page_.MessageLabel(0)));
    for (int n = 1; n <= kMessages; ++n) EXPECT_TRUE(IsRed(page_.MessageLabel(n))) << n;
    page_.IdCodeBox()->clear();
    Type(3, QStringLiteral("X"));
    // Without a code the bracket is not counted either, so X gives 1 and not 2.
    EXPECT_EQ(page_.Counter(3)->text(), QStringLiteral("1"));
    EXPECT_FALSE(IsRed(page_.MessageLabel(0)));

    // Bad input is kept as typed.
    const QString huge = QString(40000, u'あ');
    Type(5, huge);
    EXPECT_EQ(host_.record.Message[5], huge);
    Type(6, QStringLiteral("a\nb"));
    EXPECT_TRUE(IsRed(page_.MessageLabel(6)));
    Choose(3);
    // No code, so no bracket; choice 3 counts a full-width character as two: 40000 * 2 = 80000.
    EXPECT_EQ(page_.Counter(5)->text(), QStringLiteral("80000"));
}

TEST_F(MessagesPageTest, ChoiceWithoutCodeEmptiesAndDisablesIt) {
    const QString cfg = folder_.file(QStringLiteral("DEFAULT.CFG"));
    QByteArray bytes = ReadBytes(cfg);
    // The file is CP932, so both the text sought and its replacement are encoded first; the same
    // text in UTF-8 would match nothing and leave entry 1 with its code.
    bytes.replace(cp932::Encode(QStringLiteral("識別1=True")), cp932::Encode(QStringLiteral("識別1=False")));
    WriteBytes(cfg, bytes);
    const ProgramData started = ReadProgramData(cfg);  // as a program started with this file
    MessagesPage page(host_, host_.document, started, nullptr);
    host_.Open(page);
    Choose(page, 1);
    EXPECT_TRUE(host_.record.IdCode.isEmpty());
    EXPECT_TRUE(page.IdCodeBox()->text().isEmpty());
    EXPECT_FALSE(page.IdCodeBox()->isEnabled());
    EXPECT_FALSE(page.MessageLabel(0)->isEnabled());
    // Going back to an entry with a code enables the box again but does not bring back the code
    // that entry 1 emptied.
    Choose(page, 0);
    EXPECT_TRUE(host_.record.IdCode.isEmpty());
    EXPECT_TRUE(page.IdCodeBox()->isEnabled());

    // The file is read once per run: a change made to it meanwhile is not seen.
    bytes.replace(cp932::Encode(QStringLiteral("半角0=32")), cp932::Encode(QStringLiteral("半角0=40")));
    WriteBytes(cfg, bytes);
    // Entry 0 is current, so the test goes by way of entry 2 to have entry 0 chosen anew; its row
    // still says 32, from the data read at the start, not the file's 40.
    Choose(page, 2);
    Choose(page, 0);
    EXPECT_EQ(host_.record.MaxHalfChars, 32);
}

// Showing only shows: the boxes get the texts in their shown form, the record keeps them.
TEST_F(MessagesPageTest, ShowCleansTextsAndKeepsAnUnknownChoice) {
    host_.Open(page_);
    host_.record.Message[2] = QStringLiteral("停電   ");
    host_.record.Message[3] = QStringLiteral("復電") + QChar(u'\0') + QChar(u'\0');
    host_.record.MojiLimit = 9;
    host_.record.MaxHalfChars = 77;
    // Copied after the direct edits and before Show, so the comparison would catch trimmed texts
    // written back into the record.
    const SettingsRecord before = host_.record;
    host_.Show();
    EXPECT_EQ(page_.MessageEdit(2)->text(), QStringLiteral("停電"));
    EXPECT_EQ(page_.MessageEdit(3)->text(), QStringLiteral("復電"));
    EXPECT_EQ(host_.record, before);
    // 9 matches no entry of the list: nothing is selected and the help is empty, but the number
    // and its limit of 77 stay in the record.
    EXPECT_EQ(page_.LimitList()->currentIndex(), -1);
    EXPECT_TRUE(page_.LimitHelp()->text().isEmpty());
    EXPECT_EQ(host_.record.MojiLimit, 9);
    EXPECT_EQ(host_.record.MaxHalfChars, 77);
}

TEST_F(MessagesPageTest, FocusedMessageIsBoldAndCountersFromTheCheck) {
    host_.Open(page_);
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(page_.MessageEdit(5), &in);
    EXPECT_EQ(page_.FocusedMessage(), 5);
    for (int n = 1; n <= kMessages; ++n) EXPECT_EQ(page_.MessageLabel(n)->font().bold(), n == 5) << n;
    EXPECT_EQ(page_.MessageLabel(5)->text(), QStringLiteral("入力３ ON"));
    EXPECT_TRUE(page_.FocusPlace(int(CheckPlace::Message), 7));
    // Messages run from 1 to 12, so 13 is the first number refused; a telephone number belongs to
    // another page.
    EXPECT_FALSE(page_.FocusPlace(int(CheckPlace::Message), 13));
    EXPECT_FALSE(page_.FocusPlace(int(CheckPlace::TelNum), 1));

    std::array<int, kMessages + 1> totals{};
    totals.fill(3);
    totals[4] = 51;
    // The totals are shown as given, whatever the texts hold: 51 is over the default choice's
    // limit, 3 is not.
    page_.ShowCounters(totals);
    EXPECT_EQ(page_.Counter(1)->text(), QStringLiteral("3"));
    EXPECT_TRUE(IsRed(page_.Counter(4)));
    EXPECT_FALSE(IsRed(page_.Counter(1)));
}

class OperationPageTest : public ::testing::Test {
protected:
    void SetUp() override { App(); }
    void Open(int16_t type) {
        host_.type = type;
        host_.Open(page_);
    }
    static void Click(QAbstractButton* b) { b->click(); }
    static void Pick(QComboBox* list, int position) {
        list->setCurrentIndex(position);
        Q_EMIT list->activated(position);
    }

    AppFirst app_;
    TempProgramFolder folder_;
    Host host_;
    OperationPage page_{host_, host_.document, nullptr};
};

TEST_F(OperationPageTest, ShowsTheDefaultsAndIsAccessible) {
    Open(DEVICE_TYPE_A);
    EXPECT_EQ(page_.RedialList()->count(), kRedialPositions);
    EXPECT_EQ(page_.RedialList()->currentText(), QStringLiteral("制限無し"));
    EXPECT_EQ(page_.RegularTimeBox()->text(), QStringLiteral("24"));
    EXPECT_EQ(page_.ChatterTimeBox(4)->text(), QStringLiteral("700"));
    EXPECT_TRUE(page_.CircuitOption(1)->isChecked());
    EXPECT_TRUE(page_.BlackOutOption(0)->isChecked());
    EXPECT_EQ(host_.record, host_.saved);
    ExpectAccessible(page_);
    EXPECT_EQ(page_.ChatterTimeBox(2)->accessibleName(), QStringLiteral("入力２"));
    EXPECT_EQ(page_.RedialList()->accessibleName(), QStringLiteral("リダイヤル回数："));
}

// The check's places on this page focus their controls; a disabled one is left alone.
TEST_F(OperationPageTest, FocusPlaceOfTheCheck) {
    Open(DEVICE_TYPE_A);
    EXPECT_TRUE(page_.FocusPlace(int(CheckPlace::ChatterTime), 3));
    // focusWidget() of the page names the control that holds the focus inside it, even when the
    // window is not active.
    EXPECT_EQ(page_.focusWidget(), static_cast<QWidget*>(page_.ChatterTimeBox(3)));
    EXPECT_FALSE(page_.FocusPlace(int(CheckPlace::ChatterTime), 5));
    EXPECT_TRUE(page_.FocusPlace(int(CheckPlace::RedialCount), 0));
    EXPECT_EQ(page_.focusWidget(), static_cast<QWidget*>(page_.RedialList()));
    EXPECT_FALSE(page_.FocusPlace(int(CheckPlace::RegularTime), 0));   // periodic report off
    EXPECT_FALSE(page_.FocusPlace(int(CheckPlace::BlackOutTime), 0));  // power-failure report off
    EXPECT_FALSE(page_.FocusPlace(int(CheckPlace::TelNum), 1));
    host_.record.RegularMail = true;
    // Writing the record does not touch the controls; this call enables the time box, which can
    // then take the focus.
    page_.RefreshControls();
    EXPECT_TRUE(page_.FocusPlace(int(CheckPlace::RegularTime), 0));
    EXPECT_EQ(page_.focusWidget(), static_cast<QWidget*>(page_.RegularTimeBox()));
}

TEST_F(OperationPageTest, OutOfRangeValuesShowAndStay) {
    Open(DEVICE_TYPE_A);
    host_.record.BlackOut = true;
    host_.record.RedialCount = 10;
    host_.record.BlackOutTime = 5000;
    host_.record.Circuit = 7;
    host_.record.RegularTime = 300;
    host_.record.InputType[2] = 5;
    host_.record.ChatterTime[1] = 2000000;
    const SettingsRecord shown = host_.record;
    host_.Show();
    EXPECT_EQ(host_.record, shown);
    // A value without a position or option of its own still needs something shown: a redial count
    // of 10 falls to the first position, a time of 5000 to option 3 and a line type of 7 to option
    // 2. The record keeps the odd values until the user chooses.
    EXPECT_EQ(page_.RedialList()->currentIndex(), 0);
    EXPECT_TRUE(page_.BlackOutOption(3)->isChecked());
    EXPECT_TRUE(page_.CircuitOption(2)->isChecked());
    EXPECT_EQ(page_.RegularTimeBox()->text(), QStringLiteral("300"));
    EXPECT_TRUE(page_.InputTypeBox(2)->isChecked());
    EXPECT_EQ(page_.ChatterTimeBox(1)->text(), QStringLiteral("2000000"));

    // The user's choices write the mapped values.
    Pick(page_.RedialList(), 0);
    EXPECT_EQ(host_.record.RedialCount, 255);
    // Position 0 writes 255 and a later position n writes n - 1: 1 gives 0, 10 gives 9.
    Pick(page_.RedialList(), 1);
    EXPECT_EQ(host_.record.RedialCount, 0);
    Pick(page_.RedialList(), 10);
    EXPECT_EQ(host_.record.RedialCount, 9);
    // The button is already checked, so clicking it changes no state and emits no toggled; the
    // page must answer the click itself to replace 5000 with 600000.
    Click(page_.BlackOutOption(3));  // already chosen
    EXPECT_EQ(host_.record.BlackOutTime, 600000);
    // Shown checked because 5 is not 0; the click unchecks it and writes 0.
    Click(page_.InputTypeBox(2));
    EXPECT_EQ(host_.record.InputType[2], 0);
    Click(page_.CircuitOption(0));
    EXPECT_EQ(host_.record.Circuit, 0);
}

TEST_F(OperationPageTest, NumberBoxesTakeTheNumericValue) {
    Open(DEVICE_TYPE_A);
    // The number at the start counts and the rest is ignored; text that starts with none counts as
    // 0.
    page_.ChatterTimeBox(1)->setText(QStringLiteral("1500ms"));
    EXPECT_EQ(host_.record.ChatterTime[1], 1500);
    page_.ChatterTimeBox(1)->setText(QStringLiteral("ms"));
    EXPECT_EQ(host_.record.ChatterTime[1], 0);
    page_.RegularTimeBox()->setText(QStringLiteral("12.5"));
    // A half goes up: rounding to even would give 12.
    EXPECT_EQ(host_.record.RegularTime, 13);
    // Beyond the field: kept as typed in the box, shown red, the field keeps its value.
    page_.RegularTimeBox()->setText(QStringLiteral("70000"));
    EXPECT_EQ(host_.record.RegularTime, 13);
    EXPECT_TRUE(page_.IsMarkedRed(page_.RegularTimeBox()));
    page_.RegularTimeBox()->setText(QStringLiteral("48"));
    EXPECT_EQ(host_.record.RegularTime, 48);
    EXPECT_FALSE(page_.IsMarkedRed(page_.RegularTimeBox()));
    page_.ChatterTimeBox(3)->setText(QStringLiteral("99999999999"));
    EXPECT_EQ(host_.record.ChatterTime[3], 700);
    EXPECT_TRUE(page_.IsMarkedRed(page_.ChatterTimeBox(3)));

    // The periodic spinner works within 1-255 from the box's value.
    page_.RegularTimeBox()->setText(QStringLiteral("255"));
    page_.RegularTimeSpinner()->StepBy(+1);
    EXPECT_EQ(host_.record.RegularTime, 255);
    page_.RegularTimeBox()->setText(QStringLiteral("abc"));
    page_.RegularTimeSpinner()->StepBy(-1);
    // The text abc counts as 0; one step down gives -1, which is raised to the lowest value, 1.
    EXPECT_EQ(page_.RegularTimeBox()->text(), QStringLiteral("1"));
    EXPECT_EQ(host_.record.RegularTime, 1);
}

TEST_F(OperationPageTest, SpinnerAcceleratesWhileHeldAndStartsAgainAtEachPress) {
    Open(DEVICE_TYPE_A);
    UpDownSpinner* spin = page_.ChatterTimeSpinner(2);
    // A real press makes the first change and starts the step count again; the release follows at
    // once, so the button's repeat has no time to add changes.
    auto press = [spin] {
        QToolButton* up = spin->upButton();
        const QPointF at(up->width() / 2.0, up->height() / 2.0);
        QMouseEvent down(QEvent::MouseButtonPress, at, up->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(up, &down);
        QMouseEvent release(QEvent::MouseButtonRelease, at, up->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(up, &release);
    };
    press();  // change 1
    EXPECT_EQ(host_.record.ChatterTime[2], 800);
    for (int k = 2; k <= 26; ++k) spin->StepBy(+1);  // the button repeating: 2-20 by 100, 21-26 by 500
    // 19 steps of 100 take 800 to 2700, which is 700 + 20 * 100, and 6 steps of 500 then give
    // 5700.
    EXPECT_EQ(host_.record.ChatterTime[2], 700 + 20 * 100 + 6 * 500);
    press();
    // The new press starts at the small step again: 5700 + 100, not + 500.
    EXPECT_EQ(host_.record.ChatterTime[2], 5800);
    // The counter is shared: the 20th change, made by another spinner, raises that one's step.
    for (int k = 2; k <= 19; ++k) spin->StepBy(+1);
    // The press above was change 1 and the loop made 2 to 19; this is the 20th, still by 100, and
    // the next is the 21st, by 500: 700 + 100 + 500 = 1300.
    page_.ChatterTimeSpinner(3)->StepBy(+1);
    page_.ChatterTimeSpinner(3)->StepBy(+1);
    EXPECT_EQ(host_.record.ChatterTime[3], 700 + 100 + 500);
    page_.ChatterTimeBox(1)->setText(QString::number(kChatterTimeMax - 50));
    page_.ChatterTimeSpinner(1)->StepBy(+1);
    EXPECT_EQ(host_.record.ChatterTime[1], kChatterTimeMax);
}

TEST_F(OperationPageTest, PermittedNumbersUpToSix) {
    ScriptedUi ui;
    ScopedUi scoped(ui);
    Open(DEVICE_TYPE_D);
    EXPECT_FALSE(page_.CircuitFrame()->isEnabled());
    EXPECT_TRUE(page_.ReceiveFrame()->isEnabled());
    EXPECT_FALSE(page_.AddButton()->isEnabled());
    Click(page_.ReceiveBox());
    EXPECT_TRUE(page_.ReceiveOption(1)->isEnabled());
    // Ticking the box enables the options; the list waits for option 1, which switches number
    // checking on.
    EXPECT_FALSE(page_.RecNumberList()->isEnabled());
    Click(page_.ReceiveOption(1));
    EXPECT_TRUE(host_.record.NumberAuth);
    ASSERT_TRUE(page_.AddButton()->isEnabled());

    ui.QueueInput(QStringLiteral("abc"));
    ui.QueueInput(std::nullopt);
    Click(page_.AddButton());
    Click(page_.AddButton());
    EXPECT_EQ(page_.RecNumberList()->count(), 0);
    ASSERT_EQ(ui.calls().size(), 2u);
    EXPECT_EQ(ui.calls()[0].title, QStringLiteral("非常通報装置 Kavrin 500Dの設定(携帯電話タイプ)"));
    EXPECT_EQ(ui.calls()[0].text, QStringLiteral("着信を許可する電話番号を入力してください"));
    EXPECT_TRUE(ui.calls()[0].extra.isEmpty());

    // Seven are queued but six fit; the sixth disables the button, so the seventh click asks
    // nothing: 2 + 6 = 8 calls. The hyphens are dropped on the way into the record.
    for (int i = 1; i <= 7; ++i) ui.QueueInput(QStringLiteral("090-0000-000") + QString::number(i));
    for (int i = 1; i <= 7; ++i) Click(page_.AddButton());
    EXPECT_EQ(page_.RecNumberList()->count(), kRecNumbers);
    EXPECT_FALSE(page_.AddButton()->isEnabled());
    EXPECT_EQ(host_.record.RecNumber[1], QStringLiteral("09000000001"));
    EXPECT_EQ(host_.record.RecNumber[6], QStringLiteral("09000000006"));
    EXPECT_EQ(ui.calls().size(), 8u);  // no prompt for the seventh

    EXPECT_FALSE(page_.DeleteButton()->isEnabled());
    page_.RecNumberList()->setCurrentRow(0);
    EXPECT_TRUE(page_.DeleteButton()->isEnabled());
    Click(page_.DeleteButton());
    // The numbers after the deleted one move up, so the free place is at the end, and the button
    // for adding comes back.
    EXPECT_EQ(host_.record.RecNumber[1], QStringLiteral("09000000002"));
    EXPECT_TRUE(host_.record.RecNumber[6].isEmpty());
    EXPECT_TRUE(page_.AddButton()->isEnabled());

    Click(page_.ReceiveOption(2));
    EXPECT_TRUE(host_.record.ReceiveAfter1Min);
    EXPECT_FALSE(host_.record.NumberAuth);
    EXPECT_FALSE(page_.RecNumberList()->isEnabled());

    // Back to the A type: line type on, incoming calls off; the record keeps them.
    host_.document.ReplaceFromRead(DEVICE_TYPE_A, host_.record);
    page_.TypeChanged();
    EXPECT_TRUE(page_.CircuitFrame()->isEnabled());
    EXPECT_FALSE(page_.ReceiveFrame()->isEnabled());
    EXPECT_FALSE(page_.ReceiveBox()->isEnabled());
    EXPECT_TRUE(host_.record.Receive);
}

TEST_F(OperationPageTest, DependentControlsFollowTheirCheckBoxes) {
    Open(DEVICE_TYPE_A);
    EXPECT_FALSE(page_.RegularTimeBox()->isEnabled());
    EXPECT_FALSE(page_.BlackOutOption(0)->isEnabled());
    Click(page_.RegularMailBox());
    Click(page_.BlackOutBox());
    EXPECT_TRUE(host_.record.RegularMail && host_.record.BlackOut);
    EXPECT_TRUE(page_.RegularTimeBox()->isEnabled());
    EXPECT_TRUE(page_.RegularTimeSpinner()->isEnabled());
    EXPECT_TRUE(page_.BlackOutOption(3)->isEnabled());
    Click(page_.WakeUpIgnoreBox());
    Click(page_.EachOffCallBox());
    Click(page_.AllOffCallBox());
    EXPECT_TRUE(host_.record.WakeUpIgnore && host_.record.EachOffCall && host_.record.AllOffCall);
}

}  // namespace
