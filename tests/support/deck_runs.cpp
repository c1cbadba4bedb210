// Running pairs-deck and other programs from the deck tests.
#include "support/deck_runs.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QProcess>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

QProcessEnvironment WithEnvironment(const QStringList& Environment) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const QString& setting : Environment) {
    const qsizetype equals = setting.indexOf('=');
    environment.insert(setting.left(equals), setting.mid(equals + 1));
  }
  return environment;
}

QStringList PreloadEnvironment(const QStringList& Settings) {
  const QString sanitizer = qEnvironmentVariable("ASAN_OPTIONS");
  return QStringList{"LD_PRELOAD=" PAIRS_TEST_PRELOAD, "ASAN_OPTIONS=" + sanitizer +
                                                           (sanitizer.isEmpty() ? "" : ":") +
                                                           "verify_asan_link_order=0"} +
         Settings;
}

ToolRun RunProgram(const QString& Program, const QStringList& Args, const QString& Folder,
                   const QStringList& Environment) {
  QProcess process;
  process.setWorkingDirectory(Folder);
  process.setProcessEnvironment(WithEnvironment(Environment));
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

ToolRun RunDeck(const QStringList& Args, const QString& Folder, const QStringList& Environment) {
  return RunProgram(PAIRS_DECK_PATH, Args, Folder, Environment);
}

std::map<std::string, std::string> FolderContents(const QString& Folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> contents;
  const fs::path root = Folder.toStdString();
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root).string();
    if (entry.is_symlink()) {
      contents[name] = "a link to " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      std::ifstream file(entry.path(), std::ios::binary);
      contents[name] = std::string(std::istreambuf_iterator<char>(file), {});
    } else if (entry.is_directory()) {
      contents[name] = "a folder";
    } else {
      contents[name] = entry.is_fifo() ? "a FIFO" : "something else";
    }
  }
  return contents;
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
