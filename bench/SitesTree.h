#pragma once
// A tree of settings files as an installer who looks after many sites keeps them: folders of
// districts, one file a site, each with its own destinations, code and messages. Written by the
// program's own save, so every file is what the program writes (CP932, CR LF, 74 keys).
#include "settings/SettingsFile.h"
#include "settings/SettingsRecord.h"

#include <QDir>
#include <QString>

// Writes files settings files under root (100 a folder); false when one could not be written.
inline bool MakeSitesTree(const QString& root, int files) {
    static const QString kDigits = QStringLiteral("０１２３４５６７８９");
    for (int i = 0; i < files; ++i) {
        const QString folder = QStringLiteral("%1/地区%2").arg(root).arg(i / 100, 3, 10, QLatin1Char('0'));
        if (i % 100 == 0 && !QDir().mkpath(folder)) return false;
        SettingsRecord s = DefaultSetting(i % 7 == 0 ? DEVICE_TYPE_D : DEVICE_TYPE_A);
        for (int n = 1; n <= 1 + i % kDestinations; ++n) {
            s.TelType[n] = 1;
            s.TelNum[n] = n == 1 ? QStringLiteral("0312345678") : QStringLiteral("0%1%2").arg(n * 11).arg(i, 8, 10, QLatin1Char('0'));
        }
        QString code;
        for (const QChar c : QString::number(100 + i % 900)) code += kDigits.at(c.digitValue());
        s.IdCode = code;
        s.Message[1] = QStringLiteral("カサイ ハッセイ");
        s.Message[2] = QStringLiteral("テイデン");
        s.RecNumber[1] = QStringLiteral("0901234%1").arg(i % 10000, 4, 10, QLatin1Char('0'));
        if (SaveSettings(QStringLiteral("%1/現場%2.INI").arg(folder).arg(i, 5, 10, QLatin1Char('0')), s, SaveMode::Overwrite).outcome !=
            SettingsSave::Written)
            return false;
    }
    return true;
}
