/*
 * Drives the Qt UI services through real widgets: message, input and file dialogs, the file list,
 * filters, copying, fonts and line breaking. A dialog call blocks until the dialog closes, so a
 * test first arms PressOnNextBox or OnNextDialog; their timers fire inside the dialog's own event
 * loop, read or fill it, and close it. The helper must therefore be called before the dialog call,
 * once for each dialog. Tests start with App(), ahead of any widget or font, since Qt needs its
 * application object for these.
 */
#include "platform/ui/Fonts.h"
#include "platform/ui/QtUiServices.h"
#include "tests/support/ui/TestApp.h"

#include <QApplication>
#include <QFile>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QFontInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Presses the button with this text on the next message box that opens.
void PressOnNextBox(const QString& buttonText, QString* seenText = nullptr, QString* seenTitle = nullptr) {
    // The zero timer waits for the next event loop to run, which is the one inside the message
    // box. The capture is by value because the caller's text may be a temporary; the two pointers
    // must stay valid until the box has been seen.
    QTimer::singleShot(0, [=] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible()) continue;
            if (seenText) *seenText = box->text();
            if (seenTitle) *seenTitle = box->windowTitle();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == buttonText) b->click();
            return;
        }
    });
}

}  // namespace

TEST(QtUiServices, MessageBoxReturnsTheButtonPressed) {
    App();
    QtUiServices ui;
    QString text, title;
    PressOnNextBox(QStringLiteral("いいえ(&N)"), &text, &title);
    EXPECT_EQ(ui.MessageBox(QStringLiteral("設定ファイルの保存"), QStringLiteral("上書きしますか？"), MsgIcon::Question,
                            MsgButtons::YesNo),
              MsgAnswer::No);
    EXPECT_EQ(title, QStringLiteral("設定ファイルの保存"));
    EXPECT_EQ(text, QStringLiteral("上書きしますか？"));

    PressOnNextBox(QStringLiteral("OK"));
    EXPECT_EQ(ui.MessageBox(QStringLiteral("ｴﾗｰ"), QStringLiteral("x"), MsgIcon::None, MsgButtons::Ok), MsgAnswer::Ok);
}

// The next modal dialog of type D that opens: looked at, then closed by `close`.
template <class D>
void OnNextDialog(std::function<void(D*)> look) {
    // Polls every 5 ms, since the dialog does not exist yet when this is called. An active modal
    // widget of another type is left alone and the polling goes on.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, look] {
        if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget())) {
            // Stopped before `look` runs, so that events handled in there cannot start it a second
            // time. The timer is deleted later because this code runs inside its own signal, and
            // deleting it now would destroy the running lambda.
            timer->stop();
            timer->deleteLater();
            look(d);
        }
    });
    timer->start();
}

QStringList ButtonTexts(QWidget* w) {
    QStringList texts;
    // Visibility is judged relative to w, so the result does not depend on w itself being on
    // screen. Buttons without text, such as those with just an icon, are left out.
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
        if (b->isVisibleTo(w) && !b->text().isEmpty()) texts << b->text();
    return texts;
}

TEST(QtUiServices, InputBoxAndFileDialogSpeakJapanese) {
    App();
    QtUiServices ui;
    QStringList buttons;
    // Capturing locals by reference works here because InputBox returns only after the dialog has
    // closed.
    OnNextDialog<QInputDialog>([&](QInputDialog* d) {
        buttons = ButtonTexts(d);
        d->setTextValue(QStringLiteral("03-1234"));
        d->accept();
    });
    EXPECT_EQ(ui.InputBox(QStringLiteral("t"), QStringLiteral("電話番号"), QString()), QStringLiteral("03-1234"));
    EXPECT_TRUE(buttons.contains(QStringLiteral("キャンセル")));
    EXPECT_FALSE(buttons.contains(QStringLiteral("Cancel")));
    OnNextDialog<QInputDialog>([](QInputDialog* d) { d->reject(); });
    // Cancelling gives nullopt, which callers can tell from an empty text that was accepted.
    EXPECT_EQ(ui.InputBox(QStringLiteral("t"), QStringLiteral("電話番号"), QString()), std::nullopt);

    for (const bool save : {false, true}) {
        QStringList labels;
        OnNextDialog<QFileDialog>([&](QFileDialog* d) {
            labels = ButtonTexts(d);
            // The prompts beside the fields are labels, not buttons, so they are added to the same
            // list for the checks below.
            for (QLabel* l : d->findChildren<QLabel*>())
                if (l->isVisibleTo(d)) labels << l->text();
            d->reject();
        });
        FileDialogRequest r;
        r.save = save;
        r.title = QStringLiteral("ﾌｧｲﾙを開く");
        r.filter = QStringLiteral("設定ファイル (*.INI)|*.INI");
        EXPECT_EQ(ui.FileDialog(r), std::nullopt);
        EXPECT_TRUE(labels.contains(save ? QStringLiteral("保存(&S)") : QStringLiteral("開く(&O)"))) << labels.join(u'|').toStdString();
        EXPECT_TRUE(labels.contains(QStringLiteral("キャンセル")));
        EXPECT_TRUE(labels.contains(QStringLiteral("ファイル名(&N):")));
        // Labels that show no access key carry no "&".
        EXPECT_TRUE(labels.contains(QStringLiteral("ファイルの場所:")));
        EXPECT_TRUE(labels.contains(QStringLiteral("ファイルの種類:")));
        EXPECT_FALSE(labels.contains(QStringLiteral("Cancel")));
    }
}

