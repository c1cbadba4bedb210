// Running pairs-deck and other programs from the deck tests, and comparing what they leave.
#pragma once

#include <QProcessEnvironment>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <map>
#include <string>

struct ToolRun {
  int ExitCode = -1;
  std::string Out;
  std::string Err;
};

// The test's own environment with Environment's "NAME=value" entries set, each replacing the
// variable of its name.
QProcessEnvironment WithEnvironment(const QStringList& Environment);

// The environment that preloads the deck tests' library into pairs-deck (see deck_preload.cpp),
// with Settings for it. AddressSanitizer, which wants to come first, is told to let it.
QStringList PreloadEnvironment(const QStringList& Settings);

// Runs Program with Args in Folder, with Environment's "NAME=value" entries added to the test's
// own, and waits for it; a run that does not end normally within a minute fails the test.
ToolRun RunProgram(const QString& Program, const QStringList& Args, const QString& Folder,
                   const QStringList& Environment = {});

// Runs the pairs-deck binary with Args in Folder.
ToolRun RunDeck(const QStringList& Args, const QString& Folder,
                const QStringList& Environment = {});

// What lies under Folder: the bytes of each regular file, and what each other entry is ("a link
// to ...", "a folder", "a FIFO").
std::map<std::string, std::string> FolderContents(const QString& Folder);

bool StartsWith(const std::string& Text, const std::string& Start);
bool EndsWith(const std::string& Text, const std::string& End);

// Expects each channel of Actual within Tolerance of Expected's; Where names the pixel.
void ExpectColourNear(QRgb Actual, QRgb Expected, int Tolerance, const std::string& Where);
