// DecodeDeviceImage on arbitrary images up to 4097 bytes; an image that decodes is built
// again from the record and decodes to an equal record.
#include "FuzzSupport.h"

#include "app/ProgramDataOfRun.h"
#include "settings/DecodedLimits.h"
#include "settings/DeviceImage.h"
#include "settings/ProgramData.h"
#include "settings/SettingsRecord.h"

namespace {

const std::vector<MojiLimitRow>& Table() {
    static const std::vector<MojiLimitRow> table = ReadProgramData().MojiLimits();
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > static_cast<size_t>(kImageBufferSize) + 1) return 0;
    FuzzInit();
    // The first byte picks the type; the rest is the image.
    const int16_t type = (data[0] & 1) ? DEVICE_TYPE_D : DEVICE_TYPE_A;
    const QByteArray image(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    SettingsRecord decoded = DefaultSetting(type);
    if (DecodeDeviceImage(image, TheProgramData().Codec(), decoded)) return 0;
    // As a decode or a read does: the character limits are fitted to the texts; when none fits
    // the loss is announced and expected.
    if (FitLimitsToDecodedTexts(decoded, Table(), TheProgramData().Codec()).outcome == DecodedLimitsResult::Outcome::NoneFits) return 0;

    QByteArray rebuilt(kImageBufferSize, '\0');
    const ImageBuild built = BuildDeviceImage(decoded, TheProgramData().Codec(), rebuilt);
    if (built.error || built.end <= 0 || built.end > kImageMaxLength) return 0;  // refused: nothing to send
    SettingsRecord again = DefaultSetting(type);
    if (DecodeDeviceImage(rebuilt, TheProgramData().Codec(), again)) FuzzFail("rebuilt image does not decode");
    FitLimitsToDecodedTexts(again, Table(), TheProgramData().Codec());
    if (!(again == decoded)) FuzzFail("record changed by build and decode", RecordDifference(decoded, again));
    return 0;
}