// The dialog opens where the current file lies, else in the documents folder; never in a folder
// that is gone.
TEST(QtUiServices, FileDialogOpensInTheFilesFolderElseTheDocuments) {
    App();
    QTemporaryDir dir;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The documents folder may be missing on the machine running the tests; the home folder is
    // then the expected answer.
    const QString fallback = QFileInfo(documents).isDir() ? documents : QDir::homePath();
    FileDialogRequest r;
    EXPECT_EQ(FileDialogFolder(r), fallback);
    r.fileName = dir.filePath(QStringLiteral("事務所.INI"));  // need not exist
    EXPECT_EQ(FileDialogFolder(r), dir.path());
    r.fileName = dir.filePath(QStringLiteral("gone/事務所.INI"));
    EXPECT_EQ(FileDialogFolder(r), fallback);
    r.fileName = QStringLiteral("事務所.INI");  // no folder of its own
    EXPECT_EQ(FileDialogFolder(r), fallback);
    // fileName is still the bare name from above, so the folder can come only from initialDir.
    r.initialDir = dir.path();
    EXPECT_EQ(FileDialogFolder(r), dir.path());

    QtUiServices ui;
    QString opened, selected;
    OnNextDialog<QFileDialog>([&](QFileDialog* d) {
        opened = d->directory().absolutePath();
        // QFileDialog gives its name field this object name; the field should hold the bare file
        // name, without the folder.
        selected = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        d->reject();
    });
    FileDialogRequest open;
    open.title = QStringLiteral("ﾌｧｲﾙを開く");
    open.filter = QStringLiteral("設定ファイル (*.INI)|*.INI");
    open.fileName = dir.filePath(QStringLiteral("事務所.INI"));
    EXPECT_EQ(ui.FileDialog(open), std::nullopt);
    EXPECT_EQ(opened, QDir(dir.path()).absolutePath());
    EXPECT_EQ(selected, QStringLiteral("事務所.INI"));
}

