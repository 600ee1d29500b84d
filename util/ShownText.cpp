#include "util/ShownText.h"

#include <algorithm>

namespace {

bool IsControl(QChar c) { return c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F); }

}  // namespace

QString ControlsShown(const QString& text, bool keepLineBreaks) {
    const auto shown = [keepLineBreaks](QChar c) { return IsControl(c) && !(keepLineBreaks && c == QLatin1Char('\n')); };
    if (std::none_of(text.begin(), text.end(), shown)) return text;
    static constexpr char kHex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        if (!shown(c)) {
            out.append(c);
            continue;
        }
        const auto b = static_cast<uint8_t>(c.unicode());
        out.append(QLatin1Char('<')).append(QLatin1Char(kHex[b >> 4])).append(QLatin1Char(kHex[b & 0x0F])).append(QLatin1Char('>'));
    }
    return out;
}
