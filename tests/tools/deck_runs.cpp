// Running pairs-deck and other programs from the deck tests.
#include "tools/deck_runs.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QProcess>
#include <cstdlib>

ToolRun RunProgram(const QString& Program, const QStringList& Args, const QString& Folder) {
  QProcess process;
  process.setWorkingDirectory(Folder);
  process.start(Program, Args);
  ToolRun run;
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
    ADD_FAILURE() << Program.toStdString() << " did not finish normally";
    process.kill();
    process.waitForFinished();
    return run;
  }
  run.ExitCode = process.exitCode();
  run.Out = process.readAllStandardOutput().toStdString();
  run.Err = process.readAllStandardError().toStdString();
  return run;
}

ToolRun RunDeck(const QStringList& Args, const QString& Folder) {
  return RunProgram(PAIRS_DECK_PATH, Args, Folder);
}

bool StartsWith(const std::string& Text, const std::string& Start) {
  return Text.compare(0, Start.size(), Start) == 0;
}

bool EndsWith(const std::string& Text, const std::string& End) {
  return Text.size() >= End.size() && Text.compare(Text.size() - End.size(), End.size(), End) == 0;
}

void ExpectColourNear(QRgb Actual, QRgb Expected, int Tolerance, const std::string& Where) {
  const bool near = std::abs(qRed(Actual) - qRed(Expected)) <= Tolerance &&
                    std::abs(qGreen(Actual) - qGreen(Expected)) <= Tolerance &&
                    std::abs(qBlue(Actual) - qBlue(Expected)) <= Tolerance;
  EXPECT_TRUE(near) << Where << ": " << QColor(Actual).name().toStdString() << " instead of "
                    << QColor(Expected).name().toStdString();
}
