// The settings sheet: its content, the PDF it is drawn as (read back with pdftotext) and
// kv500cli sheet.
#include "app/Cli.h"
#include "app/ProgramDataOfRun.h"
#include "editor/CheckSettings.h"
#include "editor/DestinationLists.h"
#include "editor/SettingsSheet.h"
#include "editor/SettingsTerms.h"
#include "editor/ui/SheetDocument.h"
#include "editor/ui/SheetPreview.h"
#include "editor/ui/MainWindow.h"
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
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrintPreviewWidget>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace {

// Text of a PDF as pdftotext reads it; with layout, the pages' lines as they stand (pages
// end in a form feed).
QString PdfToText(const QString& pdfPath, bool layout) {
    QProcess p;
    QStringList args{QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    if (layout) args << QStringLiteral("-layout");
    p.start(QStringLiteral("pdftotext"), args << pdfPath << QStringLiteral("-"));
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString Squeezed(QString text) {
    text.remove(QRegularExpression(QStringLiteral("[\\s\\x{3000}]")));
    return text;
}

// Blanks and line ends removed (a cell may wrap).
QString PdfText(const QString& pdfPath) { return Squeezed(PdfToText(pdfPath, false)); }

// The pages of the layout text, each as its lines.
std::vector<QStringList> PdfPagesLines(const QString& pdfPath) {
    QStringList pages = PdfToText(pdfPath, true).split(QLatin1Char('\f'));
    if (!pages.isEmpty() && Squeezed(pages.last()).isEmpty()) pages.removeLast();
    std::vector<QStringList> result;
    for (const QString& page : pages) result.push_back(page.split(QLatin1Char('\n')));
    return result;
}

int PdfPages(const QString& pdfPath) {
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {pdfPath});
    p.waitForFinished(20000);
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(p.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

bool AnyLineHas(const QStringList& lines, const QString& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(text); });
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
        SetSheetPdfMaker(&SettingsSheetPdf);
    }
    bool HavePdfTools() const {
        return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty() &&
               !QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty();
    }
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
        const int16_t kinds[] = {1, 2, 3, 4, 2, 1};
        for (int n = 1; n <= kDestinations; ++n) {
            r.TelType[n] = kinds[n - 1];
            r.TelNum[n] = QStringLiteral("%1,,0901234%1%1%1%1").arg(n);
            r.CenterCmd[n] = QStringLiteral("D9");
            r.MustCall[n] = n % 2 == 1;
            r.RecNumber[n] = QStringLiteral("0311%1%1%1%1%1%1").arg(n);
        }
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
    const SettingsSheet sheet = MakeSettingsSheet(record, {QStringLiteral("/site/工場.INI"), QDate(2026, 4, 1), QStringLiteral("1.23")},
                                                  TheProgramData());
    const QString pdf = folder_.file(QStringLiteral("sheet.pdf"));
    const QByteArray bytes = SettingsSheetPdf(sheet);
    ASSERT_TRUE(bytes.startsWith("%PDF"));
    WriteBytes(pdf, bytes);

    const QString text = PdfText(pdf);
    QStringList expected{QStringLiteral("Kavrin500D"), QStringLiteral("工場.INI"), QStringLiteral("2026年4月1日"),
                         QStringLiteral("1.23"), QStringLiteral("そらいろメールセンター"), QStringLiteral("第一工場"),
                         QStringLiteral("通報先5：携帯メールセンターを設定してください。"),
                         QStringLiteral("通報先6：電話番号に使用できない文字「-」(3文字目) があります。"), QStringLiteral("設置者名"),
                         QStringLiteral("署名")};
    for (int n = 1; n <= kDestinations; ++n) expected << record.TelNum[n] << record.RecNumber[n] << KindName(record.TelType[n]);
    for (int n = 1; n <= kMessages; ++n) expected << record.Message[n];
    for (const QString& e : expected) EXPECT_TRUE(text.contains(Squeezed(e))) << e.toStdString();
    // Nothing drawn twice where a page ends.
    for (int n = 1; n <= kMessages; ++n) EXPECT_EQ(text.count(Squeezed(record.Message[n])), 1) << n;
    EXPECT_LE(PdfPages(pdf), 2);
}

// Sheets of a short, a full and an overfull file, read back as their pages' lines: every page
// headed with the identification code, the file name and n / m; every column head whole on a
// line (the full or the window's short name); at most two pages, and a second page that holds
// more than the signature box.
TEST_F(SettingsSheetTest, EveryPageIsHeadedAndTablesKeepTheirWordsWhole) {
    if (!HavePdfTools()) GTEST_SKIP() << "pdftotext / pdfinfo (poppler-utils) missing";
    struct Case {
        const char* name;
        SettingsRecord record;
    };
    std::vector<Case> cases;
    cases.push_back({"defaults", DefaultSetting(DEVICE_TYPE_A)});
    cases.push_back({"full", FullRecord()});
    SettingsRecord overfull = FullRecord();
    for (int n = 1; n <= kMessages; ++n) overfull.Message[n] = QString(70, QChar(u'警'));
    cases.push_back({"messages over the limit", overfull});
    SettingsRecord errors = FullRecord();
    for (int n = 1; n <= kDestinations; ++n) errors.TelNum[n].clear();
    cases.push_back({"many check lines", errors});

    const QString pdf = folder_.file(QStringLiteral("sheet.pdf"));
    for (const Case& c : cases) {
        const SettingsSheet sheet = MakeSettingsSheet(c.record, {QStringLiteral("/site/北工場.INI"), QDate(2026, 4, 1), {}}, TheProgramData());
        WriteBytes(pdf, SettingsSheetPdf(sheet));
        const std::vector<QStringList> pages = PdfPagesLines(pdf);
        ASSERT_GE(pages.size(), 1u) << c.name;
        EXPECT_LE(pages.size(), 2u) << c.name;
        EXPECT_EQ(int(pages.size()), PdfPages(pdf)) << c.name;
        for (size_t p = 0; p < pages.size(); ++p) {
            const QString head = pages[p].mid(0, 3).join(QLatin1Char('\n'));
            EXPECT_TRUE(head.contains(QStringLiteral("識別コード：") + sheet.idCode)) << c.name << " page " << p + 1;
            EXPECT_TRUE(head.contains(QStringLiteral("北工場.INI"))) << c.name << " page " << p + 1;
            EXPECT_TRUE(head.contains(QStringLiteral("2026年4月1日"))) << c.name << " page " << p + 1;
            EXPECT_TRUE(head.contains(QStringLiteral("%1 / %2").arg(p + 1).arg(pages.size())) ||
                        head.contains(QStringLiteral("%1/%2").arg(p + 1).arg(pages.size())))
                << c.name << " page " << p + 1;
        }
        QStringList all;
        for (const QStringList& page : pages) all << page;
        for (const SheetSection& s : sheet.sections)
            for (const SheetColumn& col : s.columns)
                EXPECT_TRUE(AnyLineHas(all, col.title) || (!col.shortTitle.isEmpty() && AnyLineHas(all, col.shortTitle)))
                    << c.name << ": " << col.title.toStdString();
        // Kinds and short values whole.
        for (const QString& whole : {QStringLiteral("通報の方法"), QStringLiteral("何所か１ヵ所"), QStringLiteral("トーンモデムへメッセージで通報")})
            if (Squeezed(all.join(QString())).contains(whole)) {
                EXPECT_TRUE(AnyLineHas(all, whole)) << c.name << ": " << whole.toStdString();
            }
        // Message names and counts are short values: each on one line, its blank kept.
        const QString joined = all.join(QLatin1Char('\n'));
        for (int n = 1; n <= kMessages; ++n) {
            QString label = QRegularExpression::escape(MessageLabelCaption(n));
            label.replace(QStringLiteral("\\ "), QStringLiteral(" +"));
            EXPECT_TRUE(QRegularExpression(label).match(joined).hasMatch()) << c.name << ": " << MessageLabelCaption(n).toStdString();
        }
        if (c.record.Message[1].size() > 50) {
            EXPECT_TRUE(QRegularExpression(QStringLiteral("\\d+／50 +超過")).match(joined).hasMatch()) << c.name;
        }
        if (pages.size() == 2) {
            // The second page holds table rows or the check besides the signature box.
            QStringList rest;
            for (const QString& line : pages[1].mid(3)) {
                const QString l = Squeezed(line);
                if (l.isEmpty() || l.contains(QStringLiteral("設置・確認")) || l.contains(QStringLiteral("記入欄")) ||
                    l.contains(QStringLiteral("設置場所")) || l.contains(QStringLiteral("確認日")))
                    continue;
                rest << l;
            }
            EXPECT_GE(rest.size(), 4) << c.name << ": " << rest.join(QLatin1Char('|')).toStdString();
        }
    }
}

// Lines that start where a page ends are drawn on that page only: with the page end moved
// through the document, every heading is in the text once.
TEST_F(SettingsSheetTest, PageEndsDrawNothingTwice) {
    if (!HavePdfTools()) GTEST_SKIP() << "pdftotext / pdfinfo (poppler-utils) missing";
    const QString pdf = folder_.file(QStringLiteral("sheet.pdf"));
    SettingsRecord record = FullRecord();
    for (int wrapped = 0; wrapped <= kMessages; ++wrapped) {
        if (wrapped > 0) record.Message[wrapped] = QString(60, QChar(u'警'));
        WriteBytes(pdf, SettingsSheetPdf(MakeSettingsSheet(record, {}, TheProgramData())));
        const QString text = PdfText(pdf);
        EXPECT_EQ(text.count(QStringLiteral("設定内容の検査")), 1) << wrapped;
        EXPECT_EQ(text.count(QStringLiteral("設置・確認")), 1) << wrapped;
        EXPECT_EQ(text.count(QStringLiteral("設置場所")), 1) << wrapped;
        EXPECT_LE(PdfPages(pdf), 2) << wrapped;
    }
}

// Message texts and numbers in the fixed-pitch font, where ＯＮ and ON look apart; the rest
// in the proportional one.
TEST_F(SettingsSheetTest, MessagesAndNumbersAreInTheFixedPitchFont) {
    const SettingsRecord record = FullRecord();
    const SheetLayout layout = LayOutSettingsSheet(MakeSettingsSheet(record, {}, TheProgramData()));
    auto fontOf = [&layout](const QString& text) {
        for (const auto& page : layout.pages)
            for (const SheetItem& item : page)
                if (item.kind == SheetItem::Text && item.text.contains(text)) return int(item.font);
        return -1;
    };
    EXPECT_EQ(fontOf(record.Message[1].left(10)), int(SheetFont::Fixed));
    EXPECT_EQ(fontOf(QStringLiteral("09012341111")), int(SheetFont::Fixed));
    EXPECT_EQ(fontOf(QStringLiteral("何所か１ヵ所")), int(SheetFont::Text));
    EXPECT_EQ(fontOf(QStringLiteral("文字の種類")), int(SheetFont::Text));
    // The font is there and fixed: every half-width letter as wide, a full-width one twice that.
    QFont fixed(QStringLiteral("IPAGothic"));
    fixed.setPixelSize(200);
    EXPECT_EQ(QFontInfo(fixed).family(), QStringLiteral("IPAGothic"));
    const QFontMetricsF m(fixed);
    EXPECT_DOUBLE_EQ(m.horizontalAdvance(QStringLiteral("i")), m.horizontalAdvance(QStringLiteral("O")));
    EXPECT_DOUBLE_EQ(m.horizontalAdvance(QStringLiteral("Ｏ")), 2 * m.horizontalAdvance(QStringLiteral("O")));
}

// A value longer than its cell is cut with its length noted: a phone number of a million
// digits makes a sheet like any other.
TEST_F(SettingsSheetTest, ValueLongerThanItsCellIsShortenedWithItsLength) {
    SettingsRecord record = DefaultSetting(DEVICE_TYPE_A);
    record.TelType[1] = 1;
    record.TelNum[1] = QString(1000000, QLatin1Char('7'));
    record.Message[3] = QString(400, QChar(u'長'));
    const SettingsSheet sheet = MakeSettingsSheet(record, {}, TheProgramData());
    const SheetLayout layout = LayOutSettingsSheet(sheet);
    QStringList texts;
    for (const auto& page : layout.pages)
        for (const SheetItem& item : page)
            if (item.kind == SheetItem::Text) texts << item.text;
    const QString all = texts.join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("…（1000000文字）"))) << all.left(400).toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("…（400文字）")));
    EXPECT_LE(layout.PageCount(), 2);
    qsizetype longest = 0;
    for (const QString& t : texts) longest = std::max(longest, t.size());
    EXPECT_LT(longest, 200);
    const QByteArray pdf = SettingsSheetPdf(sheet);
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    EXPECT_LT(pdf.size(), 300 * 1024);
}

