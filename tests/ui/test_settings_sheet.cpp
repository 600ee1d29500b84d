// The settings sheet: its content, the PDF it is drawn as (read back with pdftotext) and
// kv500cli sheet.
#include "app/Cli.h"
#include "app/ProgramDataOfRun.h"
#include "editor/DestinationLists.h"
#include "editor/SettingsSheet.h"
#include "editor/ui/SheetDocument.h"
#include "editor/ui/SheetPreview.h"
#include "editor/ui/frmKV500.h"
#include "encoding/CodeTables.h"
#include "settings/SettingsRecord.h"
#include "editor/SettingsDocument.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ui/TestApp.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Text of a PDF as pdftotext reads it, blanks and line ends removed (a cell may wrap anywhere).
QString PdfText(const QString& pdfPath) {
    // The final "-" sends the text to standard output. If the tool cannot start or prints nothing,
    // the result is an empty string. U+3000, the ideographic space, is listed separately because
    // \s does not match it without the Unicode properties option.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdfPath, QStringLiteral("-")});
    p.waitForFinished(20000);
    QString text = QString::fromUtf8(p.readAllStandardOutput());
    text.remove(QRegularExpression(QStringLiteral("[\\s\\x{3000}]")));
    return text;
}

// Takes the number from the "Pages:" line, so "Pages:   2" gives 2; without such a line the result
// is -1.
int PdfPages(const QString& pdfPath) {
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {pdfPath});
    p.waitForFinished(20000);
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(p.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Removes the same characters as PdfText, so an expected text with blanks in it can be found in
// the extracted text. The two patterns must change together.
QString Squeezed(QString text) {
    text.remove(QRegularExpression(QStringLiteral("[\\s\\x{3000}]")));
    return text;
}

struct CliRun {
    int rc;
    QString out;
    QString err;
};

class SettingsSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        LoadProgramData();
        // Registers the same function the PDF tests call directly, ahead of any Cli() run.
        SetSheetPdfMaker(&SettingsSheetPdf);
    }
    // findExecutable returns an empty string for a program that is not on the PATH. Tests that
    // read a PDF back need both tools.
    bool HavePdfTools() const {
        return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty() &&
               !QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty();
    }
    // Runs the command inside the test process instead of starting a program, so rc is the return
    // value of RunCli and both output streams end up in strings.
    static CliRun Cli(const QStringList& args) {
        CliRun r;
        QTextStream out(&r.out);
        QTextStream err(&r.err);
        r.rc = RunCli(args, out, err);
        return r;
    }

    // Every destination, permitted number and message used, the messages near their limit, two
    // check errors.
    static SettingsRecord FullRecord() {
        SettingsRecord r = DefaultSetting(DEVICE_TYPE_D);
        // Indexed by n - 1 because destinations count from 1. It has six entries, so a larger
        // kDestinations needs more of them here.
        const int16_t kinds[] = {1, 2, 3, 4, 2, 1};
        for (int n = 1; n <= kDestinations; ++n) {
            r.TelType[n] = kinds[n - 1];
            // arg() replaces every %1 at once: n = 2 gives "2,,09012342222", and the permitted
            // number below becomes "0311222222". The numbers differ by destination, so finding one
            // in the PDF cannot stand in for another.
            r.TelNum[n] = QStringLiteral("%1,,0901234%1%1%1%1").arg(n);
            r.CenterCmd[n] = QStringLiteral("D9");
            r.MustCall[n] = n % 2 == 1;
            r.RecNumber[n] = QStringLiteral("0311%1%1%1%1%1%1").arg(n);
        }
        // The special cases from here on overwrite what the loop set, so they have to stay after
        // it.
        r.CenterCmd[2] = QStringLiteral("0990512001D5D1D9#D1D8#D1D7");
        r.CenterCmd[5].clear();  // check: no mail centre
        r.TelNum[3] = QStringLiteral("012345678901234567890123");  // the longest a device takes
        r.TelNum[6] = QStringLiteral("03-1234-5678");  // check: a character a number cannot have
        r.Receive = true;
        r.NumberAuth = true;
        r.IdCode = QStringLiteral("第一工場");
        for (int n = 1; n <= kMessages; ++n)
            r.Message[n] = QStringLiteral("第%1系統の非常警報装置が作動しました現場を至急確認してください以上").arg(n);
        return r;
    }

    TempProgramFolder folder_;
};

