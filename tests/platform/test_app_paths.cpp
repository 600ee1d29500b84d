/*
 * Checks where UserFile and DataFile place files for a portable and for an installed program, and
 * how IsInstalledLayout tells the two layouts apart. Each test gets a throwaway tree: its bin
 * folder is given to SetProgramFolder and HOME points into the same tree, so at() can build every
 * expected path. The program folder, the portable override and the environment outlive the fixture
 * object, so TearDown has to reset them for the tests that follow.
 */
#include "platform/AppPaths.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Program folder <root>/bin, with XDG folders under <root>/home.
class UserFolders : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        QDir(root_.path()).mkpath(QStringLiteral("bin"));
        SetProgramFolder(root_.path() + QStringLiteral("/bin"));
        savedConfig_ = qgetenv("XDG_CONFIG_HOME");
        savedState_ = qgetenv("XDG_STATE_HOME");
        savedHome_ = qgetenv("HOME");
        // The home folder is only named here, not created; the folder checks in the
        // installed-program test therefore show that UserFile makes the whole chain.
        qputenv("HOME", (root_.path() + QStringLiteral("/home")).toLocal8Bit());
        // With both variables gone, the results fall back to .config and .local/state under HOME,
        // whatever the environment of the test run holds.
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_STATE_HOME");
    }
    void TearDown() override {
        SetPortableOverride(std::nullopt);
        SetProgramFolder(QString());
        qputenv("XDG_CONFIG_HOME", savedConfig_);
        qputenv("XDG_STATE_HOME", savedState_);
        qputenv("HOME", savedHome_);
        // qgetenv gives an empty array for an unset variable, and qputenv would leave it set but
        // empty, so it is removed again.
        if (savedConfig_.isEmpty()) qunsetenv("XDG_CONFIG_HOME");
        if (savedState_.isEmpty()) qunsetenv("XDG_STATE_HOME");
    }
    QString at(const QString& rel) const { return root_.path() + QLatin1Char('/') + rel; }

    QTemporaryDir root_;
    QByteArray savedConfig_, savedState_, savedHome_;
};

TEST_F(UserFolders, PortableFolderKeepsEveryFileBesideTheProgram) {
    SetPortableOverride(true);
    EXPECT_EQ(UserFile(UserFileKind::Config, QStringLiteral("kv500.CFG")), at(QStringLiteral("bin/kv500.CFG")));
    EXPECT_EQ(UserFile(UserFileKind::State, QStringLiteral("SYSTEM.LOG")), at(QStringLiteral("bin/SYSTEM.LOG")));
}

TEST_F(UserFolders, InstalledProgramUsesTheXdgFolders) {
    SetPortableOverride(false);
    struct Case {
        const char* config;  // nullptr: unset
        const char* state;
        QString wantConfig;
        QString wantState;
    };
    const Case cases[] = {
        {nullptr, nullptr, at(QStringLiteral("home/.config/kv500/kv500.CFG")),
         at(QStringLiteral("home/.local/state/kv500/backup.ini"))},
        {"cfg", "st", at(QStringLiteral("home/.config/kv500/kv500.CFG")),  // relative: ignored
         at(QStringLiteral("home/.local/state/kv500/backup.ini"))},
        {"/ABS/c", "/ABS/s", at(QStringLiteral("xc/kv500/kv500.CFG")), at(QStringLiteral("xs/kv500/backup.ini"))},
    };
    for (const Case& c : cases) {
        // A value starting with /ABS/ is only a marker, because the root is known at run time:
        // "/ABS/c" becomes <root>/xc, which leads to <root>/xc/kv500/kv500.CFG.
        auto set = [&](const char* var, const char* value, const char* abs) {
            // The void() keeps the lambda's return type void; qunsetenv alone would make it bool,
            // and the other path returns nothing.
            if (!value) return qunsetenv(var), void();
            QString v = QString::fromLatin1(value);
            if (v.startsWith(QStringLiteral("/ABS/"))) v = at(QString::fromLatin1(abs));
            qputenv(var, v.toLocal8Bit());
        };
        set("XDG_CONFIG_HOME", c.config, "xc");
        set("XDG_STATE_HOME", c.state, "xs");
        // Asked anew for each case: an answer kept from the first case would fail the third.
        const QString cfg = UserFile(UserFileKind::Config, QStringLiteral("kv500.CFG"));
        const QString st = UserFile(UserFileKind::State, QStringLiteral("backup.ini"));
        EXPECT_EQ(cfg, c.wantConfig);
        EXPECT_EQ(st, c.wantState);
        EXPECT_TRUE(QFileInfo(QFileInfo(cfg).path()).isDir());  // created for the first write
        EXPECT_TRUE(QFileInfo(QFileInfo(st).path()).isDir());
    }
}

TEST_F(UserFolders, PreferencesBesideAnInstalledProgramAreTakenOverOnce) {
    SetPortableOverride(false);
    // These bytes are not valid UTF-8, so a copy that went through a text conversion would not
    // compare equal.
    WriteBytes(at(QStringLiteral("bin/kv500.CFG")), QByteArray("[KV500\x90\xdd\x92\xe8]\r\nCOM\x8e\xa9\x93\xae=False\r\n"));
    const QString cfg = UserFile(UserFileKind::Config, QStringLiteral("kv500.CFG"));
    EXPECT_EQ(ReadBytes(cfg), ReadBytes(at(QStringLiteral("bin/kv500.CFG"))));
    // Stands for a later save by the user. If the next UserFile call copied again, the old bytes
    // would be back.
    WriteBytes(cfg, QByteArray("changed\r\n"));
    EXPECT_EQ(ReadBytes(UserFile(UserFileKind::Config, QStringLiteral("kv500.CFG"))), QByteArray("changed\r\n"));
}

TEST_F(UserFolders, DataFilesBesideTheProgramFirstThenShare) {
    const QString name = QStringLiteral("DEFAULT.CFG");
    EXPECT_EQ(DataFile(name), at(QStringLiteral("bin/DEFAULT.CFG")));  // missing everywhere
    QDir(root_.path()).mkpath(QStringLiteral("share/kv500"));
    // The share copy comes first and the bin copy second, so the last check has both present and
    // proves which one wins.
    WriteBytes(at(QStringLiteral("share/kv500/DEFAULT.CFG")), "x");
    EXPECT_EQ(DataFile(name), at(QStringLiteral("share/kv500/DEFAULT.CFG")));
    WriteBytes(at(QStringLiteral("bin/DEFAULT.CFG")), "y");
    EXPECT_EQ(DataFile(name), at(QStringLiteral("bin/DEFAULT.CFG")));
}

}  // namespace

// A writable program folder is portable unless it is laid out as an installed program (root's
// /usr/local/bin): the build folder and an unpacked portable folder hold their data beside them.
TEST_F(UserFolders, InstalledLayoutIsToldByWhereTheDataLies) {
    const QString bin = at(QStringLiteral("bin"));
    EXPECT_FALSE(IsInstalledLayout(bin));  // nothing anywhere: as a fresh portable folder
    QDir(root_.path()).mkpath(QStringLiteral("share/kv500"));
    WriteBytes(at(QStringLiteral("share/kv500/DEFAULT.CFG")), "x");
    EXPECT_TRUE(IsInstalledLayout(bin));
    WriteBytes(at(QStringLiteral("bin/DEFAULT.CFG")), "x");
    EXPECT_FALSE(IsInstalledLayout(bin));  // data beside the program wins, as DataFile takes it
}
