// The pairs-deck command line: "make", "check" and "play", their help and usage, and exit statuses.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

enum DeckExitStatus {
  DeckDone = 0,      // the strip was made, or checked and found playable
  DeckFailed = 1,    // refused or failed: the reason went to the error stream
  DeckBadUsage = 2,  // the command line made no sense: the usage went to the error stream
};

// What the program around the tool hears of a run, besides its streams; each may be left empty.
struct DeckToolHooks {
  // make's and play's progress: the Number-th of Count pictures is being read (from 1). Called
  // on the thread that runs the tool.
  std::function<void(int Number, int Count, const std::string& FileName)> Reading;
  // Just before a strip is written; an exception thrown here stops the tool with nothing written.
  std::function<void()> Writing;
  // The one line that tells why the tool refused or failed, as it goes to the error stream.
  std::function<void(const std::string& Line)> Failed;
  // play: the folders it made for the user's deck, the innermost first, which Cancel removes
  // again while they are empty.
  std::function<void(const std::vector<std::string>& Folders)> MadeFolders;
  // play's last step: the game Program to start in Folder, once its deck is there.
  std::function<void(const std::string& Program, const std::string& Folder)> StartGame;
};

// Runs pairs-deck with Args (the words after the program's name). Results go to Out; errors,
// each one line ending in a full stop, warnings, notices and usage go to Err, and, when
// ErrIsTerminal, the progress line that is rewritten in place and wiped at the end. HeadersRead,
// when given, is called as MakeReport's is: once make has read every picture's header, before
// it decodes any pixel.
int RunDeckTool(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err,
                bool ErrIsTerminal = false, const std::function<void()>& HeadersRead = {},
                const DeckToolHooks& Hooks = {});
