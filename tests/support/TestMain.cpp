// The main of every test program: the services a program installs at start are installed here,
// a ScriptedUi that fails the test on any box it was not told to answer and the system log as
// error reporter. A test that expects a box installs its own ScriptedUi with ScopedUi.
#include "app/CoreToUi.h"
#include "serial/SystemLog.h"
#include "tests/support/ScriptedUi.h"
#include "util/Cp932.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class DefaultServices : public ::testing::Environment {
public:
    void SetUp() override {
        ui_.SetFailUnscripted(true);
        SetUi(&ui_);
        ConnectCoreToUi();
        ASSERT_TRUE(cp932::Available()) << cp932::MissingConverterText().toStdString();
    }
    void TearDown() override {
        DisconnectCoreFromUi();
        SetUi(nullptr);
    }

private:
    ScriptedUi ui_;
};

}  // namespace

int main(int argc, char** argv) {
    // Transfers of the tests (and of the programs they start) are recorded in a register of
    // their own, never in the user's.
    QTemporaryDir registerFolder;
    qputenv("KV500_REGISTER", (registerFolder.path() + QStringLiteral("/register.sqlite3")).toLocal8Bit());
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new DefaultServices);
    return RUN_ALL_TESTS();
}