// Characters the font has no glyph for are drawn as 〓 and listed by code; controls as <1B>.
TEST_F(SettingsSheetTest, MissingGlyphsAreMarked) {
    SettingsRecord record = FullRecord();
    record.Message[1] = QStringLiteral("火災") + QString::fromUcs4(U"\U0001F525") + QStringLiteral("発生");
    record.Message[2] = QStringLiteral("警報\x1b[31m");
    const SheetLayout layout = LayOutSettingsSheet(MakeSettingsSheet(record, {}, TheProgramData()));
    EXPECT_EQ(layout.missingGlyphs, QStringList{QStringLiteral("U+1F525")});
    QString all;
    for (const auto& page : layout.pages)
        for (const SheetItem& item : page) all += item.text + QLatin1Char('\n');
    EXPECT_TRUE(all.contains(QStringLiteral("火災〓発生")));
    EXPECT_TRUE(all.contains(QStringLiteral("警報<1B>[31m")));
    EXPECT_TRUE(all.contains(QStringLiteral("〓 は書体に字形がないため表示できない文字です（U+1F525）。")));
}

// A settings file (UTF-8, as an editor leaves it) with a character no font of the sheet has
// still makes a sheet, the character marked.
TEST_F(SettingsSheetTest, CliSheetOfTextsTheFontCannotDraw) {
    if (!HavePdfTools()) GTEST_SKIP() << "pdftotext / pdfinfo (poppler-utils) missing";
    const QString ini = folder_.file(QStringLiteral("emoji.INI"));
    WriteBytes(ini, QStringLiteral("[設定]\nKavrin の機種=6\n識別コード=北工場\n通報種別1=2\n電話番号1=09012345678\n"
                                   "センター番号1=D9D8\n接点メッセージ1=火災%1発生\n")
                        .arg(QString::fromUcs4(U"\U0001F525"))
                        .toUtf8());
    const QString pdf = folder_.file(QStringLiteral("emoji.pdf"));
    const CliRun r = Cli({QStringLiteral("sheet"), ini, QStringLiteral("-o"), pdf});
    ASSERT_EQ(r.rc, kCliOk) << r.err.toStdString();
    const QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("火災〓発生"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("U+1F525"))) << text.toStdString();
}

