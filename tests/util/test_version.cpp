#include "app/Cli.h"
#include "util/Version.h"

#include <QTextStream>

#include <gtest/gtest.h>

TEST(Version, OneNumberForTheAboutBoxAndTheTool) {
    const ProgramVersion v = ProgramVersionNumber();
    EXPECT_EQ(ProgramVersionString(), QStringLiteral("%1.%2.%3").arg(v.major).arg(v.minor).arg(v.revision));
    EXPECT_EQ(ProgramVersionString(), QStringLiteral(KV_VERSION));
    EXPECT_EQ(AboutVersionText(), QStringLiteral("Version ") + ProgramVersionString());
    QString out, err;
    QTextStream o(&out), e(&err);
    EXPECT_EQ(RunCli({QStringLiteral("--version")}, o, e), 0);
    o.flush();
    EXPECT_EQ(out, QStringLiteral("kv500cli ") + ProgramVersionString() + QLatin1Char('\n'));
    EXPECT_TRUE(err.isEmpty());
}
