#include "platform/ui/Fonts.h"

#include <QApplication>

void InstallFontSubstitutions() {
    const QString gothic = QStringLiteral("IPAGothic");
    const QString pgothic = QStringLiteral("IPAPGothic");
    const QString mincho = QStringLiteral("IPAMincho");
    const QString pmincho = QStringLiteral("IPAPMincho");
    QFont::insertSubstitution(QStringLiteral("ＭＳ ゴシック"), gothic);
    QFont::insertSubstitution(QStringLiteral("MS Gothic"), gothic);
    QFont::insertSubstitution(QStringLiteral("ＭＳ Ｐゴシック"), pgothic);
    QFont::insertSubstitution(QStringLiteral("MS PGothic"), pgothic);
    QFont::insertSubstitution(QStringLiteral("MS UI Gothic"), pgothic);
    QFont::insertSubstitution(QStringLiteral("ＭＳ 明朝"), mincho);
    QFont::insertSubstitution(QStringLiteral("MS Mincho"), mincho);
    QFont::insertSubstitution(QStringLiteral("ＭＳ Ｐ明朝"), pmincho);
    QFont::insertSubstitution(QStringLiteral("MS PMincho"), pmincho);
}

QFont WinFont(const QString& windowsName, double pointSize, bool bold) {
    // By the family it maps to: the names of one IPA font then share their font engines and
    // fallback lists instead of each being looked up and rendered on its own.
    QFont f(QFont::substitute(windowsName));
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    return f;
}
