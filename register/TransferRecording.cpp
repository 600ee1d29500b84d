/*
 * Keeps the register's record of one transfer and turns recorded device images back into settings.
 * The constructor fills in what is known beforehand, Begin enters the record and keeps its id and
 * the register's location, and Finish completes that same record from the protocol's outcome.
 * Without an id Finish does nothing, so Begin must come first. Register errors end in Problem,
 * which keeps the first one and lets the transfer go on. After a read that did not decode, Finish
 * also searches earlier records for a write that may explain it.
 */
#include "register/TransferRecording.h"

#include "encoding/PhoneNumber.h"
#include "serial/PortMap.h"
#include "serial/SystemLog.h"
#include "settings/DecodedLimits.h"
#include "settings/DeviceImage.h"
#include "settings/ProgramData.h"
#include "transfer/TransferProtocol.h"
#include "util/ShownText.h"
#include "util/Version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Stored as the record's failureKind beside the readable failureText, so a changed string would no
// longer match records already written.
QString TransferFailureName(TransferFailure failure) {
    switch (failure) {
    case TransferFailure::None: return QStringLiteral("None");
    case TransferFailure::Link: return QStringLiteral("Link");
    case TransferFailure::Silent: return QStringLiteral("Silent");
    case TransferFailure::Denied: return QStringLiteral("Denied");
    case TransferFailure::WrongModel: return QStringLiteral("WrongModel");
    case TransferFailure::UnknownModel: return QStringLiteral("UnknownModel");
    case TransferFailure::Version: return QStringLiteral("Version");
    case TransferFailure::Verify: return QStringLiteral("Verify");
    case TransferFailure::Decode: return QStringLiteral("Decode");
    case TransferFailure::ImageBuild: return QStringLiteral("ImageBuild");
    case TransferFailure::Program: return QStringLiteral("Program");
    case TransferFailure::Cancelled: return QStringLiteral("Cancelled");
    }
    return {};
}

}  // namespace

// Works on a copy, because SplitOuterDigit takes the prefix off the string it is given.
QString DialledDigits(const QString& number) {
    QString rest = number;
    SplitOuterDigit(rest);
    QString digits;
    for (const QChar c : rest)
        if (c.isDigit()) digits += c;
    return digits;
}

// The list is compact and does not keep slot numbers: with destinations 1 and 3 set, their digits
// stand at positions 0 and 1.
QStringList DestinationDigits(const SettingsRecord& record) {
    QStringList out;
    for (int n = 1; n <= kDestinations; ++n) {
        if (record.TelType[n] == 0) continue;
        const QString digits = DialledDigits(record.TelNum[n]);
        if (!digits.isEmpty()) out << digits;
    }
    return out;
}

// Fills in what it can and returns early when a source gives nothing, so callers must expect empty
// fields.
RecordedPort IdentifyPort(const QString& devicePath) {
    RecordedPort id;
    id.path = devicePath;
    if (!devicePath.startsWith(QLatin1String("/dev/"))) return id;   // a simulated port
    // Resolves links down to the device node; empty when the path no longer exists, as after an
    // adapter is unplugged.
    const QString real = QFileInfo(devicePath).canonicalFilePath();
    if (devicePath.startsWith(QLatin1String("/dev/serial/by-id/"))) {
        id.stableName = devicePath;
    } else if (!real.isEmpty()) {
        const QDir byId(QStringLiteral("/dev/serial/by-id"));
        // The links lead to device nodes, which QDir::Files alone leaves out; QDir::System brings
        // them in.
        for (const QFileInfo& link : byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
            if (link.canonicalFilePath() == real) {
                id.stableName = link.absoluteFilePath();
                break;
            }
        }
    }
    if (real.isEmpty()) return id;
    // /sys/class/tty/ttyUSB0/device is the interface; its USB device above holds "serial".
    QString dir = QFileInfo(QStringLiteral("/sys/class/tty/") + QFileInfo(real).fileName() + QStringLiteral("/device"))
                      .canonicalFilePath();
    // Tries a directory, then its parent, so the nearest "serial" file wins. The climb ends after
    // five directories or at /sys.
    for (int up = 0; up < 5 && !dir.isEmpty() && dir != QLatin1String("/sys"); ++up) {
        QFile serial(dir + QStringLiteral("/serial"));
        if (serial.open(QIODevice::ReadOnly)) {
            // sysfs ends the value with a newline, which trimmed() removes.
            id.usbSerial = QString::fromLatin1(serial.readAll()).trimmed();
            break;
        }
        dir = QFileInfo(dir).absolutePath();
    }
    return id;
}

