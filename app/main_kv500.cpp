// kv500: the setting tool of the Kavrin 500.
#include "platform/ui/Fonts.h"
#include "platform/ui/QtUiServices.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

#include <cstdio>
#include <cstring>

namespace {

const char kHelp[] =
    "使い方: kv500 [FILE.INI]\n"
    "非常通報装置 Kavrin 500 の設定ツールを開きます。FILE.INI を指定するとその設定ファイルを開きます。\n"
    "\n"
    "  --help, -h   この説明を表示します\n"
    "  --version    バージョンを表示します\n";

}  // namespace

int main(int argc, char** argv) {
    // Answered before any window: they work without a display.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("kv500 %s\n", KV_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
    }
    QApplication app(argc, argv);
    InstallFontSubstitutions();
    app.setFont(WinFont(QStringLiteral("MS UI Gothic"), 9));
    QtUiServices ui;
    SetUi(&ui);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Kavrin 500 設定ツール"));
    auto* label = new QLabel(QStringLiteral("Kavrin 500 設定ツール（準備中）"), &window);
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    window.resize(Twips(9000), Twips(6000));
    window.show();
    int rc = app.exec();
    SetUi(nullptr);
    return rc;
}
