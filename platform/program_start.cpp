/*
 * Starts a program detached, in the given working folder with standard input from the null device,
 * and throws DorvanError with QProcess's reason when it cannot start.
 */
#include "platform/program_start.h"

#include "platform/error.h"

#include <QProcess>

void startProgramDetached(const QString& program, const QString& commandLine,
                          const QString& workingFolder) {
    QProcess process;
    process.setProgram(program);
    // Splits on spaces only; quotes are not honoured, so "a \"b c\"" gives three arguments.
    process.setArguments(commandLine.split(QLatin1Char(' '), Qt::SkipEmptyParts));
    process.setWorkingDirectory(workingFolder);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        throw DorvanError(process.errorString());
    }
}