TransferRecording::TransferRecording(TransferKind kind, const QString& filePath, bool fileMatches,
                                     const SettingsRecord& settings) {
    record_.kind = kind;
    record_.programVersion = ProgramVersionString();
    if (!filePath.isEmpty()) {
        record_.filePath = QFileInfo(filePath).absoluteFilePath();
        QFile file(filePath);
        // The path is kept even when the content is not hashed; the hash stays empty if the file
        // differs from what is transferred or cannot be opened.
        if (fileMatches && file.open(QIODevice::ReadOnly)) record_.fileSha256 = Sha256Hex(file.readAll());
    }
    // For a read these stay empty until Finish can take them from the outcome's record.
    if (kind != TransferKind::Read) {
        record_.idCode = settings.IdCode;
        record_.numbers = DestinationDigits(settings);
    }
    record_.deviceModel = settings.Model;
}

// Later problems are dropped, so the caller has one warning to show. The closing sentence is
// joined on directly, so text should be a complete sentence.
void TransferRecording::Problem(const QString& text) {
    if (!warning_.isEmpty()) return;
    warning_ = text + QStringLiteral("転送は記録せずに続けます。");
    (void)AppendSysLogMsg(warning_);  // the caller shows the warning whether the log takes it or not
}

void TransferRecording::Begin() {
    QString problem;
    // Kept in the object so that Finish writes to the register where the record was begun, even if
    // the configured location changes meanwhile.
    location_ = ConfiguredRegisterLocation(&problem);
    if (!location_) return Problem(problem);
    std::unique_ptr<Register> reg = Register::Open(*location_, &problem);
    if (!reg) return Problem(problem);
    record_.started = QDateTime::currentDateTimeUtc();
    id_ = reg->Begin(record_, &problem);
    if (!id_) Problem(problem);
}

void TransferRecording::Finish(const TransferProtocol& protocol) {
    if (!id_ || !location_) return;   // the beginning was not recorded: said once already
    const TransferOutcome& found = protocol.Outcome();
    // A reference, not a copy: LookForInterruptedWrite later reads the port fields set through it.
    TransferRecord& r = record_;
    r.ended = QDateTime::currentDateTimeUtc();
    r.portNumber = protocol.TransferPort();
    if (r.portNumber > 0) {
        const RecordedPort port = IdentifyPort(ComPortPath(r.portNumber));
        r.portPath = port.path;
        r.portStableName = port.stableName;
        r.usbSerial = port.usbSerial;
    }
    // A device type of 0 leaves the model the constructor took from the settings.
    if (found.deviceType != 0) r.deviceModel = found.deviceType;
    r.firmwareVersion = found.firmVersion;
    const int length = protocol.ImageLength();
    // An image length of 0 gives an empty image, which SettingsOfRecord later reports as a record
    // without settings.
    r.image = length > 0 ? protocol.Image().left(std::min(length, kImageMaxLength)) : QByteArray();
    // Example for a write: 10 blocks compared and 3 of them rewritten make 13 read frames and 3
    // write frames, so 13 - 3 = 10 checked. The max keeps the count at 0 when more frames were
    // written than read.
    const TransferProtocol::Counters& stats = protocol.Stats();
    // The blocks written and verified: the count the user is told of a write that stopped.
    r.blocksWritten = protocol.IsReadMode() ? 0 : found.blocksWritten;
    // A write reads every block once to compare it, and each written block again to verify it.
    r.blocksChecked = protocol.IsReadMode() ? stats.readFrames : std::max(0, stats.readFrames - stats.writeFrames);
    if (protocol.IsReadMode() && found.record) {
        r.idCode = found.record->IdCode;
        r.numbers = DestinationDigits(*found.record);
    }
    // The order matters: a transfer that succeeded counts as a success even if cancelling was
    // asked for, and a cancelled one is not recorded as a failure, whatever failure it ended with.
    if (found.Succeeded()) {
        r.result = TransferResult::Success;
    } else if (protocol.Cancelled() || found.failure == TransferFailure::Cancelled) {
        r.result = TransferResult::Cancelled;
    } else {
        r.result = TransferResult::Failure;
        r.failureKind = TransferFailureName(found.failure);
        // With no model known, the text is made as for DEVICE_TYPE_A.
        r.failureText = FailureText(found.failure, r.deviceModel ? int16_t(r.deviceModel) : DEVICE_TYPE_A,
                                    found.connectedType, found.firmVersion);
    }
    QString problem;
    std::unique_ptr<Register> reg = Register::Open(*location_, &problem);
    if (!reg || !reg->Finish(*id_, r, &problem)) return Problem(problem);
    // Comes after the record is finished, so a failed search cannot cost the record.
    if (found.failure == TransferFailure::Decode) LookForInterruptedWrite(*reg);
}

