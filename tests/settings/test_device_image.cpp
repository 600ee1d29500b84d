/*
 * Checks the byte layout of the device image in both directions: a SettingsRecord is built into
 * bytes at pinned offsets, and bytes are decoded back into a record. The fixture keeps the record,
 * the image buffer and the recorded message boxes as members, so Build uses what a test put into
 * record_, while Decoded overwrites it. Below offset 168 everything has a fixed place: the end
 * offset at 32, the pointers from 34 to 73, then flags, phone numbers and times. Behind that lie
 * the items of varying length and the table of permitted numbers. Faulty records and damaged or
 * random images are covered too, with the fault seen both as a report and as a plain return value.
 */
#include "app/ProgramDataOfRun.h"
#include "settings/DeviceImage.h"

#include "encoding/CodeTables.h"
#include "serial/SystemLog.h"
#include "settings/ProgramData.h"
#include "settings/SettingsRecord.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <random>

namespace {

QByteArray Hex(const char* hex) { return QByteArray::fromHex(hex); }

// Small code tables of our own: half-width ｱ (11), ｲ (12) and ")" (20) in the free table.
void WriteTestCodeTables(const TempProgramFolder& folder) {
    // This replaces the whole DEFAULT.CFG, so the three codes are the entire free table and the
    // expected bytes do not depend on the shipped one. The load has to follow the write, or the
    // codec would still use the former tables.
    WriteBytes(folder.file(QStringLiteral("DEFAULT.CFG")),
               Cp932Lines({QStringLiteral("[フリーメッセージコード]"), QStringLiteral("11=ｱ ｱ"),
                           QStringLiteral("12=ｲ ｲ"), QStringLiteral("20=) )")}));
    LoadProgramData();
}

class DeviceImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteTestCodeTables(folder_);
        // The handler captures this fixture, so TearDown has to take it out again before the
        // object goes away.
        SetShowLogMsgHandler([this] { ++logRefreshes_; });
    }
    void TearDown() override { SetShowLogMsgHandler({}); }

    // Clears the recorded boxes and log-box refreshes of the previous case.
    void ClearReports() {
        ui_.clear();
        logRefreshes_ = 0;
    }

    // Defaults without anything in the variable area.
    void ClearVariable() {
        // Only texts are emptied. CenterCmd and RecNumber are left alone, as the defaults have
        // none, and so are the flags, FreeMessage among them.
        record_.IdCode.clear();
        record_.Message.fill(QString());
    }

    // Builds into a buffer pre-filled with 0xAB, so untouched bytes show.
    int Build() {
        image_ = QByteArray(kImageBufferSize, static_cast<char>(0xAB));
        return BuildReported(record_, image_);
    }
    QByteArray At(int offset, int size) const { return image_.mid(offset, size); }

    // Decodes into record_ (the defaults first), the fault reported as the transfer reports it.
    SettingsRecord Decoded(const QByteArray& image, int16_t* rc = nullptr) {
        // This discards whatever the test had in record_. A test that compares against its own
        // settings has to copy them before it calls Decoded.
        record_ = DefaultSetting(DEVICE_TYPE_A);
        const int16_t r = DecodeReported(image, record_);
        if (rc) *rc = r;
        return record_;
    }

    SettingsRecord record_ = DefaultSetting(DEVICE_TYPE_A);
    TempProgramFolder folder_;
    ScriptedUi ui_;
    // Declared after ui_, so it is destroyed first and the scripted UI outlives its use.
    ScopedUi scoped_{ui_};
    QByteArray image_;
    int logRefreshes_ = 0;
};

