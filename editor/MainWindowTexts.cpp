/*
 * Builds the strings that the main window and its dialogs display, and holds two small rules: when
 * the messages tab may open and when a chosen path gets an extension. The functions keep no state,
 * so each result depends on the arguments alone and the order of calls does not matter. The window
 * caption is composed from the product caption, which compares the device type with DEVICE_TYPE_D,
 * so any other value gets the A wording.
 */
#include "editor/MainWindowTexts.h"

#include <QFileInfo>

QString ProductCaption(int16_t deviceType) {
    const QString product = deviceType == DEVICE_TYPE_D
                                ? QStringLiteral("Kavrin 500D") + QStringLiteral("の設定(携帯電話タイプ)")
                                : QStringLiteral("Kavrin 500A") + QStringLiteral("の設定(アナログ回線タイプ)");
    return QStringLiteral("非常通報装置") + QLatin1Char(' ') + product;
}

QString MainWindowCaption(const QString& fileName, int16_t deviceType) {
    const QString filePart = fileName.isEmpty() ? QStringLiteral("(無題) - ") : fileName + QStringLiteral(" - ");
    return filePart + ProductCaption(deviceType);
}

QString ProcessMessage() {
    const QString product = QStringLiteral("Kavrin 500");
    const QString crlf = QStringLiteral("\r\n");
    return QStringLiteral("このプログラムでは、") + QStringLiteral("非常通報装置") + QStringLiteral("(") + product +
           QStringLiteral(")の") + QStringLiteral("動作設定を行います。") + QStringLiteral("設定の前に、") + product +
           QStringLiteral(" 本体、") + QStringLiteral("ＡＣアダプター、通信ケーブルを準備して下さい。") + crlf +
           QStringLiteral("設定の手順：１．この画面の設定項目を入力、選択します。") + crlf +
           QStringLiteral("　　　　　　２．画面上部のメニューから[通信ポート設定") +
           QStringLiteral("(O)]を選択して通信ポートを決定します。") + crlf +
           QStringLiteral("　　　　　　３．メニューから[設定データ転送(R)]を選択") + QStringLiteral("します。") + crlf +
           QStringLiteral("注意：各入力ボックスの左右横枠内に表示される文字が赤色") +
           QStringLiteral("の場合は、使用できない文字か桁数オーバーの文字です。");
}

QString FirmVersionLabel(const QString& firmVersion) {
    return QStringLiteral("本体バージョン ") + (firmVersion.isEmpty() ? QStringLiteral("???") : firmVersion);
}

QString FirmVersionTooltip() {
    return QStringLiteral("設定を読み書きした時に得られる本体のチップバージョンを表示します");
}

QString ChangeTypeCaption(int16_t deviceType) {
    return (deviceType == DEVICE_TYPE_D ? QStringLiteral("Ａタイプ") : QStringLiteral("Ｄタイプ")) +
           QStringLiteral("の設定");
}

QString HistoryItemCaption(int n, const QString& path) {
    // A "&" of the path is shown as such, not taken as the access key.
    QString shown = path;
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    // The leading "&" is joined on after the doubling, so it alone marks an access key. The
    // remainder keeps that key to one digit: n = 0 gives "&1", n = 9 gives "&0" and n = 10 gives
    // "&1" again.
    return QLatin1Char('&') + QString::number((n + 1) % 10) + QLatin1Char(' ') + shown;
}

bool MessagesTabAllowed(const SettingsRecord& record) {
    // The loop visits the whole array, element 0 included, so an element that stands for no
    // destination must hold neither 2 nor 4.
    for (int16_t type : record.TelType)
        if (type == 2 || type == 4) return true;
    return false;
}

QString MessagesTabRefusal() {
    return QStringLiteral("通報先に携帯メールが無いのでメッセージを設定する必要はありません");
}

QString ConfirmSaveTitle() { return QStringLiteral("設定内容の保存"); }

QString ConfirmSaveText() {
    return QStringLiteral("設定内容の変更があります。") + QStringLiteral("\r\n") + QStringLiteral("現在の設定を保存しますか？");
}

QString OpenFailedText(const QString& path, const QString& reason) {
    return path + QStringLiteral("は開けませんでした") + (reason.isEmpty() ? QString() : QStringLiteral("\r\n") + reason);
}

QString SaveFailedText(const QString& path, const QString& reason) {
    // The reason brings its own line break, so the text has three lines with a reason and two
    // without, and no blank line in between.
    return path + QStringLiteral(" に保存できませんでした。") + QStringLiteral("\r\n") +
           (reason.isEmpty() ? QString() : reason + QStringLiteral("\r\n")) +
           QStringLiteral("保存先のフォルダーに書き込めるか確かめて下さい。");
}

QString OpenFailedTitle() { return QStringLiteral("KV52N設定"); }

QString SettingsFileFilter() { return QStringLiteral("設定ファイル (*.INI)|*.INI"); }

QString WithDefaultExtension(const QString& path) {
    // Only the file name is searched, so a dot in a folder name does not count: "a.b/site" becomes
    // "a.b/site.INI". Any dot in the name is enough to leave it alone, as in "site.2". An empty
    // path stays empty, so a caller can still test for it.
    if (path.isEmpty() || QFileInfo(path).fileName().contains(QLatin1Char('.'))) return path;
    return path + QStringLiteral(".INI");
}

QString ApplicationTitle() { return QStringLiteral("KV52N設定"); }
