#pragma once
// The windows are laid out in twips for the Windows Japanese fonts; here those font names map
// to metric-compatible IPA fonts, and twips map to logical pixels.
#include <QFont>
#include <QString>

// "ＭＳ ゴシック" -> IPAGothic, "MS UI Gothic" -> IPAPGothic, "ＭＳ 明朝" -> IPAMincho, ...
void InstallFontSubstitutions();

// A font by its Windows name at a point size.
QFont WinFont(const QString& windowsName, double pointSize, bool bold = false);

// 15 twips make one logical pixel at 96 dpi; Qt scales logical pixels on high-dpi screens.
constexpr int Twips(int twips) { return (twips + 7) / 15; }