TEST_F(DeviceImageTest, NothingVariableGives170Bytes) {
    ClearVariable();
    // With no items the table starts at 168 and consists of its two-byte terminator alone: 168 + 2
    // = 170, stored as AA 00 at offset 32. The table pointer at 72 is set even so, to A8 00, which
    // is 168.
    ASSERT_EQ(Build(), 170);
    EXPECT_EQ(At(0, 32), QByteArray(32, '\0'));
    EXPECT_EQ(At(32, 2), Hex("AA00"));
    EXPECT_EQ(At(34, 38), QByteArray(38, '\0'));  // every item pointer 0
    EXPECT_EQ(At(72, 2), Hex("A800"));
    // Defaults: push-button line, no flags, kinds 0, timers 10/120/30, 700 ms = 35, 1000 ms = 50.
    EXPECT_EQ(At(74, 7), Hex("00000000000000"));
    // Six phone numbers of 12 bytes each. An unused one is filled with F nibbles.
    EXPECT_EQ(At(81, 72), QByteArray(72, static_cast<char>(0xFF)));
    // Three timers of one byte come first (0A 78 1E are 10, 120 and 30), then four chatter times
    // and the blackout time as words in units of 20 ms, then two more single bytes.
    EXPECT_EQ(At(153, 15), Hex("0A781E2300230023002300" "3200" "FF18"));
    EXPECT_EQ(At(168, 2), Hex("0000"));
    EXPECT_EQ(static_cast<uint8_t>(image_[170]), 0xAB);  // nothing past the end
    EXPECT_TRUE(ui_.messageBoxes().empty());
}

TEST_F(DeviceImageTest, SinglePermittedNumberGives185Bytes) {
    ClearVariable();
    record_.RecNumber[1] = QStringLiteral("1234567890");
    record_.RecNumber[3] = QStringLiteral("999");  // after a gap: not counted
    // One pointer and the terminator take 4 bytes, and the number has a fixed size of 13 bytes
    // whatever its length: 168 + 4 + 13 = 185. The ten digits fill 5 of the 13 bytes and FF the
    // other 8. "999" in slot 3 adds nothing, because counting ends at the empty slot 2.
    ASSERT_EQ(Build(), 185);
    EXPECT_EQ(At(32, 2), Hex("B900"));
    EXPECT_EQ(At(72, 2), Hex("A800"));
    EXPECT_EQ(At(168, 17), Hex("AC000000" "1234567890FFFFFFFFFFFFFFFF"));
}

TEST_F(DeviceImageTest, NibbleItemsAndPointers) {
    ClearVariable();
    record_.IdCode = QStringLiteral("あ");           // "#0402" + "）" "#0143"
    record_.Message[2] = QStringLiteral("ｱ");        // no free codes allowed: nothing left
    record_.CenterCmd[1] = QStringLiteral("D9D8,");  // odd: F in the last low nibble
    record_.CenterCmd[6] = QStringLiteral("0,,1");   // even: a whole FF byte
    // The parts in order: identification code 6, message 1, procedures 3 and 3, and the bare table
    // terminator 2, which makes 183. Each pointer below follows from adding these up: 168, 174,
    // 175, 178 and 181.
    ASSERT_EQ(Build(), 168 + 6 + 1 + 3 + 3 + 2);
    EXPECT_EQ(At(34, 2), Hex("A800"));
    // Each character takes one nibble, with "*" as A, "#" as B and "," as C. "#0402#0143" thus
    // packs into five bytes, and the even count calls for a separate FF as the end. The closing
    // parenthesis is not in IdCode; the build adds it.
    EXPECT_EQ(At(168, 6), Hex("B0402B0143FF"));
    EXPECT_EQ(At(38, 2), Hex("AE00"));  // message 2 at 174
    // Even a message with no codes left keeps its pointer and one FF byte, unlike an empty text,
    // whose pointer is 0.
    EXPECT_EQ(At(174, 1), Hex("FF"));
    EXPECT_EQ(At(60, 2), Hex("AF00"));
    EXPECT_EQ(At(175, 3), Hex("D9D8CF"));
    EXPECT_EQ(At(70, 2), Hex("B200"));
    EXPECT_EQ(At(178, 3), Hex("0CC1FF"));
    EXPECT_EQ(At(72, 2), Hex("B500"));

    // With free codes the closing parenthesis is the half-width one.
    record_.FreeMessage = true;
    record_.KutenCode = false;
    record_.IdCode = QStringLiteral("ｲ");  // "*2*2" "12" "20"
    Build();
    // "*2*2" switches to the free codes and packs as A2 A2; 12 is ｲ and 20 is the added
    // parenthesis from the test's own table.
    EXPECT_EQ(At(168, 5), Hex("A2A21220FF"));
}

