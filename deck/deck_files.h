// The files pairs-deck reads and writes: pictures opened only when they are regular files,
// without ever blocking on a FIFO or a device, and read from that one open file however their
// names change meanwhile; files told apart by what they are rather than how they are spelled; and
// a strip written whole or not at all, that nothing interrupted leaves behind.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>

#include "loader/regular_file.h"

// What tells a file from every other on the machine: two names of one file (a link, "./a" and
// "a") share it. The device and inode on Linux; on Windows the volume's serial number and the
// file's 128-bit number, in two halves.
struct FileIdentity {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::uint64_t InodeHigh = 0;
};

inline bool operator==(FileIdentity a, FileIdentity b) {
  return std::tie(a.Device, a.Inode, a.InodeHigh) == std::tie(b.Device, b.Inode, b.InodeHigh);
}
inline bool operator<(FileIdentity a, FileIdentity b) {
  return std::tie(a.Device, a.Inode, a.InodeHigh) < std::tie(b.Device, b.Inode, b.InodeHigh);
}

// When a file's contents last changed, in the system's own units: only ever compared.
struct FileTime {
  std::int64_t Seconds = 0;
  std::int64_t Fraction = 0;
};

inline bool operator==(FileTime a, FileTime b) {
  return a.Seconds == b.Seconds && a.Fraction == b.Fraction;
}

// The identity of the file FileName names, through symbolic links; nothing when the system
// cannot look at it (it is missing, or not to be looked at by this user).
std::optional<FileIdentity> IdentityOfName(const std::string& FileName);

// The identity of the file open as Descriptor; nothing when the system cannot tell it.
std::optional<FileIdentity> IdentityOfOpenFile(int Descriptor);

// The folder a file name lies in, as a name the system accepts: "." for a bare name; on Windows
// either slash parts the names, and a root ("C:", "C:\", "\\server\share\") stays whole.
std::string FolderOf(const std::string& FileName);

// The file Leaf in Folder, joined by the system's own separator (none after one already there,
// or after a Windows drive's "C:").
std::string InFolder(const std::string& Folder, const std::string& Leaf);

// A picture open for reading. Its header and its pixels are read from this one open file, so a
// name given to another file meanwhile changes nothing.
struct PictureFile {
  std::string FileName;
  std::shared_ptr<const TFileDescriptor> File;
  FileIdentity Identity;
  std::int64_t Size = 0;
  FileTime Modified;
};

// The system ran short of what opening a file takes (open files, memory): no fault of the file's.
struct SystemShortage : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Opens the picture FileName in a way that cannot block, only when it is a regular file once
// open. Throws std::runtime_error "Cannot read image "<file>": <reason>" when it is missing or
// unreadable (the system's reason), a folder ("is a folder"), or anything else that is not a
// regular file ("is not a regular file"); SystemShortage "Cannot read the pictures: <reason>
// (opening "<file>")" when the process or the system has too many files open or too little
// memory.
PictureFile OpenPictureFile(const std::string& FileName);

// Throws std::runtime_error "Cannot read image "<file>": it changed while it was read" when the
// open file's size or time of change is no longer what it was when it was opened.
void CheckUnchanged(const PictureFile& Picture);

// A device reading Picture's file from its start at an offset of its own, so that one open file
// serves a header pass and a decoding, on any thread.
std::unique_ptr<QIODevice> OpenPictureDevice(const PictureFile& Picture);

// The file a strip is written to, as found before anything is read.
struct StripTarget {
  std::string Written;    // the file that is written: Output, or the file its symbolic link names
  bool Exists = false;    // Written is an existing regular file, which the strip replaces
  FileIdentity Identity;  // when Exists
  FileTime Modified;      // when Exists
};

// Checks that a strip can be written to Output as the user running the tool: an existing Output
// must be a regular file the user may write, a symbolic link must name a file that exists, and the
// folder the strip lands in must exist and be writable. Throws std::runtime_error
// "Cannot write "<file>": <reason>" with "is a folder", "is not a regular file", the dangling
// link, or the system's reason ("No such file or directory", "Permission denied", "Read-only file
// system", "File name too long").
StripTarget CheckStripTarget(const std::string& Output);

// Writes Bytes as Output, whose target CheckStripTarget found: a new file, or the whole new strip
// in place of the old. The strip takes a name only once it is whole and on the disk, so Output is
// either its old self or the whole new file, and nothing else stays behind, whenever SIGINT,
// SIGTERM, SIGHUP or SIGQUIT (on Windows: Ctrl+C, Ctrl+Break, the console closed) ends the
// program. A symbolic link is written through to the file it names; a file replaced keeps its
// permissions (on Windows its attributes and access rules too). The old file is replaced in one
// step, then judged under the name it then has: removed only if it is the file judged, while
// anything put there meanwhile is put back and kept (where the file system cannot swap names, the
// old file is looked at just before it is replaced). Refuses, with std::runtime_error
// "Cannot write "<file>": <reason>", a target that changed since it was checked, and a write the
// system refuses ("No space left on device").
void WriteWholeFile(const std::string& Output, const StripTarget& Target, const QByteArray& Bytes);
