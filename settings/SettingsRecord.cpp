/*
 * Builds the default record for a device type and decides whether an edited record differs from
 * its saved snapshot, relying on the record's one-based arrays and its defaulted equality.
 */
#include "settings/SettingsRecord.h"

SettingsRecord DefaultSetting(int16_t deviceType) {
    SettingsRecord record;
    record.Model = deviceType;
    record.AllOffCall = false;
    record.EachOffCall = false;
    record.BlackOut = false;
    record.RegularMail = false;
    record.Receive = false;
    record.NumberAuth = false;
    record.ReceiveAfter1Min = false;
    record.WakeUpIgnore = false;
    record.Circuit = 1;
    record.InputType.fill(0);
    record.MustCall.fill(false);
    record.TelNum.fill(QString());
    record.RecNumber.fill(QString());
    record.TelType.fill(0);
    record.MaxFullChars = 50;
    record.MaxHalfChars = 50;
    record.KutenCode = true;
    record.IdCodeUsable = true;
    record.FreeMessage = false;
    record.ExtFreeMessage = false;
    record.MojiLimit = 2;
    record.CharWaitTime = 10;
    record.AbortTimer = 120;
    record.CallTimer = 30;
    record.ChatterTime.fill(700);
    record.BlackOutTime = 1000;
    record.RedialCount = 255;
    record.RegularTime = 24;
    record.IdCode = QStringLiteral("テスト");
    static const QString kDefaultMessages[kMessages] = {
        QStringLiteral("入力１　ＯＮ"), QStringLiteral("入力１　ＯＦＦ"),
        QStringLiteral("入力２　ＯＮ"), QStringLiteral("入力２　ＯＦＦ"),
        QStringLiteral("入力３　ＯＮ"), QStringLiteral("入力３　ＯＦＦ"),
        QStringLiteral("入力４　ＯＮ"), QStringLiteral("入力４　ＯＦＦ"),
        QStringLiteral("全解除"),       QStringLiteral("停電"),
        QStringLiteral("復電"),         QStringLiteral("定期通報"),
    };
    // Message counts from 1 and the literal table from 0, so Message[1] takes entry 0 and
    // Message[12] takes entry 11.
    for (int n = 1; n <= kMessages; ++n) record.Message[n] = kDefaultMessages[n - 1];
    record.CenterCmd.fill(QString());
    return record;
}

bool SettingChanged(const SettingsRecord& working, const SettingsRecord& saved) {
    // Model alone is not an unsaved change.
    SettingsRecord compared = working;
    // With Model made equal in the copy, the record's own equality decides on the remaining
    // fields, so a field added to the record later is compared without a change here.
    compared.Model = saved.Model;
    return !(compared == saved);
}
