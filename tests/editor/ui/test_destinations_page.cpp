#include "editor/CheckSettings.h"
#include "editor/DestinationLists.h"
#include "editor/ui/DestinationsPage.h"
#include "editor/ui/AnswerEditor.h"
#include "editor/ui/MailCenterEditor.h"
#include "editor/ui/OutsideLineDialog.h"
#include "platform/ui/Fonts.h"
#include "settings/SettingsRecord.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ui/TestApp.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Acts on the next modal dialog of type D once it is open.
template <class D>
void WhenModal(std::function<void(D*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(d);
        }
    });
    timer->start();
}

// The main window as far as the page needs it.
class TestHost : public EditorHost {
public:
    bool UpdateFlag() const override { return update; }
    void RefreshControls() override {
        if (!update) return;
        update = false;
        page->RefreshControls();
        update = true;
    }
    bool update = true;
    DestinationsPage* page = nullptr;
    SettingsDocument document{DEVICE_TYPE_A, ProgramData()};
    SettingsRecord& record = document.Record();
    void SetType(int16_t type) { document.ReplaceFromRead(type, record); }
};

class DestinationsPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        page_ = std::make_unique<DestinationsPage>(host_, host_.document, data_, nullptr);
        host_.page = page_.get();
        page_->InitControls();
        Show();
        page_->show();
    }
    // As the main window does after new, open or a read.
    void Show() {
        host_.update = false;
        page_->ShowSettings();
        host_.update = true;
        host_.RefreshControls();
    }
    DestinationsPage& page() { return *page_; }
    QColor Foreground(QWidget* w) const { return w->palette().color(QPalette::WindowText); }

    TempProgramFolder folder_;
    const ProgramData data_ = ReadProgramData();
    TestHost host_;
    std::unique_ptr<DestinationsPage> page_;
};

const QColor kRed(255, 0, 0);

TEST_F(DestinationsPageTest, KindChoiceSetsProcedureAndLabel) {
    EXPECT_TRUE(page().txtTelNum(1)->isHidden());
    EXPECT_FALSE(page().lblInfo(1)->isHidden());

    page().cmbTelType(1)->setCurrentIndex(1);
    EXPECT_EQ(host_.record.TelType[1], 1);
    EXPECT_EQ(host_.record.CenterCmd[1], QStringLiteral("D9"));
    EXPECT_EQ(page().lblMailCenter(1)->text(), QStringLiteral("留守番電話に対応しない"));
    EXPECT_FALSE(page().txtTelNum(1)->isHidden());
    EXPECT_TRUE(page().lblInfo(1)->isHidden());
    EXPECT_FALSE(page().lblInfo(2)->isHidden());  // help moves to the lowest unused one
    EXPECT_EQ(page().cmdCenter(1)->text(), QStringLiteral("留守電対応..."));
    EXPECT_EQ(Foreground(page().lblTelNum(1)), kRed);  // no number yet
    // Numbers in the fixed-pitch font, as soon as their box is shown.
    EXPECT_EQ(page().txtTelNum(1)->font(), WinFont(QStringLiteral("ＭＳ ゴシック"), 9));

    page().txtTelNum(1)->setText(QStringLiteral("0312345678"));
    page().cmbTelType(1)->setCurrentIndex(2);
    EXPECT_EQ(host_.record.CenterCmd[1], QString());
    EXPECT_EQ(page().lblMailCenter(1)->text(), QStringLiteral("(ユーザー設定)"));
    EXPECT_EQ(Foreground(page().lblMailCenter(1)), kRed);
    EXPECT_EQ(page().cmdCenter(1)->text(), QStringLiteral("携帯ﾒｰﾙｾﾝﾀｰ..."));
    EXPECT_FALSE(page().cmdOuter(1)->isEnabled());

    page().cmbTelType(1)->setCurrentIndex(0);
    EXPECT_EQ(host_.record.TelNum[1], QStringLiteral("0312345678"));
    EXPECT_TRUE(page().txtTelNum(1)->isHidden());
    EXPECT_TRUE(page().optMustCall(1)->isHidden());
    EXPECT_FALSE(page().destinationFrame(1)->captionBold());
}

TEST_F(DestinationsPageTest, HelpOnlyOnTheLowestUnusedDestination) {
    for (int n : {1, 3, 4, 6}) page().cmbTelType(n)->setCurrentIndex(3);
    for (int n = 1; n <= kDestinations; ++n) EXPECT_EQ(page().lblInfo(n)->isHidden(), n != 2) << n;
    EXPECT_EQ(host_.record.CenterCmd[3], page().Lists().Type().fixed.freeRing);
}