TEST_F(DeviceImageTest, FixedFieldsPinBits) {
    // The circuit is spread over two bits of byte 74: 0 sets bit 0x01, 2 sets bit 0x10, and 1 sets
    // neither.
    struct Case { int16_t circuit; uint8_t flags1; int16_t decoded; } cases[] = {
        {0, 0x01, 0}, {1, 0x00, 1}, {2, 0x10, 2},
    };
    for (const Case& c : cases) {
        record_ = DefaultSetting(DEVICE_TYPE_A);
        record_.Circuit = c.circuit;
        Build();
        EXPECT_EQ(static_cast<uint8_t>(image_[74]), c.flags1) << c.circuit;
        EXPECT_EQ(Decoded(image_).Circuit, c.decoded) << c.circuit;
    }
    record_ = DefaultSetting(DEVICE_TYPE_A);
    Build();
    image_[74] = static_cast<char>(0x11);  // both line bits: automatic wins
    EXPECT_EQ(Decoded(image_).Circuit, 0);

    // Each flag in its own byte and bit, and read back from there alone.
    struct Flag { const char* name; void (*set)(SettingsRecord&); int at; uint8_t bit; } flags[] = {
        {"AllOffCall", [](SettingsRecord& s) { s.AllOffCall = true; }, 74, 0x02},
        {"BlackOut", [](SettingsRecord& s) { s.BlackOut = true; }, 74, 0x04},
        {"EachOffCall", [](SettingsRecord& s) { s.EachOffCall = true; }, 74, 0x08},
        {"Receive", [](SettingsRecord& s) { s.Receive = true; }, 74, 0x20},
        {"WakeUpIgnore", [](SettingsRecord& s) { s.WakeUpIgnore = true; }, 74, 0x40},
        {"RegularMail", [](SettingsRecord& s) { s.RegularMail = true; }, 74, 0x80},
        {"NumberAuth", [](SettingsRecord& s) { s.NumberAuth = true; }, 75, 0x01},
        {"ReceiveAfter1Min", [](SettingsRecord& s) { s.ReceiveAfter1Min = true; }, 75, 0x02},
        {"InputType(1)", [](SettingsRecord& s) { s.InputType[1] = 1; }, 79, 0x01},
        {"InputType(4)", [](SettingsRecord& s) { s.InputType[4] = 1; }, 79, 0x08},
        {"MustCall(2)", [](SettingsRecord& s) { s.MustCall[2] = true; }, 80, 0x02},
        {"MustCall(6)", [](SettingsRecord& s) { s.MustCall[6] = true; }, 80, 0x20},
    };
    for (const Flag& f : flags) {
        record_ = DefaultSetting(DEVICE_TYPE_A);
        f.set(record_);
        // Saved here because record_ is reset twice before the comparison at the end of the loop.
        SettingsRecord expected = record_;
        Build();
        // All seven bytes from 74 to 80 are compared, so a flag that also touched a neighbouring
        // bit or byte would fail. The offset in the slice is f.at - 74.
        EXPECT_EQ(At(74, 7), Hex("00000000000000").replace(f.at - 74, 1, QByteArray(1, static_cast<char>(f.bit))))
            << f.name;
        record_ = DefaultSetting(DEVICE_TYPE_A);
        Build();
        // The bit is put into an image built from the defaults, which tests the decoder without
        // relying on the builder to place the bit. Two mistakes that cancel out would pass a plain
        // round trip.
        image_[f.at] = static_cast<char>(f.bit);
        EXPECT_EQ(Decoded(image_), expected) << f.name;
    }

    record_ = DefaultSetting(DEVICE_TYPE_A);
    record_.TelNum[2] = QStringLiteral("090123456789012345678901");
    record_.BlackOutTime = 600000;
    // Times are cut down to whole units of 20 ms: 710 / 20 gives 35, stored as 23 00, and reads
    // back as 700. The 600000 of BlackOutTime divides evenly into 30000, which is 0x7530 and is
    // stored as 30 75.
    record_.ChatterTime[4] = 710;
    record_.TelType[1] = 2;
    record_.TelType[2] = 15;
    record_.TelType[5] = 4;
    Build();
    EXPECT_EQ(At(93, 12), Hex("090123456789012345678901"));
    EXPECT_EQ(At(164, 2), Hex("3075"));
    EXPECT_EQ(At(162, 2), Hex("2300"));
    // Two kinds share a byte, the odd-numbered one in the low nibble: kinds 1 and 2 (2 and 15)
    // make F2, 3 and 4 make 00, and 5 and 6 (4 and 0) make 04.
    EXPECT_EQ(At(76, 3), Hex("F20004"));
    const SettingsRecord back = Decoded(image_);
    EXPECT_EQ(back.TelNum[2], QStringLiteral("090123456789012345678901"));
    EXPECT_EQ(back.BlackOutTime, 600000);
    EXPECT_EQ(back.ChatterTime[4], 700);
}

