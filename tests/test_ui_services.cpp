// Services are installed, never guessed: using them before a program installed any stops it.
#include "platform/UiServices.h"
#include "util/ErrorReport.h"

#include <gtest/gtest.h>

// EXPECT_DEATH runs its block in a child process, so clearing the UI there leaves it installed for
// the tests that follow.
TEST(UiServicesDeathTest, UiBeforeInstallingStopsWithAMessage) {
    EXPECT_DEATH(
        {
            SetUi(nullptr);
            Ui().DoEvents();
        },
        "before the program installed its UI services");
}

TEST(UiServicesDeathTest, ErrorReportBeforeInstallingStopsWithAMessage) {
    // An empty function counts as no reporter, as a null pointer does for the UI.
    EXPECT_DEATH(
        {
            SetErrorReporter({});
            ReportAppError(AppError(6, QStringLiteral("x."), QStringLiteral("オーバーフローしました。")), 1);
        },
        "before the program installed its error reporter");
}

TEST(UiServices, TestProgramsRunWithServicesInstalled) {
    EXPECT_TRUE(UiInstalled());
}
