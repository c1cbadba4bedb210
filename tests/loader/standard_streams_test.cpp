// The standard streams a program was started without, opened on /dev/null.
#include "loader/standard_streams.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// What a descriptor holds: "closed", "/dev/null read", "/dev/null write", or "other".
std::string Holding(int Descriptor) {
  struct stat held {};
  struct stat null {};
  if (fstat(Descriptor, &held) != 0) return "closed";
  if (stat("/dev/null", &null) != 0 || held.st_rdev != null.st_rdev || !S_ISCHR(held.st_mode)) {
    return "other";
  }
  const int access = fcntl(Descriptor, F_GETFL) & O_ACCMODE;
  return access == O_RDONLY ? "/dev/null read" : "/dev/null write";
}

// In a child process: closes Closed, opens the closed streams, and reports what 0, 1 and 2 hold,
// one line each, through a pipe.
std::vector<std::string> StreamsAfterOpening(const std::vector<int>& Closed) {
  int report[2];
  EXPECT_EQ(pipe(report), 0);
  // The report goes above the standard numbers, so that it cannot stand in for a closed one.
  const int writer = fcntl(report[1], F_DUPFD, 10);
  close(report[1]);
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    for (const int stream : Closed) close(stream);
    OpenClosedStandardStreams();
    std::string lines;
    for (int stream = 0; stream <= 2; ++stream) lines += Holding(stream) + "\n";
    _exit(write(writer, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size()) ? 0 : 1);
  }
  close(writer);
  std::string text;
  char buffer[256];
  ssize_t got = 0;
  while ((got = read(report[0], buffer, sizeof buffer)) > 0) text.append(buffer, std::size_t(got));
  close(report[0]);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::vector<std::string> held;
  for (std::size_t at = 0, end = 0; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    held.push_back(text.substr(at, end - at));
  return held;
}

struct ClosedStreamsRow {
  std::vector<int> Closed;
  std::vector<std::string> Held;  // what 0, 1 and 2 hold afterwards
};

// A closed stream is opened on /dev/null, for reading or writing as the stream is used; one that
// is open is left as it is, whatever else is closed.
TEST(StandardStreamsTest, EachClosedStreamIsOpenedOnDevNullAndTheOthersAreLeftAlone) {
  const std::string in = "/dev/null read";
  const std::string out = "/dev/null write";
  const ClosedStreamsRow rows[] = {
      {{}, {Holding(0), Holding(1), Holding(2)}},
      {{0}, {in, Holding(1), Holding(2)}},
      {{1}, {Holding(0), out, Holding(2)}},
      {{2}, {Holding(0), Holding(1), out}},
      {{1, 2}, {Holding(0), out, out}},
      {{0, 2}, {in, Holding(1), out}},
      {{0, 1, 2}, {in, out, out}},
  };
  for (const ClosedStreamsRow& row : rows) {
    std::string closed;
    for (const int stream : row.Closed) closed += std::to_string(stream) + " ";
    SCOPED_TRACE("closed: " + closed);
    EXPECT_EQ(StreamsAfterOpening(row.Closed), row.Held);
  }
}

}  // namespace