// The list of the dialog: Japanese columns, types, sizes and dates.
TEST(QtUiServices, FileListSpeaksJapanese) {
    App();
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    QFile f(dir.filePath(QStringLiteral("a.INI")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 1500 bytes are about 1.46 KB and must show as "2 KB": sizes are rounded up, not to the
    // nearest.
    f.write(QByteArray(1500, 'x'));
    f.close();
    const QDateTime when(QDate(2024, 3, 5), QTime(9, 7));
    // ReadWrite keeps the content, and setFileTime needs an open file. The time is set after the
    // data was written and closed, as a later write would move it again.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    f.close();

    QFileSystemModel files;
    bool loaded = false;
    // Connected before setRootPath, so that the signal cannot be missed, and before the second
    // directoryLoaded handler below.
    QObject::connect(&files, &QFileSystemModel::directoryLoaded, [&](const QString&) { loaded = true; });
    const QModelIndex root = files.setRootPath(dir.path());
    // The model reads the folder on a thread of its own: events until both entries are in.
    QEventLoop wait;
    // The rows and the loaded signal may come in either order. Each handler checks the other
    // condition too, so whichever arrives last ends the wait.
    QObject::connect(&files, &QFileSystemModel::rowsInserted, &wait, [&] {
        if (loaded && files.rowCount(root) >= 2) wait.quit();
    });
    QObject::connect(&files, &QFileSystemModel::directoryLoaded, &wait, [&] {
        if (files.rowCount(root) >= 2) wait.quit();
    });
    // Ends the wait after ten seconds, so a folder that never loads fails the row count check
    // instead of hanging the run.
    QTimer::singleShot(10000, &wait, &QEventLoop::quit);
    if (!loaded || files.rowCount(root) < 2) wait.exec();
    ASSERT_EQ(files.rowCount(root), 2);
    JapaneseFileListModel list;
    list.setSourceModel(&files);
    QStringList heads;
    for (int c = 0; c < 4; ++c) heads << list.headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(heads, (QStringList{QStringLiteral("名前"), QStringLiteral("サイズ"), QStringLiteral("種類"), QStringLiteral("更新日時")}));
    // root belongs to the source model; the proxy accepts only its own indexes, so it has to be
    // mapped first.
    const QModelIndex at = list.mapFromSource(root);
    for (int row = 0; row < 2; ++row) {
        const QString name = list.index(row, 0, at).data().toString();
        const QString size = list.index(row, 1, at).data().toString();
        const QString type = list.index(row, 2, at).data().toString();
        // The order of the rows is not assumed; the name decides which values are expected.
        if (name == QStringLiteral("sub")) {
            EXPECT_TRUE(size.isEmpty());
            EXPECT_EQ(type, QStringLiteral("ファイル フォルダー"));
        } else {
            EXPECT_EQ(name, QStringLiteral("a.INI"));
            EXPECT_EQ(size, QStringLiteral("2 KB"));
            EXPECT_EQ(type, QStringLiteral("INI ファイル"));
            EXPECT_EQ(list.index(row, 3, at).data().toString(), QStringLiteral("2024/03/05 9:07"));
        }
    }
}

TEST(QtUiServices, FiltersAndCopy) {
    App();
    // This step alone keeps the patterns as written; the other letter case is added by
    // BothCasesFilter.
    EXPECT_EQ(QtFilterFromPipes(QStringLiteral("設定ファイル (*.INI)|*.INI|すべてのファイル (*.*)|*.*")),
              QStringLiteral("設定ファイル (*.INI);;すべてのファイル (*.*)"));

    QTemporaryDir dir;
    const QString from = dir.filePath(QStringLiteral("a.ini")), to = dir.filePath(QStringLiteral("b.ini"));
    QFile f(from);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[A]\r\nk=1\r\n");
    f.close();
    QtUiServices ui;
    EXPECT_TRUE(ui.CopyFileWithProgress(from, to, QStringLiteral("設定ファイルのバックアップ")));
    QFile g(to);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    EXPECT_EQ(g.readAll(), QByteArray("[A]\r\nk=1\r\n"));
    // A source that does not exist is reported as false.
    EXPECT_FALSE(ui.CopyFileWithProgress(dir.filePath(QStringLiteral("missing")), to, QString()));
}

TEST(QtUiServices, WindowsFontNamesMapToIpaFonts) {
    App();
    InstallFontSubstitutions();
    const struct { const char* windows; const char* ipa; } rows[] = {
        {"ＭＳ ゴシック", "IPAGothic"}, {"MS UI Gothic", "IPAPGothic"}, {"ＭＳ 明朝", "IPAMincho"}};
    for (const auto& r : rows) {
        // The font really used is the installed IPA font.
        const QFontInfo used(WinFont(QString::fromUtf8(r.windows), 9));
        EXPECT_EQ(used.family(), QString::fromUtf8(r.ipa)) << r.windows;
    }
    // Names of one IPA font make one family, so that they share the font engine.
    EXPECT_EQ(WinFont(QStringLiteral("MS UI Gothic"), 9).family(), WinFont(QStringLiteral("ＭＳ Ｐゴシック"), 9).family());
    // 15 twips make one pixel here: 2048 / 15 is 136.5 and gives 137, so the result is rounded,
    // not cut off.
    EXPECT_EQ(Twips(2048), 137);
    EXPECT_EQ(Twips(15), 1);
}

// A line too wide for its label breaks after its last phrase end that fits, never inside a word.
TEST(QtUiServices, FitLinesBreaksAtPhraseEnds) {
    App();
    const QFontMetrics m(WinFont(QStringLiteral("MS UI Gothic"), 9));
    const QString text = QStringLiteral("停電・復電がこの時間の間、継続したら通報します。");
    EXPECT_EQ(FitLines(text, m, m.horizontalAdvance(text)), text);
    // This width ends in the middle of 継続したら, so the break has to go back to the comma before it.
    const int narrow = m.horizontalAdvance(QStringLiteral("停電・復電がこの時間の間、継続し"));
    EXPECT_EQ(FitLines(text, m, narrow), QStringLiteral("停電・復電がこの時間の間、\n継続したら通報します。"));
    // The newline already in the text stays, and each line is fitted on its own: the first is
    // split after を, the short second one is untouched.
    const QString help = QStringLiteral("0～9*#…文字そのものをダイヤルします.\nD7…強制切断.");
    EXPECT_EQ(FitLines(help, m, m.horizontalAdvance(QStringLiteral("0～9*#…文字そのものをダイヤル"))),
              QStringLiteral("0～9*#…文字そのものを\nダイヤルします.\nD7…強制切断."));
    // No phrase end that fits: the label wraps as it can.
    EXPECT_EQ(FitLines(QStringLiteral("継続したら通報します。"), m, 10), QStringLiteral("継続したら通報します。"));
}
