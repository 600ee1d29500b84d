/*
 * Runs the Qt versions of the message box, input box, file dialog and file copy, and checks the
 * texts, return values and fonts a user would get. The dialogs block their caller, so a test first
 * arms a timer and then makes the call; the timer fires inside the dialog's own event loop,
 * inspects it and closes it. Reversing that order would leave the dialog waiting for an answer.
 * The remaining tests check filter conversion, copying, font substitution and unit conversion
 * directly, without a dialog.
 */
#include "platform/ui/Fonts.h"
#include "platform/ui/QtUiServices.h"
#include "tests/support/ui/TestApp.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QFontInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Presses the button with this text on the next message box that opens.
void PressOnNextBox(const QString& buttonText, QString* seenText = nullptr, QString* seenTitle = nullptr) {
    // The zero timeout fires once the box's event loop runs, so this must be called just before
    // MessageBox(). The lambda copies the pointers, not the strings, so seenText and seenTitle
    // must outlive the box.
    QTimer::singleShot(0, [=] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible()) continue;
            if (seenText) *seenText = box->text();
            if (seenTitle) *seenTitle = box->windowTitle();
            // Compared with the raw button text, so the access key belongs to it: "いいえ(&N)"
            // matches, "いいえ" would not.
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
    // Polls every 5 ms until the active modal widget is a D; a dialog of another type is left
    // alone and polling goes on.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, look] {
        if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget())) {
            // Stopped before look() runs, so the callback cannot be entered twice. The timer is in
            // the middle of its own signal here, hence deleteLater() instead of delete.
            timer->stop();
            timer->deleteLater();
            look(d);
        }
    });
    timer->start();
}

// isVisibleTo(w) skips buttons hidden inside the dialog, and buttons without text, such as icon
// buttons, are left out.
QStringList ButtonTexts(QWidget* w) {
    QStringList texts;
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
        if (b->isVisibleTo(w) && !b->text().isEmpty()) texts << b->text();
    return texts;
}

TEST(QtUiServices, InputBoxAndFileDialogSpeakJapanese) {
    App();
    QtUiServices ui;
    QStringList buttons;
    // Capturing locals by reference works because InputBox() does not return until the dialog is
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
    // Cancelling gives nullopt, which a caller can tell apart from an empty text that was
    // confirmed.
    EXPECT_EQ(ui.InputBox(QStringLiteral("t"), QStringLiteral("電話番号"), QString()), std::nullopt);

    for (const bool save : {false, true}) {
        QStringList labels;
        OnNextDialog<QFileDialog>([&](QFileDialog* d) {
            // Button and label texts go into one list, so the checks below do not depend on which
            // kind of widget shows a text.
            labels = ButtonTexts(d);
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

TEST(QtUiServices, FiltersAndCopy) {
    App();
    // Each description and pattern pair shrinks to its description, which already carries the
    // pattern in brackets, and the pairs are joined by ";;".
    EXPECT_EQ(QtFilterFromPipes(QStringLiteral("設定ファイル (*.INI)|*.INI|すべてのファイル (*.*)|*.*")),
              QStringLiteral("設定ファイル (*.INI);;すべてのファイル (*.*)"));

    QTemporaryDir dir;
    const QString from = dir.filePath(QStringLiteral("a.ini")), to = dir.filePath(QStringLiteral("b.ini"));
    QFile f(from);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[A]\r\nk=1\r\n");
    // Closing flushes the text to disk, so the copy sees the whole file.
    f.close();
    QtUiServices ui;
    EXPECT_TRUE(ui.CopyFileWithProgress(from, to, QStringLiteral("設定ファイルのバックアップ")));
    QFile g(to);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    // Opened without text mode, so the CR LF line ends must come through byte for byte.
    EXPECT_EQ(g.readAll(), QByteArray("[A]\r\nk=1\r\n"));
    EXPECT_FALSE(ui.CopyFileWithProgress(dir.filePath(QStringLiteral("missing")), to, QString()));
}

TEST(QtUiServices, WindowsFontNamesMapToIpaFonts) {
    App();
    // Must run before WinFont() is asked for the Windows names below.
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
    // 2048 / 15 is 136.53, so 137 shows that the result is rounded; cutting off would give 136.
    EXPECT_EQ(Twips(2048), 137);
    EXPECT_EQ(Twips(15), 1);
}
