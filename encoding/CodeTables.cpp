#include "encoding/CodeTables.h"

#include "platform/AppPaths.h"
#include "util/Cls_Ini.h"
#include "util/Cp932.h"

CStringList G_FreeCodeByChar;
CStringList G_FreeTextByCode;
CStringList G_ExtCodeByChar;
CStringList G_ExtTextByCode;

namespace {

void ResetTable(CStringList& list) {
    list.SetSorted(false);
    list.Clear();
    list.SetDuplicates(CStringList::kDupError);
    list.SetCaseSensitive(true);
}

QString TrimBlanks(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b) == QLatin1Char(' ')) ++b;
    while (e > b && s.at(e - 1) == QLatin1Char(' ')) --e;
    return s.mid(b, e - b);
}

void LoadSection(const Cls_Ini& ini, const QString& section, CStringList& codeByChar,
                 CStringList& textByCode) {
    ResetTable(codeByChar);
    ResetTable(textByCode);
    const int32_t keys = ini.KeyCount(-1, section);
    for (int32_t k = 0; k < keys; ++k) {
        const QString key = ini.GetKey(section, k);
        QString value = ini.GetString(key, QString());
        if (value.startsWith(QLatin1Char('"'))) value.remove(0, 1);
        if (value.endsWith(QLatin1Char('"'))) value.chop(1);
        QString display = TrimBlanks(value.left(2));
        if (display.isEmpty()) display = QStringLiteral(" ");
        textByCode.AddObject(key, ListValue::Text(display));
        for (qsizetype i = 2; i < value.size(); ++i)
            codeByChar.AddObject(QString(value.at(i)), ListValue::Text(key));
    }
    codeByChar.SetSorted(true);
    textByCode.SetSorted(true);
}

QString CodeOfIn(const CStringList& codeByChar, const CStringList& textByCode, QChar ch,
                 QString* display) {
    if (display) display->clear();
    const int code = cp932::CodeOf(ch.unicode());
    if (code < 0) return QString();
    const int32_t index = codeByChar.IndexOf(QString(QChar(cp932::CharOf(code))));
    if (index < 0) return QString();
    const QString found = codeByChar.GetObject(index).toText();
    if (display && !found.isEmpty()) *display = CodeDisplayText(textByCode, found);
    return found;
}

}  // namespace

void LoadCodeTables() {
    Cls_Ini ini;
    ini.SetPath(DefaultCfgPath());
    ini.Read();
    ini.SetSection(kFreeCodeSection);
    LoadSection(ini, kFreeCodeSection, G_FreeCodeByChar, G_FreeTextByCode);
    ini.SetSection(kExtCodeSection);
    LoadSection(ini, kExtCodeSection, G_ExtCodeByChar, G_ExtTextByCode);
}

QString FreeCodeOf(QChar ch, QString* display) {
    return CodeOfIn(G_FreeCodeByChar, G_FreeTextByCode, ch, display);
}

QString ExtCodeOf(QChar ch, QString* display) {
    return CodeOfIn(G_ExtCodeByChar, G_ExtTextByCode, ch, display);
}

QString CodeDisplayText(const CStringList& textByCode, const QString& code) {
    const int32_t index = textByCode.IndexOf(code);
    return index < 0 ? QString() : textByCode.GetObject(index).toText();
}