void TransferRecording::LookForInterruptedWrite(Register& reg) {
    RegisterFilter filter;
    // The by-id name is preferred because a path such as /dev/ttyUSB0 can belong to another
    // adapter after replugging.
    filter.port = !record_.portStableName.isEmpty() ? record_.portStableName : record_.portPath;
    if (filter.port.isEmpty()) return;
    // A write further back than the 50 records listed is not found, and the note then stays empty.
    filter.limit = 50;
    QString problem;
    for (const TransferRecord& earlier : reg.List(filter, &problem)) {
        // This transfer's own record is already in the register, so it is skipped along with reads
        // and monitor sessions.
        if (earlier.id == *id_ || earlier.kind != TransferKind::Write) continue;
        // If that write succeeded the text is empty, which also ends the search: older failed
        // writes no longer matter.
        interruptedWrite_ = InterruptedWriteText(earlier);
        return;   // the last write through the device decides
    }
}

QString InterruptedWriteText(const TransferRecord& write) {
    if (write.kind != TransferKind::Write || write.result == TransferResult::Success) return QString();
    const QString when = write.started.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm"));
    const QString file = write.filePath.isEmpty() ? QString() : QStringLiteral("、") + ControlsShown(write.filePath);
    // Interrupted means the record was never completed; a cancelled or failed write gets the other
    // phrase.
    const QString how = write.result == TransferResult::Interrupted ? QStringLiteral("中断されたまま記録が終わっていません")
                                                                    : QStringLiteral("途中で終わっています");
    return QStringLiteral("記録簿によると、この装置への最後の書き込み（%1%2）は%3（書き込んだブロック %4）。")
        .arg(when, file, how)
        .arg(write.blocksWritten);
}

std::optional<SettingsRecord> SettingsOfRecord(const TransferRecord& record, const ProgramData& data, QString* problem) {
    if (record.image.isEmpty() || (record.deviceModel != DEVICE_TYPE_A && record.deviceModel != DEVICE_TYPE_D)) {
        if (problem) *problem = QStringLiteral("記録 %1 には本体の設定内容がありません。").arg(record.id);
        return std::nullopt;
    }
    // The decode is given exactly kImageBufferSize bytes: a longer image is cut, a shorter one
    // padded with zeros. Cutting first keeps the padding count from going below 0.
    QByteArray image = record.image.left(kImageBufferSize);
    image.append(QByteArray(kImageBufferSize - image.size(), '\0'));
    // The decode writes over a record that already holds the model's defaults.
    SettingsRecord settings = DefaultSetting(int16_t(record.deviceModel));
    if (const std::optional<Failure> error = DecodeDeviceImage(image, data.Codec(), settings)) {
        if (problem)
            *problem = QStringLiteral("記録 %1 の本体イメージを設定に戻せません（%2）。").arg(record.id).arg(error->text);
        return std::nullopt;
    }
    // Needs the decoded texts, so it must follow a successful decode.
    FitLimitsToDecodedTexts(settings, data);
    return settings;
}

// problem comes from Get when the record cannot be fetched, otherwise from the decode.
std::optional<SettingsRecord> RecordedSettings(Register& reg, int64_t id, const ProgramData& data, QString* problem) {
    const std::optional<TransferRecord> r = reg.Get(id, problem);
    if (!r) return std::nullopt;
    return SettingsOfRecord(*r, data, problem);
}
