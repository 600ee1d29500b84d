#include "encoding/CodeTables.h"

#include "util/IniFile.h"
#include "util/Cp932.h"

namespace {

StringList EmptyTable() {
    StringList list;
    list.SetDuplicates(StringList::kDupError);
    list.SetCaseSensitive(true);
    return list;
}

QString TrimBlanks(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b) == QLatin1Char(' ')) ++b;
    while (e > b && s.at(e - 1) == QLatin1Char(' ')) --e;
    return s.mid(b, e - b);
}

}  // namespace

CodeTable BuildCodeTable(const IniFile& ini, const QString& section) {
    CodeTable table{EmptyTable(), EmptyTable()};
    const int32_t keys = ini.KeyCount(-1, section);
    for (int32_t k = 0; k < keys; ++k) {
        const QString key = ini.GetKey(section, k);
        QString value = ini.GetValue(section, key, QString());
        if (value.startsWith(QLatin1Char('"'))) value.remove(0, 1);
        if (value.endsWith(QLatin1Char('"'))) value.chop(1);
        QString display = TrimBlanks(value.left(2));
        if (display.isEmpty()) display = QStringLiteral(" ");
        // Both lists are sorted only after filling: every item is taken.
        (void)table.textByCode.AddObject(key, ListValue::Text(display));
        for (qsizetype i = 2; i < value.size(); ++i)
            (void)table.codeByChar.AddObject(QString(value.at(i)), ListValue::Text(key));
    }
    table.codeByChar.SetSorted(true);
    table.textByCode.SetSorted(true);
    return table;
}

QString CodeOf(const CodeTable& table, QChar ch, QString* display) {
    if (display) display->clear();
    const int code = cp932::CodeOf(ch.unicode());
    if (code < 0) return QString();
    const int32_t index = table.codeByChar.IndexOf(QString(QChar(cp932::CharOf(code))));
    if (index < 0) return QString();
    const QString found = table.codeByChar.GetObject(index)->toText();
    if (display && !found.isEmpty()) *display = CodeDisplayText(table.textByCode, found);
    return found;
}

QString CodeDisplayText(const StringList& textByCode, const QString& code) {
    const int32_t index = textByCode.IndexOf(code);
    return index < 0 ? QString() : textByCode.GetObject(index)->toText();
}
