#include "editor/SettingsDocument.h"

#include "settings/ProgramData.h"
#include "settings/SettingsFile.h"
#include "tests/support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

class SettingsDocumentTest : public ::testing::Test {
protected:
    // A settings file of the type holding tel1 as destination 1's number.
    QString File(const QString& name, int16_t type, const QString& tel1) {
        SettingsRecord record = DefaultSetting(type);
        record.TelNum[1] = tel1;
        const QString path = folder_.file(name);
        EXPECT_EQ(SaveSettings(path, record, SaveMode::Overwrite).outcome, SettingsSave::Written);
        return path;
    }
    TempProgramFolder folder_;
    const ProgramData data_ = ReadProgramData(folder_.file(QStringLiteral("DEFAULT.CFG")));
};

TEST_F(SettingsDocumentTest, NewIsUntitledUnchangedAndOfAKnownType) {
    for (const int16_t type : {int16_t{0}, DEVICE_TYPE_A, DEVICE_TYPE_D, int16_t{7}}) {
        SCOPED_TRACE(type);
        const SettingsDocument doc(type, data_);
        const int16_t expected = type == DEVICE_TYPE_D ? DEVICE_TYPE_D : DEVICE_TYPE_A;
        EXPECT_EQ(doc.DeviceType(), expected);
        EXPECT_EQ(doc.Record(), NewSettingsRecord(expected, data_));
        EXPECT_TRUE(doc.Path().isEmpty());
        EXPECT_TRUE(doc.FirmVersion().isEmpty());
        EXPECT_FALSE(doc.Changed());
    }
}

// Open, edit, a read that replaces it, a failed open and a failed save that keep it, save.
TEST_F(SettingsDocumentTest, OpenEditReadCancelAndSave) {
    const QString dFile = File(QStringLiteral("d.INI"), DEVICE_TYPE_D, QStringLiteral("0312345678"));
    SettingsDocument doc(DEVICE_TYPE_A, data_);
    ASSERT_EQ(doc.Open(dFile), SettingsLoad::Loaded);
    EXPECT_EQ(doc.DeviceType(), DEVICE_TYPE_D);   // the file's type
    EXPECT_EQ(doc.Path(), dFile);
    EXPECT_EQ(doc.Record().TelNum[1], QStringLiteral("0312345678"));
    EXPECT_FALSE(doc.Changed());

    // Typing a character and taking it away again is no change; a change of case is one.
    doc.Record().IdCode += QStringLiteral("x");
    EXPECT_TRUE(doc.Changed());
    doc.Record().IdCode.chop(1);
    EXPECT_FALSE(doc.Changed());
    doc.Record().Model = DEVICE_TYPE_A;   // the type alone is no unsaved change
    EXPECT_FALSE(doc.Changed());
    doc.Record().Model = DEVICE_TYPE_D;
    doc.Record().TelNum[1] = QStringLiteral("0312345679");
    EXPECT_TRUE(doc.Changed());
    const SettingsRecord edited = doc.Record();

    // What cannot be opened or written leaves the document as it was.
    EXPECT_EQ(doc.Open(folder_.file(QStringLiteral("missing.INI"))), SettingsLoad::NoFile);
    EXPECT_EQ(doc.SaveAs(folder_.file(QStringLiteral("no/such/folder/x.INI"))).outcome, SettingsSave::Failed);
    EXPECT_EQ(doc.Record(), edited);
    EXPECT_EQ(doc.Path(), dFile);
    EXPECT_EQ(doc.DeviceType(), DEVICE_TYPE_D);
    EXPECT_TRUE(doc.Changed());

    // Save writes the edit and makes it the saved copy.
    ASSERT_EQ(doc.Save().outcome, SettingsSave::Written);
    EXPECT_FALSE(doc.Changed());
    SettingsRecord onDisk;
    ASSERT_EQ(LoadSettings(dFile, DEVICE_TYPE_A, onDisk), SettingsLoad::Loaded);
    EXPECT_EQ(onDisk.TelNum[1], QStringLiteral("0312345679"));

    // A read that brings nothing (cancelled, failed, an empty device) keeps the settings, the
    // file and the type; the device's version is taken.
    doc.Record().TelNum[2] = QStringLiteral("0312345678");
    const SettingsRecord unsaved = doc.Record();
    EXPECT_FALSE(doc.TakeTransfer(QStringLiteral("1.23"), DEVICE_TYPE_A, std::nullopt));
    EXPECT_EQ(doc.Record(), unsaved);
    EXPECT_EQ(doc.Path(), dFile);
    EXPECT_EQ(doc.DeviceType(), DEVICE_TYPE_D);
    EXPECT_TRUE(doc.Changed());
    EXPECT_EQ(doc.FirmVersion(), QStringLiteral("1.23"));
    EXPECT_FALSE(doc.TakeTransfer(QString(), DEVICE_TYPE_D, std::nullopt));   // a write to a silent device
    EXPECT_EQ(doc.FirmVersion(), QStringLiteral("1.23"));

    // A read replaces everything: untitled, unchanged, of the device's type, texts as shown.
    SettingsRecord read = DefaultSetting(DEVICE_TYPE_A);
    read.Message[1] = QStringLiteral("入力１") + QString(3, QLatin1Char(' '));
    EXPECT_TRUE(doc.TakeTransfer(QString(), DEVICE_TYPE_A, read));
    EXPECT_EQ(doc.DeviceType(), DEVICE_TYPE_A);
    EXPECT_TRUE(doc.Path().isEmpty());
    EXPECT_EQ(doc.Record().Message[1], QStringLiteral("入力１"));
    EXPECT_FALSE(doc.Changed());
    EXPECT_EQ(doc.FirmVersion(), QStringLiteral("1.23"));

    // Save as names the document after the new file; New forgets the name.
    doc.Record().IdCode = QStringLiteral("現場");
    const QString asPath = folder_.file(QStringLiteral("新しい.INI"));
    ASSERT_EQ(doc.SaveAs(asPath).outcome, SettingsSave::Written);
    EXPECT_EQ(doc.Path(), asPath);
    EXPECT_FALSE(doc.Changed());
    ASSERT_EQ(LoadSettings(asPath, DEVICE_TYPE_A, onDisk), SettingsLoad::Loaded);
    EXPECT_EQ(onDisk.IdCode, QStringLiteral("現場"));
    doc.New(DEVICE_TYPE_D, data_);
    EXPECT_TRUE(doc.Path().isEmpty());
    EXPECT_EQ(doc.DeviceType(), DEVICE_TYPE_D);
    EXPECT_EQ(doc.FirmVersion(), QStringLiteral("1.23"));   // the device last talked to
}

}  // namespace