TEST_F(DeviceImageTest, RoundTripOfEveryImageField) {
    // The second pass uses texts without half-width kana, since with FreeMessage off such
    // characters are left out of the image and could not come back.
    for (bool free : {true, false}) {
        record_ = DefaultSetting(DEVICE_TYPE_A);
        SettingsRecord& s = record_;
        s.FreeMessage = free;
        s.KutenCode = true;
        s.AllOffCall = true;
        s.EachOffCall = true;
        s.RegularMail = true;
        s.Receive = true;
        s.WakeUpIgnore = true;
        s.NumberAuth = true;
        s.ReceiveAfter1Min = true;
        s.Circuit = 2;
        s.InputType[1] = 1;
        s.InputType[3] = 1;
        s.InputType[4] = 1;
        s.MustCall[1] = s.MustCall[3] = s.MustCall[6] = true;
        // The second number has 24 digits and fills its 12 bytes, so there is no F to end it and
        // the decoder has to stop at the field size.
        const QString numbers[] = {QStringLiteral("0,,0312345678"), QStringLiteral("090123456789012345678901"),
                                   QStringLiteral("*#,1"), QString(), QStringLiteral("12"), QStringLiteral("0")};
        const int16_t kinds[] = {1, 2, 3, 4, 0, 15};
        for (int n = 1; n <= 6; ++n) {
            s.TelNum[n] = numbers[n - 1];
            s.TelType[n] = kinds[n - 1];
            // Number n has 4 * n digits, from "0101" for n = 1 up to 24 digits for n = 6. All six
            // slots are filled, as a gap would end the list.
            s.RecNumber[n] = QStringLiteral("0%1").arg(n).repeated(n * 2).left(24);
        }
        s.CharWaitTime = 255;
        s.AbortTimer = 0;
        s.CallTimer = 77;
        // The chatter times are multiples of 20, so the cut to whole units loses nothing and they
        // can be compared exactly. 65000 units is close to the most a word can hold, 65535.
        s.ChatterTime[1] = 20;
        s.ChatterTime[2] = 700;
        s.ChatterTime[3] = 1300000;  // 65000 units
        s.ChatterTime[4] = 40;
        s.BlackOutTime = 600000;
        s.RedialCount = 9;
        s.RegularTime = 255;
        // The build adds a closing parenthesis to the identification code, so decoding has to take
        // that one off again: "ｱあ" must return without any, while "テスト）" keeps its own.
        s.IdCode = free ? QStringLiteral("ｱあ") : QStringLiteral("テスト）");  // a kept closing parenthesis
        // The digit wraps after 9, so messages 11 and 12 have the same texts as 1 and 2. Equal
        // texts must still come back in each slot.
        for (int n = 1; n <= 12; ++n) s.Message[n] = QStringLiteral("入力%1　ＯＮ").arg(QChar(u'０' + n % 10));
        if (free) s.Message[3] = QStringLiteral("ｱｲ停電ｲ");
        // An empty message in the middle leaves its pointer at 0 and does not end the list, unlike
        // a gap in the permitted numbers.
        s.Message[5].clear();
        const QString procedures[] = {QStringLiteral("D9D8"), QStringLiteral("0,,123D0D8D7"), QString(),
                                      QStringLiteral("E#*"), QStringLiteral("D5D6"), QStringLiteral("1")};
        for (int n = 1; n <= 6; ++n) s.CenterCmd[n] = procedures[n - 1];
        const SettingsRecord original = s;

        const int end = Build();
        ASSERT_GT(end, 170);
        ASSERT_LE(end, kImageMaxLength);
        // Starts at a value that is not a result, so a decoder result that never arrived would not
        // pass for success.
        int16_t rc = 1;
        SettingsRecord back = Decoded(image_, &rc);
        ASSERT_EQ(rc, 0);
        // Not carried by the image: those keep the defaults.
        SettingsRecord expected = original;
        // Taking over the decoded value keeps this one field out of the whole-record comparison;
        // the next line pins it to false.
        expected.FreeMessage = back.FreeMessage;
        EXPECT_FALSE(back.FreeMessage);
        EXPECT_EQ(back, expected) << "free=" << free;
    }
}

