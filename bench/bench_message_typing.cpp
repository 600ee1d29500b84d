// Time of one keystroke in a message box of the messages page (offscreen): the key event, the
// box's change handler, the page refresh it runs, and the repaint that follows. Twelve
// messages of 50 characters, free, extended and kuten codes all allowed.
#include "app/ProgramDataOfRun.h"
#include "editor/ui/MessagesPage.h"
#include "encoding/CodeTables.h"
#include "platform/AppPaths.h"
#include "platform/ui/Fonts.h"
#include "settings/ProgramData.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// The main window's share: the update flag and the refresh of the page shown.
class Host : public EditorHost {
public:
    bool UpdateFlag() const override { return flag; }
    void RefreshControls() override {
        if (!flag || !page) return;
        flag = false;
        page->RefreshControls();
        flag = true;
    }
    bool flag = false;
    EditorPage* page = nullptr;
    SettingsDocument document{DEVICE_TYPE_A, ProgramData()};
    SettingsRecord& record = document.Record();
};

QString Fifty(int n) {
    static const QString seeds[] = {
        QStringLiteral("ﾆｭｳﾘｮｸ1 ｶﾞ ONｼﾏｼﾀ ｶｸﾆﾝｼﾃｸﾀﾞｻｲ "),
        QStringLiteral("入力１がＯＮになりました。確認してください。"),
        QStringLiteral("停電が発生しました 至急 現場を確認して下さい"),
        QStringLiteral("ﾃｲｷﾂｳﾎｳ ｲｼﾞｮｳ ｱﾘﾏｾﾝ abcXYZ 0123456789"),
    };
    QString t;
    while (t.size() < 50) t += seeds[n % 4];
    return t.left(50);
}

void Key(QWidget* target, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallFontSubstitutions();
    SetProgramFolder(QStringLiteral(KV_DATA_DIR));
    LoadProgramData();

    Host host;
    MessagesPage page(host, host.document, TheProgramData(), nullptr);
    host.page = &page;
    page.InitControls();
    host.record = DefaultSetting(DEVICE_TYPE_A);
    for (int n = 1; n <= kMessages; ++n) host.record.Message[n] = Fifty(n);
    page.NewSettings();
    page.ShowSettings();
    host.flag = true;
    page.show();
    // The first entry of the table with all three codings, as the user would choose it.
    const std::vector<MojiLimitRow> table = ReadProgramData().MojiLimits();
    int all = -1;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (all < 0 && table[i].freeMessage && table[i].extFreeMessage && table[i].kutenCode) all = int(i);
    if (all < 0) {
        std::printf("DEFAULT.CFG has no choice with all three codings\n");
        return 1;
    }
    page.LimitList()->setCurrentIndex(all);
    Q_EMIT page.LimitList()->activated(all);
    app.processEvents();
    std::printf("choice %d: %s, limits %d/%d\n", all, qPrintable(table[all].item), host.record.MaxFullChars,
                host.record.MaxHalfChars);

    // Per box: go to the end, delete ten characters and type ten again, so that every text
    // stays at 40-50 characters.
    const QString typed = QStringLiteral("ｱ停Bｶﾞ電z・Ａ1ｯ");
    std::vector<double> ms;
    using Clock = std::chrono::steady_clock;
    const int rounds = 10;
    for (int r = 0; r < rounds; ++r) {
        for (int n = 1; n <= kMessages; ++n) {
            QLineEdit* box = page.MessageEdit(n);
            box->setFocus();
            box->end(false);
            app.processEvents();
            for (int k = 0; k < 20; ++k) {
                const auto start = Clock::now();
                if (k < 10)
                    Key(box, Qt::Key_Backspace, QString());
                else
                    Key(box, Qt::Key_unknown, typed.mid(k - 10, 1));
                app.processEvents();
                ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
        }
    }
    bool same = true;
    for (int n = 1; n <= kMessages; ++n) same = same && host.record.Message[n] == page.MessageEdit(n)->text();
    std::sort(ms.begin(), ms.end());
    std::printf("keystrokes: %zu (texts stored: %s; message 1 now \"%s\")\n", ms.size(), same ? "yes" : "NO",
                qPrintable(host.record.Message[1]));
    std::printf("per keystroke: median %.3f ms, 90%% %.3f ms, worst %.3f ms\n", ms[ms.size() / 2],
                ms[ms.size() * 9 / 10], ms.back());
    return 0;
}
