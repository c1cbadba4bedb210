// The files pairs-deck reads and writes: pictures opened only when they are regular files, without
// ever blocking on a FIFO or a device, files told apart by what they are rather than how they are
// spelled, and a strip written whole or not at all.
#pragma once

#include <sys/types.h>
#include <QByteArray>
#include <QFile>
#include <memory>
#include <string>

// The device and inode behind a name: two names of one file (a link, "./a" and "a") share it.
struct FileIdentity {
  dev_t Device = 0;
  ino_t Inode = 0;
};

inline bool operator==(FileIdentity a, FileIdentity b) {
  return a.Device == b.Device && a.Inode == b.Inode;
}

// The text of a refused picture: "Cannot read image "<file>": <reason>".
std::string CannotReadText(const std::string& FileName, const std::string& Reason);

// The identity of the picture FileName, found without opening it. Throws std::runtime_error
// "Cannot read image "<file>": <reason>" when it is missing or unreadable (the system's reason),
// a folder ("is a folder"), or anything else that is not a regular file ("is not a regular file").
FileIdentity CheckPictureFile(const std::string& FileName);

// Opens the picture FileName for reading in a way that cannot block, and only when it is still a
// regular file once open. Throws std::runtime_error as CheckPictureFile does.
std::unique_ptr<QFile> OpenPictureFile(const std::string& FileName);

// The file a strip is written to, as found before anything is read.
struct StripTarget {
  bool Exists = false;
  FileIdentity Identity;  // when Exists
};

// Checks that a strip can be written to Output: an existing Output must be a regular file, and the
// folder it is in must exist and be writable. Throws std::runtime_error
// "Cannot write "<file>": <reason>" with "is a folder", "is not a regular file" or the system's
// reason ("No such file or directory", "Permission denied", "Read-only file system").
StripTarget CheckStripTarget(const std::string& Output);

// Writes Bytes to a new file beside FileName and renames it over FileName once it is whole and on
// the disk, so FileName is either its old self or the whole new file, and nothing else stays
// behind. A symbolic link is written through to the file it names; a file replaced keeps its
// permissions. Refuses, as CheckStripTarget does, a FileName that is not a regular file. Throws
// std::runtime_error "Cannot write "<file>": <system's reason>" ("No space left on device").
void WriteWholeFile(const std::string& FileName, const QByteArray& Bytes);
