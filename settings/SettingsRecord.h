#pragma once
// The whole configuration of one device.
#include "settings/OneBased.h"

#include <QString>
#include <cstdint>

inline constexpr int16_t DEVICE_TYPE_A = 5;  // analog line
inline constexpr int16_t DEVICE_TYPE_D = 6;  // mobile phone

inline constexpr int kDestinations = 6;
inline constexpr int kInputs = 4;
inline constexpr int kMessages = 12;
inline constexpr int kRecNumbers = 6;

struct SettingsRecord {
    int16_t Model = 0;                       // DEVICE_TYPE_A / DEVICE_TYPE_D
    bool AllOffCall = false;
    bool EachOffCall = false;
    bool BlackOut = false;
    bool RegularMail = false;
    int16_t Circuit = 0;                     // 0 auto, 1 push-button, 2 dial
    OneBased<int16_t, kInputs> InputType;    // 0 active on contact on, 1 on contact off
    OneBased<bool, kDestinations> MustCall;
    OneBased<QString, kDestinations> TelNum;
    OneBased<int16_t, kDestinations> TelType;  // 0 unused, 1 voice, 2 mail, 3 free ring, 4 tone modem
    int16_t MaxFullChars = 0;
    int16_t MaxHalfChars = 0;
    bool FreeMessage = false;
    bool ExtFreeMessage = false;
    bool KutenCode = false;
    bool IdCodeUsable = false;
    int16_t MojiLimit = 0;
    bool Receive = false;
    int16_t CharWaitTime = 0;
    int16_t AbortTimer = 0;
    int16_t CallTimer = 0;
    bool WakeUpIgnore = false;
    OneBased<int32_t, kInputs> ChatterTime;  // milliseconds
    int32_t BlackOutTime = 0;                // milliseconds
    int16_t RedialCount = 0;                 // 0-9, 255 no limit
    int16_t RegularTime = 0;                 // hours
    OneBased<QString, kRecNumbers> RecNumber;
    bool ReceiveAfter1Min = false;
    bool NumberAuth = false;
    QString IdCode;
    OneBased<QString, kMessages> Message;
    OneBased<QString, kDestinations> CenterCmd;

    bool operator==(const SettingsRecord&) const = default;
};

// The defaults of a record for the device type (Model = deviceType).
SettingsRecord DefaultSetting(int16_t deviceType);
// True when working differs from saved in any field but Model.
bool SettingChanged(const SettingsRecord& working, const SettingsRecord& saved);
