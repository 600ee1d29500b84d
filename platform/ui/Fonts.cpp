/*
 * Maps Windows font names to IPA families, builds fonts from those names and breaks text to a
 * given width. InstallFontSubstitutions has to run before WinFont, which reads Qt's substitution
 * table; a name with no entry there is used unchanged.
 */
#include "platform/ui/Fonts.h"

#include <QApplication>

#include <fontconfig/fontconfig.h>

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

void LoadFontConfiguration() { FcInit(); }

QFont WinFont(const QString& windowsName, double pointSize, bool bold) {
    // By the family it maps to: the names of one IPA font then share their font engines and
    // fallback lists instead of each being looked up and rendered on its own.
    QFont f(QFont::substitute(windowsName));
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    return f;
}

// Works on each existing line separately, so line breaks already in the text stay. If six equally
// wide characters fit, "設定を読み、書込を行う" becomes "設定を読み、" and "書込を行う".
QString FitLines(const QString& text, const QFontMetrics& metrics, int width) {
    static const QString kPhraseEnds = QStringLiteral("、を…");
    QStringList out;
    for (QString line : text.split(QLatin1Char('\n'))) {
        while (metrics.horizontalAdvance(line) > width) {
            qsizetype cut = -1;
            // Searches backwards for the last place that fits. Starting at size - 2 leaves at
            // least one character for the next line, so no empty line is added and each pass
            // shortens the rest.
            for (qsizetype i = line.size() - 2; i > 0 && cut < 0; --i)
                if (kPhraseEnds.contains(line.at(i)) && metrics.horizontalAdvance(line.left(i + 1)) <= width) cut = i + 1;
            if (cut < 0) break;
            out << line.left(cut);
            line = line.mid(cut);
        }
        out << line;
    }
    return out.join(QLatin1Char('\n'));
}