TEST_F(DeviceImageTest, BuilderFailures) {
    // Each change puts one value outside its place in the image: the timers and counts have one
    // byte, 0 to 255, and a TelType one nibble, 0 to 15.
    struct Case { const char* name; void (*change)(SettingsRecord&); } cases[] = {
        {"CharWaitTime 256", [](SettingsRecord& s) { s.CharWaitTime = 256; }},
        {"AbortTimer -1", [](SettingsRecord& s) { s.AbortTimer = -1; }},
        {"CallTimer 300", [](SettingsRecord& s) { s.CallTimer = 300; }},
        {"RedialCount 256", [](SettingsRecord& s) { s.RedialCount = 256; }},
        {"RegularTime 1000", [](SettingsRecord& s) { s.RegularTime = 1000; }},
        {"TelType 16", [](SettingsRecord& s) { s.TelType[3] = 16; }},
        {"TelType -1", [](SettingsRecord& s) { s.TelType[6] = -1; }},
    };
    for (const Case& c : cases) {
        record_ = DefaultSetting(DEVICE_TYPE_A);
        c.change(record_);
        ClearReports();
        EXPECT_EQ(Build(), 0) << c.name;
        EXPECT_EQ(logRefreshes_, 1) << c.name;
        // A failed build returns 0 and leaves the caller's buffer exactly as it was, with no
        // half-written image.
        EXPECT_EQ(image_, QByteArray(kImageBufferSize, static_cast<char>(0xAB))) << c.name;
        ASSERT_EQ(ui_.messageBoxes().size(), 1u) << c.name;
        EXPECT_TRUE(ui_.messageBoxes()[0].text.startsWith(QStringLiteral("6:オーバーフローしました。"))) << c.name;
        EXPECT_TRUE(ui_.messageBoxes()[0].text.contains(QStringLiteral(")mdlKV400FileIO.("))) << c.name;
    }
}

TEST_F(DeviceImageTest, SizeLimit) {
    // Nothing else variable: end = 170 + L/2 + 1 for one procedure of L characters.
    struct Case { int length; int result; bool error; } cases[] = {
        {7850, 4096, false}, {7852, 4097, true}, {20000, 0, true},
    };
    for (const Case& c : cases) {
        ClearVariable();
        record_.CenterCmd[1] = QString(c.length, QLatin1Char('1'));
        ClearReports();
        EXPECT_EQ(Build(), c.result) << c.length;
        ASSERT_EQ(ui_.messageBoxes().size(), c.error ? 1u : 0u) << c.length;
        EXPECT_EQ(logRefreshes_, c.error ? 1 : 0) << c.length;
        if (c.error) {
            EXPECT_TRUE(ui_.messageBoxes()[0].text.startsWith(
                QStringLiteral("-2147221503:EEPROM Data が最大サイズを超えました(")));
            EXPECT_TRUE(ui_.messageBoxes()[0].text.contains(QStringLiteral(")mdlKV400FileIO.(")));
        }
    }
    // The message box is not the only report: the same fault also reaches the log file. The bytes
    // are searched for the ASCII part of the text, which does not depend on the file's encoding.
    EXPECT_TRUE(ReadBytes(folder_.file(QStringLiteral("SYSTEM.LOG"))).contains("EEPROM Data"));
}