TEST_F(SettingsSheetTest, PdfShowsNumbersMessagesAndTheCheckOnTwoPagesAtMost) {
    if (!HavePdfTools()) GTEST_SKIP() << "pdftotext / pdfinfo (poppler-utils) missing";
    const SettingsRecord record = FullRecord();
    // The path is given with its folder, but the test looks for the file name alone.
    const SettingsSheet sheet = MakeSettingsSheet(record, {QStringLiteral("/site/工場.INI"), QDate(2026, 4, 1), QStringLiteral("1.23")},
                                                  TheProgramData());
    const QString pdf = folder_.file(QStringLiteral("sheet.pdf"));
    const QByteArray bytes = SettingsSheetPdf(sheet);
    // Checked before the file is written, so a failed drawing stops here and not as missing text
    // later.
    ASSERT_TRUE(bytes.startsWith("%PDF"));
    WriteBytes(pdf, bytes);

    const QString text = PdfText(pdf);
    // The date is the QDate above as the sheet writes it. The two check messages come from
    // FullRecord(): destination 5 has its centre cleared, and destination 6 has hyphens in its
    // number.
    QStringList expected{QStringLiteral("Kavrin500D"), QStringLiteral("工場.INI"), QStringLiteral("2026年4月1日"),
                         QStringLiteral("1.23"), QStringLiteral("そらいろメールセンター"), QStringLiteral("第一工場"),
                         QStringLiteral("通報先5：携帯メールセンターを設定してください。"),
                         QStringLiteral("通報先6：電話番号に使用できない文字があります。"), QStringLiteral("設置者名"),
                         QStringLiteral("署名")};
    for (int n = 1; n <= kDestinations; ++n) expected << record.TelNum[n] << record.RecNumber[n];
    for (int n = 1; n <= kMessages; ++n) expected << record.Message[n];
    // Both sides are free of blanks, so a text still matches when its table cell wraps it over
    // several lines.
    for (const QString& e : expected) EXPECT_TRUE(text.contains(Squeezed(e))) << e.toStdString();
    // Nothing drawn twice where a page ends.
    for (int n = 1; n <= kMessages; ++n) EXPECT_EQ(text.count(Squeezed(record.Message[n])), 1) << n;
    EXPECT_LE(PdfPages(pdf), 2);
}

// Lines that start where a page ends are drawn on the next page only: with the page end moved
// through the document, every heading is in the text once.
TEST_F(SettingsSheetTest, PageEndsDrawNothingTwice) {
    if (!HavePdfTools()) GTEST_SKIP() << "pdftotext / pdfinfo (poppler-utils) missing";
    const QString pdf = folder_.file(QStringLiteral("sheet.pdf"));
    SettingsRecord record = DefaultSetting(DEVICE_TYPE_A);
    // Pass 0 has no long message. Each later pass adds one of 60 characters and keeps those before
    // it, so the content grows step by step and the following sections move down the page.
    for (int wrapped = 0; wrapped <= kMessages; ++wrapped) {
        if (wrapped > 0) record.Message[wrapped] = QString(60, QChar(u'警'));
        WriteBytes(pdf, SettingsSheetPdf(MakeSettingsSheet(record, {}, TheProgramData())));
        const QString text = PdfText(pdf);
        // Exactly 1 also catches a heading that was lost at the page end, not just one drawn
        // twice.
        EXPECT_EQ(text.count(QStringLiteral("設定内容の検査")), 1) << wrapped;
        EXPECT_EQ(text.count(QStringLiteral("設置・確認")), 1) << wrapped;
        EXPECT_EQ(text.count(QStringLiteral("記入欄")), 1) << wrapped;
    }
}

TEST_F(SettingsSheetTest, SheetOfSoundSettingsSaysTheCheckFoundNothing) {
    SettingsRecord record = DefaultSetting(DEVICE_TYPE_A);
    // Kind, number and centre for one destination are enough to pass the check; the other
    // destinations keep their defaults.
    record.TelType[1] = 1;
    record.TelNum[1] = QStringLiteral("0312345678");
    record.CenterCmd[1] = QStringLiteral("D9");
    // Looks at the sheet's texts before they are drawn, so this test runs without the PDF tools.
    // The empty second argument carries no file name and no version, which gives the untitled text
    // and leaves the version line out.
    const QStringList texts = MakeSettingsSheet(record, {}, TheProgramData()).Texts();
    EXPECT_TRUE(texts.contains(QStringLiteral("誤りは見つかりませんでした。")));
    EXPECT_TRUE(texts.contains(QStringLiteral("(無題)")));
    EXPECT_FALSE(texts.contains(QStringLiteral("本体バージョン")));  // not known
    EXPECT_TRUE(texts.contains(QStringLiteral("留守番電話に対応しない")));
}