// The preview's printer gets the pages of the PDF: printed to a PDF file through a QPrinter at
// another resolution, the same lines come out.
TEST_F(SettingsSheetTest, PrinterPagesAreThePdfPages) {
    if (!HavePdfTools()) GTEST_SKIP() << "pdftotext / pdfinfo (poppler-utils) missing";
    const SettingsSheet sheet = MakeSettingsSheet(FullRecord(), {QStringLiteral("工場.INI"), QDate(2026, 4, 1), {}}, TheProgramData());
    const QString pdf = folder_.file(QStringLiteral("sheet.pdf"));
    WriteBytes(pdf, SettingsSheetPdf(sheet));
    const QString printed = folder_.file(QStringLiteral("printed.pdf"));
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printed);
        PrintSettingsSheet(LayOutSettingsSheet(sheet), printer);
    }
    EXPECT_EQ(PdfPages(printed), PdfPages(pdf));
    EXPECT_EQ(PdfToText(printed, true), PdfToText(pdf, true));
}

TEST_F(SettingsSheetTest, SheetOfSoundSettingsSaysTheCheckFoundNothing) {
    SettingsRecord record = DefaultSetting(DEVICE_TYPE_A);
    record.TelType[1] = 1;
    record.TelNum[1] = QStringLiteral("0312345678");
    record.CenterCmd[1] = QStringLiteral("D9");
    const QStringList texts = MakeSettingsSheet(record, {}, TheProgramData()).Texts();
    EXPECT_TRUE(texts.contains(QStringLiteral("誤りは見つかりませんでした。")));
    EXPECT_FALSE(texts.contains(QStringLiteral("以下の設定を確認してください")));
    // The check's warnings are on the sheet too.
    const QStringList defaults = MakeSettingsSheet(DefaultSetting(DEVICE_TYPE_A), {}, TheProgramData()).Texts();
    EXPECT_TRUE(defaults.contains(QStringLiteral("以下の設定を確認してください")));
    EXPECT_TRUE(defaults.contains(QStringLiteral("通報先が1件も設定されていません。本体は通報しません。")));
    EXPECT_TRUE(texts.contains(QStringLiteral("(無題)")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Kavrin 500A（アナログ回線タイプ）")));
    EXPECT_TRUE(texts.contains(QStringLiteral("テスト")));
    EXPECT_TRUE(texts.contains(QStringLiteral("留守番電話に対応しない")));
}

TEST_F(SettingsSheetTest, CliWritesTheSheetAndNamesWhatFails) {
    const QString ini = folder_.file(QStringLiteral("site.INI"));
    WriteBytes(ini, Cp932Lines({QStringLiteral("[設定]"), QStringLiteral("通報種別1=1"), QStringLiteral("電話番号1=0312345678"),
                                QStringLiteral("センター番号1=D9")}));
    const QString pdf = folder_.file(QStringLiteral("site.pdf"));
    CliRun r = Cli({QStringLiteral("sheet"), ini, QStringLiteral("-o"), pdf});
    ASSERT_EQ(r.rc, kCliOk) << r.err.toStdString();
    EXPECT_TRUE(ReadBytes(pdf).startsWith("%PDF"));
    if (HavePdfTools()) {
        EXPECT_TRUE(PdfText(pdf).contains(QStringLiteral("0312345678")));
    }

    // An existing file only with --force.
    r = Cli({QStringLiteral("sheet"), ini, QStringLiteral("-o"), pdf});
    EXPECT_EQ(r.rc, kCliError);
    EXPECT_TRUE(r.err.contains(pdf + QStringLiteral(" は既に存在します"))) << r.err.toStdString();
    EXPECT_EQ(Cli({QStringLiteral("sheet"), ini, QStringLiteral("-o"), pdf, QStringLiteral("--force")}).rc, kCliOk);

    // A folder that is not there: named, and nothing left behind.
    const QString nowhere = folder_.file(QStringLiteral("ない/site.pdf"));
    r = Cli({QStringLiteral("sheet"), ini, QStringLiteral("-o"), nowhere});
    EXPECT_EQ(r.rc, kCliError);
    EXPECT_TRUE(r.err.contains(nowhere)) << r.err.toStdString();
    const QStringList left = QDir(folder_.path()).entryList(QDir::Files);
    EXPECT_EQ(left.filter(QStringLiteral(".pdf")), QStringList{QStringLiteral("site.pdf")});

    r = Cli({QStringLiteral("sheet"), folder_.file(QStringLiteral("missing.INI")), QStringLiteral("-o"), pdf});
    EXPECT_EQ(r.rc, kCliError);
    EXPECT_TRUE(r.err.contains(QStringLiteral("missing.INI が見つかりません。"))) << r.err.toStdString();
    EXPECT_EQ(Cli({QStringLiteral("sheet"), ini}).rc, kCliUsage);
}

TEST_F(SettingsSheetTest, FileMenuOffersPrinting) {
    MainWindow window(SettingsDocument(DEVICE_TYPE_A, TheProgramData()), TheProgramData());
    const QAction* print = window.findChild<QAction*>(QStringLiteral("mnuPrint"));
    ASSERT_NE(print, nullptr);
    EXPECT_EQ(print->text(), QStringLiteral("印刷..."));
    const QMenu* file = window.findChild<QMenu*>(QStringLiteral("mnuFile"));
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->actions().contains(const_cast<QAction*>(print)));
}

}  // namespace

