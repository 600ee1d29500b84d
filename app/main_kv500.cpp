// kv500: the setting tool of the Kavrin 500.
#include "platform/ui/Fonts.h"
#include "platform/ui/QtUiServices.h"
#include "serial/mdlLog.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    InstallFontSubstitutions();
    app.setFont(WinFont(QStringLiteral("MS UI Gothic"), 9));
    QtUiServices ui;
    SetUi(&ui);
    InstallSysLogReporter();
    if (!CheckCodePageAtStart()) return 1;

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
