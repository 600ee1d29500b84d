#pragma once
// After a device image is decoded: the image does not carry the character-limit choice, so the
// decoded record keeps the default one. When its messages or identification code need a coding
// that choice does not allow (free-message runs, extended runs, kuten codes), the first choice
// of the character-limit table that codes every one of them again the same way is taken.
#include "settings/ProgramData.h"
#include "settings/SettingsRecord.h"

#include <QString>
#include <cstdint>
#include <vector>

struct DecodedLimitsResult {
    enum class Outcome {
        Unchanged,  // the record's choice already codes every text
        Chosen,     // row `row` of the table was made the record's choice
        NoneFits,   // no row does; the record keeps its choice (texts will be cut)
    };
    Outcome outcome = Outcome::Unchanged;
    int16_t row = -1;
};

// The texts code again to the same text under the given codings with the codec's tables
// (identification code with its closing parenthesis, as the image carries it).
bool DecodedTextsFit(const SettingsRecord& record, bool free, bool ext, bool kuten, const MessageCodec& codec);

// Makes the record's character-limit choice fit its decoded texts (see above).
DecodedLimitsResult FitLimitsToDecodedTexts(SettingsRecord& record, const std::vector<MojiLimitRow>& table,
                                            const MessageCodec& codec);
// The same with the table and the code tables of the data.
DecodedLimitsResult FitLimitsToDecodedTexts(SettingsRecord& record, const ProgramData& data);

// One line for the trace window or the command line; empty when nothing needs saying.
QString DecodedLimitsNote(const DecodedLimitsResult& result);