TEST_F(DestinationsPageTest, NumbersAreStoredAsTypedAndMarked) {
    page().cmbTelType(2)->setCurrentIndex(4);
    const struct {
        QString text;
        bool red;
    } cases[] = {
        {QString(24, QLatin1Char('3')), false},
        {QString(25, QLatin1Char('3')), true},
        {QStringLiteral("03-1234-5678"), true},
        {QStringLiteral("ｱｲｳ漢字☃"), true},
        {QString(40000, QLatin1Char('1')), true},
        {QStringLiteral("0,,#*123"), false},
    };
    for (const auto& c : cases) {
        page().txtTelNum(2)->setText(c.text);
        EXPECT_EQ(host_.record.TelNum[2], c.text);
        EXPECT_EQ(Foreground(page().lblTelNum(2)) == kRed, c.red) << c.text.left(30).toStdString();
    }
    // While the window fills its controls nothing is written back.
    host_.update = false;
    page().txtTelNum(2)->setText(QStringLiteral("999"));
    host_.update = true;
    EXPECT_EQ(host_.record.TelNum[2], QStringLiteral("0,,#*123"));
}

TEST_F(DestinationsPageTest, OutsideLineDigit) {
    page().cmbTelType(1)->setCurrentIndex(1);
    page().txtTelNum(1)->setText(QStringLiteral("0312345678"));
    ASSERT_TRUE(page().cmdOuter(1)->isEnabled());
    const struct {
        int button;  // 0-9 digits, 10 "なし", -1 cancel
        QString number;
    } steps[] = {
        {0, QStringLiteral("0,,0312345678")},
        {9, QStringLiteral("9,,0312345678")},
        {-1, QStringLiteral("9,,0312345678")},
        {10, QStringLiteral("0312345678")},
    };
    for (const auto& s : steps) {
        WhenModal<OutsideLineDialog>([&s](OutsideLineDialog* d) { (s.button < 0 ? d->cmdCancel() : d->cmdNum(s.button))->click(); });
        page().cmdOuter(1)->click();
        EXPECT_EQ(host_.record.TelNum[1], s.number);
        EXPECT_EQ(page().txtTelNum(1)->text(), s.number);
    }

    host_.SetType(DEVICE_TYPE_D);
    host_.RefreshControls();
    EXPECT_FALSE(page().cmdOuter(1)->isEnabled());
}

TEST_F(DestinationsPageTest, MailCentreEditorStartsAtTheGuessedCentre) {
    page().cmbTelType(3)->setCurrentIndex(2);
    page().txtTelNum(3)->setText(QStringLiteral("09080123456"));
    QString opened;
    bool textEnabled = true;
    WhenModal<MailCenterEditor>([&](MailCenterEditor* d) {
        opened = d->cmbCenter()->currentText();
        textEnabled = d->txtCmd()->isEnabled();
        d->cmdOK()->click();
    });
    page().cmdCenter(3)->click();
    EXPECT_EQ(opened, QStringLiteral("あおばメッセージセンター"));
    EXPECT_FALSE(textEnabled);
    const int32_t at = page().Lists().Type().centers.IndexOf(opened);
    EXPECT_EQ(host_.record.CenterCmd[3], page().Lists().Type().centers.GetObject(at)->toText());
    EXPECT_EQ(page().lblMailCenter(3)->text(), opened);
    EXPECT_NE(Foreground(page().lblMailCenter(3)), kRed);

    // A number without a known prefix opens at the user entry.
    page().cmbTelType(4)->setCurrentIndex(2);
    page().txtTelNum(4)->setText(QStringLiteral("0312345678"));
    WhenModal<MailCenterEditor>([&](MailCenterEditor* d) {
        opened = d->cmbCenter()->currentText();
        d->cmdCancel()->click();
    });
    page().cmdCenter(4)->click();
    EXPECT_EQ(opened, QStringLiteral("(ユーザー設定)"));
    EXPECT_EQ(host_.record.CenterCmd[4], QString());
}