TEST_F(SettingsSheetTest, CliWritesTheSheetAndNamesWhatFails) {
    const QString ini = folder_.file(QStringLiteral("site.INI"));
    // Written as CP932 bytes with just the keys for one destination, the same values as in the
    // test above.
    WriteBytes(ini, Cp932Lines({QStringLiteral("[設定]"), QStringLiteral("通報種別1=1"), QStringLiteral("電話番号1=0312345678"),
                                QStringLiteral("センター番号1=D9")}));
    const QString pdf = folder_.file(QStringLiteral("site.pdf"));
    CliRun r = Cli({QStringLiteral("sheet"), ini, QStringLiteral("-o"), pdf});
    ASSERT_EQ(r.rc, kCliOk) << r.err.toStdString();
    EXPECT_TRUE(ReadBytes(pdf).startsWith("%PDF"));
    // The rest of this test does not need the tools, so just this check is left out when they are
    // missing, instead of skipping the whole test.
    if (HavePdfTools()) {
        EXPECT_TRUE(PdfText(pdf).contains(QStringLiteral("0312345678")));
    }

    // An existing file only with --force.
    r = Cli({QStringLiteral("sheet"), ini, QStringLiteral("-o"), pdf});
    // site.pdf exists from the first run, so the same command must now fail and name the file; the
    // run below repeats it with --force and succeeds.
    EXPECT_EQ(r.rc, kCliError);
    EXPECT_TRUE(r.err.contains(pdf + QStringLiteral(" は既に存在します"))) << r.err.toStdString();
    EXPECT_EQ(Cli({QStringLiteral("sheet"), ini, QStringLiteral("-o"), pdf, QStringLiteral("--force")}).rc, kCliOk);

    // A folder that is not there: named, and nothing left behind.
    const QString nowhere = folder_.file(QStringLiteral("ない/site.pdf"));
    r = Cli({QStringLiteral("sheet"), ini, QStringLiteral("-o"), nowhere});
    EXPECT_EQ(r.rc, kCliError);
    EXPECT_TRUE(r.err.contains(nowhere)) << r.err.toStdString();
    const QStringList left = QDir(folder_.path()).entryList(QDir::Files);
    // filter() matches ".pdf" anywhere in a name, so a leftover such as "site.pdf.tmp" would show
    // up here too.
    EXPECT_EQ(left.filter(QStringLiteral(".pdf")), QStringList{QStringLiteral("site.pdf")});

    // The output file exists as well and --force is not given, yet the message must name the
    // missing input.
    r = Cli({QStringLiteral("sheet"), folder_.file(QStringLiteral("missing.INI")), QStringLiteral("-o"), pdf});
    EXPECT_EQ(r.rc, kCliError);
    EXPECT_TRUE(r.err.contains(QStringLiteral("missing.INIは開けませんでした"))) << r.err.toStdString();
    // Without -o the command line itself is incomplete, which has its own return code, distinct
    // from a run that failed.
    EXPECT_EQ(Cli({QStringLiteral("sheet"), ini}).rc, kCliUsage);
}

TEST_F(SettingsSheetTest, FileMenuOffersPrinting) {
    // The window is not shown; the menu and its action are looked up by object name, so renaming
    // either one breaks this test.
    frmKV500 window(SettingsDocument(DEVICE_TYPE_A, TheProgramData()), TheProgramData());
    const QAction* print = window.findChild<QAction*>(QStringLiteral("mnuPrint"));
    ASSERT_NE(print, nullptr);
    EXPECT_EQ(print->text(), QStringLiteral("印刷..."));
    const QMenu* file = window.findChild<QMenu*>(QStringLiteral("mnuFile"));
    ASSERT_NE(file, nullptr);
    // contains() takes a pointer to a non-const QAction; the cast is there for the lookup and
    // nothing is changed through it.
    EXPECT_TRUE(file->actions().contains(const_cast<QAction*>(print)));
}

}  // namespace

namespace {

// The preview draws the sheet's pages; closed as soon as it shows them.
TEST_F(SettingsSheetTest, PreviewShowsTheSheetsPages) {
    // Stays -1 if the timer finds no preview, which makes the lower bound below fail.
    int pages = -1;
    // Armed before ShowSheetPreview(), which holds the test until the dialog closes; the callback
    // runs in the dialog's event loop.
    QTimer::singleShot(0, [&pages] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* preview = qobject_cast<QPrintPreviewDialog*>(w);
            if (!preview) continue;
            // The page count has to be read before reject() ends the preview.
            if (auto* view = preview->findChild<QPrintPreviewWidget*>()) pages = view->pageCount();
            preview->reject();
        }
    });
    SettingsRecord record = DefaultSetting(DEVICE_TYPE_A);
    ShowSheetPreview(MakeSettingsSheet(record, {}, TheProgramData()), nullptr);
    EXPECT_GE(pages, 1);
    EXPECT_LE(pages, 2);
}

}  // namespace
