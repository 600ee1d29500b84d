// Message coding on arbitrary text: decoding, encoding with every choice of codings, lengths;
// a text that CanEncodeMessage accepts comes back from encoding and decoding.
#include "FuzzSupport.h"

#include "app/ProgramDataOfRun.h"
#include "encoding/CodeTables.h"
#include "encoding/MessageCoding.h"
#include "settings/ProgramData.h"
#include "util/Cp932.h"

namespace {

// What decoding gives back for the text: each character in the form of the coding the encoder
// picks (kuten before the extended table before the free table).
QString ExpectedBack(const QString& text, bool free, bool ext, bool kuten) {
    QString out;
    for (QChar ch : text) {
        QString display;
        if (kuten && !KutenOf(ch).isEmpty()) out += cp932::Decode(cp932::Encode(QString(ch)));
        else if (ext && !TheProgramData().Codec().ExtCodeOf(ch, &display).isEmpty()) out += display;
        else if (free && !TheProgramData().Codec().FreeCodeOf(ch, &display).isEmpty()) out += display;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    FuzzInit();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)TheProgramData().Codec().DecodeMessage(text);
    (void)MessageLength(text, 15, 32);
    (void)MessageLength(text, 32, 32);
    (void)AllDigits(text);
    for (int flags = 0; flags < 8; ++flags) {
        const bool free = flags & 1, ext = flags & 2, kuten = flags & 4;
        const QString digits = TheProgramData().Codec().EncodeMessage(text, free, ext, kuten);
        if (!AllDigits(QString(digits).remove(u'*').remove(u'#'))) FuzzFail("encoding holds a non-dial character");
        if (!TheProgramData().Codec().CanEncodeMessage(text, free, ext, kuten)) continue;
        const QString back = TheProgramData().Codec().DecodeMessage(digits);
        if (back != ExpectedBack(text, free, ext, kuten)) FuzzFail("encode/decode", text + QStringLiteral(" -> ") + digits + QStringLiteral(" -> ") + back);
    }
    for (QChar ch : text) {
        const QString kuten = KutenOf(ch);
        if (!kuten.isEmpty() && JisToSjis(KutenTextToJis(kuten)) != cp932::CodeOf(ch.unicode()))
            FuzzFail("kuten round trip");
    }
    return 0;
}