TEST_F(DestinationsPageTest, AnsweringEditorKeepsTheProcedureOnCancel) {
    page().cmbTelType(5)->setCurrentIndex(1);
    auto typeOwn = [](AnswerEditor* d, const QString& text) {
        d->cmbCenter()->setCurrentIndex(0);
        d->txtCmd()->setPlainText(text);
    };
    WhenModal<AnswerEditor>([&](AnswerEditor* d) {
        typeOwn(d, QStringLiteral("D9D5D8"));
        d->cmdOK()->click();
    });
    page().cmdCenter(5)->click();
    EXPECT_EQ(host_.record.CenterCmd[5], QStringLiteral("D9D5D8"));
    EXPECT_EQ(page().lblMailCenter(5)->text(), QStringLiteral("(ユーザー設定)"));

    WhenModal<AnswerEditor>([&](AnswerEditor* d) {
        typeOwn(d, QStringLiteral("D9D0"));
        d->cmdCancel()->click();
    });
    page().cmdCenter(5)->click();
    EXPECT_EQ(host_.record.CenterCmd[5], QStringLiteral("D9D5D8"));

    QString shown;
    WhenModal<AnswerEditor>([&](AnswerEditor* d) {
        shown = d->txtCmd()->toPlainText();
        d->cmdCancel()->click();
    });
    page().cmdCenter(5)->click();
    EXPECT_EQ(shown, QStringLiteral("D9D5D8"));
}

TEST_F(DestinationsPageTest, MustCallMakesTheCaptionBold) {
    page().cmbTelType(6)->setCurrentIndex(1);
    EXPECT_FALSE(page().destinationFrame(6)->captionBold());
    EXPECT_EQ(page().destinationFrame(6)->captionColour(), QColor(64, 64, 128));
    page().optMustCall(6)->click();
    EXPECT_TRUE(host_.record.MustCall[6]);
    EXPECT_TRUE(page().destinationFrame(6)->captionBold());
    page().optAnyOne(6)->click();
    EXPECT_FALSE(host_.record.MustCall[6]);
    EXPECT_FALSE(page().destinationFrame(6)->captionBold());
}

TEST_F(DestinationsPageTest, ValuesOutOfRangeAreShownAndKept) {
    host_.record.TelType[2] = 7;
    host_.record.TelNum[2] = QString(40000, QLatin1Char('9'));
    host_.record.CenterCmd[2] = QStringLiteral("xyz");
    const SettingsRecord before = host_.record;
    Show();
    EXPECT_EQ(page().cmbTelType(2)->currentIndex(), -1);
    EXPECT_EQ(page().txtTelNum(2)->text(), before.TelNum[2]);
    EXPECT_FALSE(page().txtTelNum(2)->isHidden());
    EXPECT_TRUE(host_.record == before);
}

TEST_F(DestinationsPageTest, FocusPlaceSkipsHiddenControls) {
    page().cmbTelType(1)->setCurrentIndex(4);  // tone modem: no centre button
    EXPECT_FALSE(page().FocusPlace(static_cast<int>(CheckPlace::CenterCmd), 1));
    EXPECT_TRUE(page().FocusPlace(static_cast<int>(CheckPlace::TelNum), 1));
    EXPECT_FALSE(page().FocusPlace(static_cast<int>(CheckPlace::IdCode), 0));
    EXPECT_FALSE(page().FocusPlace(static_cast<int>(CheckPlace::TelNum), 9));
}

TEST_F(DestinationsPageTest, ControlsHaveAccessibleNamesAndDescriptions) {
    QSet<QString> names;
    for (int n = 1; n <= kDestinations; ++n) {
        const QList<QWidget*> controls{page().cmbTelType(n), page().txtTelNum(n), page().optMustCall(n),
                                       page().optAnyOne(n), page().cmdOuter(n), page().cmdCenter(n)};
        for (QWidget* w : controls) {
            EXPECT_FALSE(w->accessibleName().isEmpty());
            EXPECT_FALSE(names.contains(w->accessibleName())) << w->accessibleName().toStdString();
            names.insert(w->accessibleName());
            EXPECT_EQ(w->accessibleDescription(), w->toolTip());
        }
        EXPECT_TRUE(page().txtTelNum(n)->accessibleName().startsWith(page().destinationFrame(n)->caption()));
    }
    EXPECT_EQ(page().txtTelNum(1)->accessibleName(), QStringLiteral("通報先１ 通報先の電話番号"));
    EXPECT_EQ(page().cmbTelType(1)->toolTip(), QStringLiteral("通報先の種類を選択します"));
    EXPECT_EQ(page().cmbTelType(1)->count(), 5);
}

}  // namespace
