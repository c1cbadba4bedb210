// The application object: its title, taken from the executable's name, and the handler guard.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/application.h"

namespace {

struct TitleCase {
  const char* Executable;
  const char* Title;
};

const TitleCase TitleCases[] = {
    {"pairs", "pairs"},
    {"/usr/games/pairs", "pairs"},
    {"./build/pairs.bin", "pairs"},
    {"/opt/pairs-1.0/pairs.tar.gz", "pairs.tar"},  // only the last extension goes
    {"games.d/pairs", "pairs"},                    // a dot in a folder's name is no extension
    {".pairs", ".pairs"},                          // a hidden name is no extension
    {"/tmp/.pairs.x", ".pairs"},
    {"pairs.", "pairs"},
    {"/usr/games/", ""},
    {"..", ".."},
    {"", ""},
};

TEST(ApplicationTest, TitleIsTheExecutablesNameWithoutFolderAndExtension) {
  for (const TitleCase& c : TitleCases) {
    SCOPED_TRACE(c.Executable);
    std::string executable = c.Executable;
    char* argv[] = {executable.data(), nullptr};
    int argc = 1;
    TApplication application;
    application.Initialize(argc, argv);
    EXPECT_EQ(application.Title(), c.Title);
  }
}

TEST(ApplicationTest, GuardAddsAFullStopUnlessTheTextEndsWithOne) {
  std::vector<std::string> messages;
  Application.SetOnException([&](const std::string& Message) { messages.push_back(Message); });
  EXPECT_TRUE(HandlerGuard.Guard([] {}));
  EXPECT_FALSE(HandlerGuard.Guard([] { throw std::runtime_error("Bitmap image is not valid"); }));
  EXPECT_FALSE(HandlerGuard.Guard([] { throw std::runtime_error("Done."); }));
  Application.SetOnException(nullptr);
  EXPECT_EQ(messages, std::vector<std::string>({"Bitmap image is not valid.", "Done."}));
}

// What one handler asks to have done after it comes once it has returned, the outermost when
// one calls another, and before its error is reported; outside any handler it comes at once.
TEST(ApplicationTest, WhatAHandlerLeavesForItsEndComesWhenItReturns) {
  std::vector<std::string> events;
  Application.SetOnException([&](const std::string& Message) { events.push_back(Message); });
  HandlerGuard.Guard([&] {
    HandlerGuard.AfterHandler([&] { events.push_back("after the outer"); });
    HandlerGuard.Guard(
        [&] { HandlerGuard.AfterHandler([&] { events.push_back("after the inner"); }); });
    events.push_back("outer returns");
    throw std::runtime_error("failed");
  });
  HandlerGuard.AfterHandler([&] { events.push_back("at once"); });
  Application.SetOnException(nullptr);
  EXPECT_EQ(events, std::vector<std::string>({"outer returns", "after the outer", "after the inner",
                                              "failed.", "at once"}));
}

}  // namespace