// An image that is not what a whole write leaves (a write stopped part way, a damaged memory) is
// refused before anything is decoded, with the damage in the logged fault.
TEST_F(DeviceImageTest, DecoderRefusesInconsistentImages) {
    ClearVariable();
    record_.FreeMessage = true;
    record_.IdCode = QStringLiteral("ｱ");
    record_.Message[2] = QStringLiteral("ｱｲ");
    record_.CenterCmd[1] = QStringLiteral("D1123");
    record_.RecNumber[1] = QStringLiteral("0312345678");
    const int end = Build();
    const QByteArray good = image_;
    int16_t rc = 1;
    // The undamaged image must decode first, or the refusals below would prove nothing about the
    // damage.
    EXPECT_EQ(Decoded(good, &rc).Message[2], QStringLiteral("ｱｲ"));
    ASSERT_EQ(rc, 0) << (ui_.messageBoxes().empty() ? std::string() : ui_.messageBoxes()[0].text.toStdString());
    // The low byte is enough, as the few short items here all start below offset 256.
    const int message = good.at(38) & 0xFF, procedure = good.at(60) & 0xFF, table = good.at(72) & 0xFF;

    const auto word = [](int v) {
        QByteArray w(2, '\0');
        w[0] = char(v & 0xFF);
        w[1] = char(v >> 8);
        return w;
    };
    // Each case changes one place in the good image and names a piece of the expected reason.
    // Offsets 36 and 62 are the pointers of message 1 and procedure 2, both unused in the good
    // image, so pointing them somewhere adds an item. At message + 4 is the FF that ends "A2 A2 11
    // 12", so overwriting it makes the message run on, while FF in its first byte ends it early
    // and leaves bytes that belong to no item.
    struct Case { const char* name; int at; QByteArray bytes; const char* why; } cases[] = {
        {"message pointer past the buffer", 36, Hex("8813"), "範囲外"},
        {"message pointer into the fixed area", 36, word(100), "範囲外"},
        {"procedure pointer at the end offset", 62, word(end), "範囲外"},
        {"end offset short of the last item", 32, word(end - 1), "範囲外"},
        {"end offset past the last item", 32, word(end + 1), "最後の項目"},
        {"end offset above 4096", 32, word(4097), "終端オフセット"},
        {"two pointers to one item", 36, word(message), "重なる"},
        {"message running into the next item", message + 4, Hex("11"), "メッセージ2"},
        {"message with an unknown code", message + 2, Hex("9999"), "不明なコード"},
        {"message cut short", message, Hex("FF"), "隙間"},
        {"table without its terminator", table + 2, Hex("0101"), "着信許可番号"},
        {"permitted number outside the table", table, word(procedure), "範囲外"},
        {"no table", 72, word(0), "着信許可番号表"},
        {"identification code in the table", 34, word(table), "識別コード"},
    };
    for (const Case& c : cases) {
        QByteArray image = good;
        image.replace(c.at, c.bytes.size(), c.bytes);
        ClearReports();
        // Set to the success value, so that the -1 has to come from this decode.
        rc = 0;
        const SettingsRecord back = Decoded(image, &rc);
        EXPECT_EQ(rc, -1) << c.name;
        EXPECT_TRUE(back == DefaultSetting(DEVICE_TYPE_A)) << c.name << ": nothing is decoded";
        ASSERT_EQ(ui_.messageBoxes().size(), 1u) << c.name;
        EXPECT_TRUE(ui_.messageBoxes()[0].text.contains(QString::fromUtf8(c.why))) << c.name << ": " << ui_.messageBoxes()[0].text.toStdString();
        EXPECT_TRUE(ui_.messageBoxes()[0].text.contains(QStringLiteral("mdlKV400FileIO."))) << c.name;
    }
    // Each size is below the end offset; end - 1 lacks only the last byte.
    for (int size : {0, 100, 167, end - 1}) {
        Decoded(good.left(size), &rc);
        EXPECT_EQ(rc, -1) << size;
    }
    // Exactly the meaningful bytes are enough.
    Decoded(good.left(end), &rc);
    EXPECT_EQ(rc, 0);
}

