#pragma once
// Pieces shared by the commands of kv500cli. Each group of commands lives in a file of its own
// (app/Cli*.cpp) and is listed in the command table of Cli.cpp.
#include "app/Cli.h"
#include "platform/ConsoleUi.h"

#include <QMap>
#include <QSet>
#include <QStringList>
#include <QTextStream>

namespace cli {

struct CliIo {
    QTextStream& out;
    QTextStream& err;
};

// Message boxes of the logic go to the error stream; questions get the cautious answer.
class CliUi : public ConsoleUi {
public:
    explicit CliUi(QTextStream& err) : err_(err) {}
    MsgAnswer MessageBox(const QString& title, const QString& text, MsgIcon, MsgButtons buttons, int) override {
        QString line = title.isEmpty() ? text : title + QStringLiteral(": ") + text;
        line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        err_ << line << Qt::endl;
        return CautiousAnswer(buttons);
    }

private:
    QTextStream& err_;
};

struct ParsedArgs {
    QStringList positional;
    QSet<QString> flags;
    QMap<QString, QString> values;
};

struct CliCommand {
    QString name;
    QString synopsis;            // arguments, as the usage shows them
    QString summary;             // one line of explanation
    QStringList flags;           // options without a value
    QStringList valueOptions;    // options followed by a value
    int positionals;             // number of plain arguments
    bool needsCodeTables;
    int (*run)(const ParsedArgs& args, CliIo& io);
};

// "kv500cli: " + text on the error stream, then the usage; returns kCliUsage.
int UsageError(CliIo& io, const QString& text);
// "kv500cli: " + text on the error stream; returns kCliError.
int Error(CliIo& io, const QString& text);

// Commands that live in files of their own (one declaration each, listed in Cli.cpp's table).
int RunWrite(const ParsedArgs& args, CliIo& io);   // CliTransfer.cpp
int RunRead(const ParsedArgs& args, CliIo& io);    // CliTransfer.cpp

}  // namespace cli
