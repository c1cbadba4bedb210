// The application's title, taken from the executable's name.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
