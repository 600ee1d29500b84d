#pragma once
// The main window's texts and small rules, apart from the window.
#include "settings/SettingsRecord.h"

#include <QString>
#include <cstdint>

// "(無題) - " or fileName + " - ", then the product part of the type.
QString MainWindowCaption(const QString& fileName, int16_t deviceType);
// "非常通報装置 Kavrin 500A の設定(アナログ回線タイプ)" / "... 500D の設定(携帯電話タイプ)".
QString ProductCaption(int16_t deviceType);
// The fixed process message above the tab strip.
QString ProcessMessage();
// "本体バージョン " + firmVersion, or "本体バージョン ???" while it is empty.
QString FirmVersionLabel(const QString& firmVersion);
QString FirmVersionTooltip();
// Caption of the type switch: "Ｄタイプの設定" while A is current, "Ａタイプの設定" while D is.
QString ChangeTypeCaption(int16_t deviceType);
// History item n (0-based): "&" + last digit of n+1 + " " + path (its own "&" doubled).
QString HistoryItemCaption(int n, const QString& path);
// True when a destination is of kind mobile mail (2) or tone modem (4): the messages tab may open.
bool MessagesTabAllowed(const SettingsRecord& record);
QString MessagesTabRefusal();
// The unsaved-changes question.
QString ConfirmSaveTitle();
QString ConfirmSaveText();
// The failure of Open and of a recent file; reason (the load's, one sentence) on a line of its
// own when known.
QString OpenFailedText(const QString& path, const QString& reason = QString());
QString OpenFailedTitle();
// A save that failed (folder not writable, file locked, ...).
// reason: what went wrong, one sentence (empty when not known).
QString SaveFailedText(const QString& path, const QString& reason = QString());
// The settings file filter of the file dialogs.
QString SettingsFileFilter();
// A path chosen in a file dialog, with ".INI" appended when its name has no extension.
QString WithDefaultExtension(const QString& path);
// Title of boxes without a title of their own.
QString ApplicationTitle();
