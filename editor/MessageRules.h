#pragma once
// Rules of the messages page: the sent text of a message, its live count and colours, the
// character-limit choice and the cleaning of stored texts.
#include "settings/ProgramData.h"
#include "settings/SettingsRecord.h"

#include <QString>
#include <array>
#include <vector>

// ")" after the identification code when free-message codes are on, "）" otherwise.
QString IdCodeSeparator(bool freeMessage);
// What the device sends for message n (1..kMessages): code, separator and message, or the
// message alone while the code is empty.
QString SentMessageText(const SettingsRecord& record, int n);
// MessageLength without its 16-bit ceiling, for texts of any length.
int CountedLength(const QString& text, int16_t fullLimit, int16_t halfLimit);

// A stored text as the page shows it: cut before its first NUL, trailing blanks removed.
QString ShownMessageText(const QString& stored);
// Puts the identification code and the messages of a record just opened or read into the form
// the page shows, so that showing them is no change.
void PutTextsInShownForm(SettingsRecord& record);

// How the page shows one message row.
struct MessageRowLook {
    bool labelRed = false;  // the sent text has a character that cannot be sent
    bool bold = false;      // the focused message
    int count = 0;          // length of the sent text
    bool countRed = false;  // count above MaxHalfChars
    bool operator==(const MessageRowLook&) const = default;
};
struct MessagesLook {
    bool idEnabled = true;  // IdCodeUsable
    bool idRed = false;     // the code alone has a character that cannot be sent
    std::array<MessageRowLook, kMessages + 1> rows{};  // [1..kMessages]
};
// focusedMessage: 1..kMessages, anything else for none; codec: the tables that judge the texts.
MessagesLook MessagesPageLook(const SettingsRecord& record, int focusedMessage, const MessageCodec& codec);

// The user chose entry n of the character-limit list: MojiLimit := n and the six limit
// fields from the entry; the identification code is emptied when the entry does not allow
// one. The entry comes from fresh (the program data's table) when it has row n, else
// from shown (the table the list was filled from). Nothing changes when neither has row n.
void ChooseMojiLimit(SettingsRecord& record, int n, const std::vector<MojiLimitRow>& fresh,
                     const std::vector<MojiLimitRow>& shown);
