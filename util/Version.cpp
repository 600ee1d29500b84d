#include "util/Version.h"

#include <QStringList>

#ifndef KV_VERSION
#define KV_VERSION "0.0.0"
#endif

ProgramVersion ProgramVersionNumber() {
    const QStringList parts = QStringLiteral(KV_VERSION).split(QLatin1Char('.'));
    ProgramVersion v;
    int* fields[] = {&v.major, &v.minor, &v.revision};
    for (int i = 0; i < 3 && i < parts.size(); ++i) *fields[i] = parts[i].toInt();
    return v;
}

QString ProgramVersionString() {
    const ProgramVersion v = ProgramVersionNumber();
    return QStringLiteral("%1.%2.%3").arg(v.major).arg(v.minor).arg(v.revision);
}

QString AboutVersionText() { return QStringLiteral("Version ") + ProgramVersionString(); }

QString AboutMakerNotice() {
    return QStringLiteral("製造元: Kavrin 500 開発チーム");
}
