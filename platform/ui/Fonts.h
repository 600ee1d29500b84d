#pragma once
// The windows are laid out in twips for the Windows Japanese fonts; here those font names map
// to metric-compatible IPA fonts, and twips map to logical pixels.
#include <QFont>
#include <QFontMetrics>
#include <QString>

// "ＭＳ ゴシック" -> IPAGothic, "MS UI Gothic" -> IPAPGothic, "ＭＳ 明朝" -> IPAMincho, ...
void InstallFontSubstitutions();

// Reads the system's font configuration and font caches, as Qt's font database does at its first
// use (some milliseconds of XML and cache files). Any thread, also before the application object
// exists: on a thread of its own while the window system starts, the first font costs that much
// less.
void LoadFontConfiguration();

// A font by its Windows name at a point size.
QFont WinFont(const QString& windowsName, double pointSize, bool bold = false);

// 15 twips make one logical pixel at 96 dpi; Qt scales logical pixels on high-dpi screens.
constexpr int Twips(int twips) { return (twips + 7) / 15; }

// The text with each line that is wider than width broken after its last phrase end that fits
// ("、", "を", "…"), so that a wrapping label does not split a word; a line without such a
// place is left to the label.
QString FitLines(const QString& text, const QFontMetrics& metrics, int width);
