// Services are installed, never guessed: using them before a program installed any stops it.
#include "platform/UiServices.h"

#include <gtest/gtest.h>

TEST(UiServicesDeathTest, UiBeforeInstallingStopsWithAMessage) {
    EXPECT_DEATH(
        {
            SetUi(nullptr);
            Ui().DoEvents();
        },
        "before the program installed its UI services");
}

TEST(UiServices, TestProgramsRunWithServicesInstalled) {
    EXPECT_TRUE(UiInstalled());
}
