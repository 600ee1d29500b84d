#include "editor/CheckSettings.h"

// Placeholder until the validation rules land.

QString MessageLabelCaption(int n) {
    static const char16_t* const kCaptions[kMessages] = {
        u"入力１ ON", u"入力１ OFF", u"入力２ ON", u"入力２ OFF", u"入力３ ON", u"入力３ OFF",
        u"入力４ ON", u"入力４ OFF", u"全解除",    u"停電",       u"復電",      u"定期通報",
    };
    if (n < 1 || n > kMessages) return QString();
    return QString::fromUtf16(kCaptions[n - 1]);
}

QString SettingsCheckResult::BoxText() const { return QString(); }

SettingsCheckResult CheckSettingsRecord(const SettingsRecord&, const CStringList&) { return {}; }