namespace {

// The preview draws the sheet's pages; closed as soon as it shows them.
TEST_F(SettingsSheetTest, PreviewShowsTheSheetsPages) {
    int pages = -1;
    QTimer::singleShot(0, [&pages] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* preview = qobject_cast<QPrintPreviewDialog*>(w);
            if (!preview) continue;
            if (auto* view = preview->findChild<QPrintPreviewWidget*>()) pages = view->pageCount();
            preview->reject();
        }
    });
    const SettingsSheet sheet = MakeSettingsSheet(FullRecord(), {}, TheProgramData());
    ShowSheetPreview(sheet, nullptr);
    EXPECT_EQ(pages, LayOutSettingsSheet(sheet).PageCount());
}

// A signal while kv500cli makes the sheet leaves either no PDF or a whole one, never a part and
// no temporary file beside it.
TEST_F(SettingsSheetTest, SignalDuringTheSheetLeavesNoHalfPdf) {
    if (!HavePdfTools()) GTEST_SKIP() << "pdftotext / pdfinfo (poppler-utils) missing";
    CliFolder cli;
    const QString ini = cli.file(QStringLiteral("site.INI"));
    SettingsRecord record = FullRecord();
    record.TelNum[1] = QString(300000, QLatin1Char('5'));  // a sheet that takes a moment
    WriteBytes(ini, Cp932Lines({QStringLiteral("[設定]"), QStringLiteral("Kavrin の機種=6"), QStringLiteral("通報種別1=1"),
                                QStringLiteral("電話番号1=") + record.TelNum[1]}));
    const QString pdf = cli.file(QStringLiteral("site.pdf"));
    int interrupted = 0, finished = 0;
    for (int delay : {0, 20, 60, 120, 200, 300, 450, 700}) {
        QFile::remove(pdf);
        QProcess p;
        p.start(cli.exe(), {QStringLiteral("sheet"), ini, QStringLiteral("-o"), pdf});
        ASSERT_TRUE(p.waitForStarted(5000));
        QThread::msleep(ulong(delay));
        ::kill(pid_t(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(20000));
        const bool made = QFile::exists(pdf);
        if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == kCliOk) {
            ++finished;
            EXPECT_TRUE(made) << delay;
        } else {
            ++interrupted;
            EXPECT_FALSE(made) << delay << " rc " << p.exitCode() << ": " << p.readAllStandardError().toStdString();
            if (p.exitStatus() == QProcess::NormalExit) {
                EXPECT_EQ(p.exitCode(), kCliInterrupted) << delay;
            }
        }
        if (made) {
            EXPECT_GE(PdfPages(pdf), 1) << delay;
        }
        const QStringList left = QDir(cli.file(QString())).entryList(QDir::Files | QDir::Hidden);
        for (const QString& f : left)
            EXPECT_TRUE(f == QStringLiteral("site.pdf") || !f.contains(QStringLiteral("site.pdf"))) << delay << ": " << f.toStdString();
    }
    EXPECT_GT(interrupted, 0);
}

}  // namespace