// These 15 characters stand for the nibble values 0 to 14. F is the end mark and has no character,
// so a decoded text may not contain anything else. An empty text passes.
bool IsDialText(const QString& s) {
    for (QChar c : s)
        if (!QStringLiteral("0123456789*#,DE").contains(c)) return false;
    return true;
}

// Untrusted images: random bytes, pointers aimed near and past the end, items without an end.
TEST_F(DeviceImageTest, FuzzedImagesNeverReadOutside) {
    // The fixed seed gives the same images on every run, so a failing round can be repeated.
    std::mt19937 rng(20240501);
    std::uniform_int_distribution<int> byte(0, 255), noF(0, 14), offset(0, kImageBufferSize + 8), pick(0, 9);
    int ok = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray image(kImageBufferSize, '\0');
        const bool endless = round % 3 == 0;
        // In every third round no nibble is F, so no item that starts in the random bytes ever
        // meets its end mark, and only the bounds can stop the reading.
        for (char& b : image) b = static_cast<char>(endless ? noF(rng) << 4 | noF(rng) : byte(rng));
        // About one pointer in ten is 0. Of the rest about three in ten lie in the last ten bytes
        // of the buffer, where an item soon runs out of room, and the others anywhere up to 8 past
        // its size.
        auto pointer = [&] { return pick(rng) == 0 ? 0 : pick(rng) < 3 ? kImageBufferSize - 1 - pick(rng) : offset(rng); };
        auto put = [&image](int at, int p) {
            // The table pointer may itself lie near or past the end, so the test must not write
            // its entries there.
            if (at + 1 >= image.size()) return;
            image[at] = static_cast<char>(p & 0xFF);
            image[at + 1] = static_cast<char>(p >> 8);
        };
        for (int at = 34; at <= 72; at += 2) put(at, pointer());
        if (round % 2 == 1) {  // a table of plausible pointers
            const int t = static_cast<uint8_t>(image[72]) | static_cast<uint8_t>(image[73]) << 8;
            for (int n = 0; n < 6; ++n) put(t + 2 * n, pick(rng) < 2 ? 0 : pointer());
        }
        // Every tenth round also cuts the image at a random length, possibly inside the fixed
        // area.
        const int size = round % 10 == 0 ? offset(rng) : kImageBufferSize;
        ui_.clear();
        int16_t rc = 0;
        const SettingsRecord s = Decoded(image.left(size), &rc);
        ASSERT_TRUE(rc == 0 || rc == -1);
        // A refused image has nothing to check. For an accepted one each field must be within what
        // its place can hold: 24 digits in 12 bytes, 26 in 13, and 0 to 15 in a nibble.
        if (rc != 0) continue;
        ++ok;
        for (int n = 1; n <= 6; ++n) {
            EXPECT_TRUE(IsDialText(s.TelNum[n]) && s.TelNum[n].size() <= 24);
            EXPECT_TRUE(IsDialText(s.CenterCmd[n]));
            EXPECT_TRUE(IsDialText(s.RecNumber[n]) && s.RecNumber[n].size() <= 26);
            EXPECT_TRUE(s.TelType[n] >= 0 && s.TelType[n] <= 15);
        }
        EXPECT_TRUE(s.Circuit >= 0 && s.Circuit <= 2);
        EXPECT_TRUE(s.RedialCount >= 0 && s.RedialCount <= 255);
    }
    (void)ok;   // random bytes are hardly ever a consistent image
}

TEST(FirmVersionOf, Forms) {
    // The reply must begin with three ASCII digits. They form the value, the text gets a point
    // after the first digit, and what follows them is kept: "199abc" gives 199 and "1.99abc".
    // Full-width digits do not count. On failure the result is 0 and the caller's text is not
    // touched.
    struct Case { const char* reply; int32_t value; const char* text; } cases[] = {
        {"123", 123, "1.23"}, {"199abc", 199, "1.99abc"}, {"099", 99, "0.99"},
        {"12", 0, nullptr}, {"1A0", 0, nullptr}, {"", 0, nullptr}, {"１２３", 0, nullptr},
    };
    for (const Case& c : cases) {
        QString text = QStringLiteral("unchanged");
        EXPECT_EQ(FirmVersionOf(QString::fromUtf8(c.reply), &text), c.value) << c.reply;
        EXPECT_EQ(text, c.text ? QString::fromUtf8(c.text) : QStringLiteral("unchanged")) << c.reply;
    }
}

}  // namespace

// Build and decode use only the record they are given and report nothing: the fault comes back
// as a value, for the caller to report.
TEST_F(DeviceImageTest, ExplicitBuildAndDecodeUseOnlyTheirRecord) {
    SettingsRecord record = DefaultSetting(DEVICE_TYPE_D);
    record.TelNum[2] = QStringLiteral("0312345678");
    record.RedialCount = 3;
    record_.RedialCount = 256;  // would fail, were it read
    // Compared after both calls, to show that neither of them wrote to the fixture's record.
    const SettingsRecord other = record_;

    QByteArray image(kImageBufferSize, '\0');
    const ImageBuild built = BuildDeviceImage(record, TheProgramData().Codec(), image);
    ASSERT_FALSE(built.error);
    EXPECT_GT(built.end, kImageVariableArea);

    SettingsRecord decoded = DefaultSetting(DEVICE_TYPE_D);
    EXPECT_FALSE(DecodeDeviceImage(image, TheProgramData().Codec(), decoded));
    EXPECT_EQ(decoded.TelNum[2], record.TelNum[2]);
    EXPECT_EQ(decoded.RedialCount, 3);
    EXPECT_TRUE(record_ == other);

    record.CallTimer = 300;
    // A fresh buffer with a known filling, so a partial write before the overflow is found would
    // show.
    QByteArray untouched(kImageBufferSize, static_cast<char>(0xAB));
    const ImageBuild failed = BuildDeviceImage(record, TheProgramData().Codec(), untouched);
    EXPECT_EQ(failed.end, 0);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->number, 6);
    EXPECT_EQ(failed.error->source, QStringLiteral("mdlKV400FileIO."));
    EXPECT_GT(failed.error->line, 0);
    EXPECT_EQ(untouched, QByteArray(kImageBufferSize, static_cast<char>(0xAB)));

    QByteArray bad = image;
    bad.replace(36, 2, Hex("8813"));  // a message pointer past the buffer
    const std::optional<Failure> fault = DecodeDeviceImage(bad, TheProgramData().Codec(), decoded);
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->source, QStringLiteral("mdlKV400FileIO."));
    EXPECT_GT(fault->line, 0);
    // Too short to hold its end offset: the read outside the image is the fault, not what the
    // checks would make of it; the record stays as it was.
    for (int size : {0, 33}) {
        // The record has a CallTimer of 300, which no image can hold, so even a decoder that wrote
        // something before failing would show up in the comparison.
        SettingsRecord kept = record;
        const std::optional<Failure> cut = DecodeDeviceImage(image.left(size), TheProgramData().Codec(), kept);
        ASSERT_TRUE(cut) << size;
        EXPECT_EQ(cut->number, 9) << size;
        EXPECT_EQ(cut->text, QStringLiteral("インデックスが有効範囲にありません。")) << size;
        EXPECT_EQ(cut->source, QStringLiteral("mdlKV400FileIO.")) << size;
        EXPECT_TRUE(kept == record) << size;
    }
    // Covers all the calls above, the failed ones included: no message box, no refresh of the log
    // box and no log file.
    EXPECT_TRUE(ui_.calls().empty());
    EXPECT_EQ(logRefreshes_, 0);
    EXPECT_FALSE(QFile::exists(folder_.file(QStringLiteral("SYSTEM.LOG"))));
}
