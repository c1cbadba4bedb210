// Opening and rereading pictures, the same on every system: what differs is told by
// StatusOfOpenFile.
#include "deck/deck_files.h"

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "deck/deck_text.h"
#include "deck/file_status.h"

namespace {

// A device over an open file that reads at its own offset.
class PictureDevice : public QIODevice {
 public:
  explicit PictureDevice(std::shared_ptr<const TFileDescriptor> File) : FFile(std::move(File)) {
    // Unbuffered, so QIODevice reads nothing ahead and pos() is the offset of the bytes readData
    // is asked for.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }

  bool isSequential() const override { return false; }

  qint64 size() const override {
    try {
      return StatusOfOpenFile(FFile->Get()).Size;
    } catch (const std::system_error&) {
      // Qt calls this, and an exception must not pass through its code: a status that cannot be
      // told counts as size 0.
      return 0;
    }
  }

 protected:
  qint64 readData(char* Data, qint64 MaxSize) override {
    try {
      return static_cast<qint64>(
          ReadAt(FFile->Get(), Data, static_cast<std::size_t>(MaxSize), std::uint64_t(pos())));
    } catch (const std::system_error& e) {
      setErrorString(QString::fromStdString(SystemReason(e.code().value())));
      return -1;
    }
  }

  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  // Shared with the PictureFile, so the descriptor stays open while a device still reads, even
  // once the PictureFile is gone.
  std::shared_ptr<const TFileDescriptor> FFile;
};

// Why OpenRegularFile opened nothing that is no fault of the system's.
std::string NotRegularReason(TOpenRefusal Refusal) {
  return Refusal == TOpenRefusal::Folder ? "is a folder" : "is not a regular file";
}

}  // namespace

std::optional<FileIdentity> IdentityOfOpenFile(int Descriptor) {
  try {
    return StatusOfOpenFile(Descriptor).Identity;
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

PictureFile OpenPictureFile(const std::string& FileName) {
  TRegularFile opened = OpenRegularFile(FileName);
  if (opened.Refusal == TOpenRefusal::System) {
    // Running out of descriptors or memory says nothing about this picture, so it is thrown as
    // SystemShortage and not as the PictureRefusal that RefuseToRead throws.
    if (opened.Error == EMFILE || opened.Error == ENFILE || opened.Error == ENOMEM) {
      throw SystemShortage("Cannot read the pictures: " + SystemReason(opened.Error) +
                           " (opening " + Quoted(FileName) + ")");
    }
    RefuseToRead(FileName, SystemReason(opened.Error));
  }
  if (opened.Refusal != TOpenRefusal::None) {
    RefuseToRead(FileName, NotRegularReason(opened.Refusal));
  }
  OpenFileStatus status;
  try {
    // Asked of the open descriptor, not the name: identity, size and time belong to the file that
    // will be read, even if the name passes to another file meanwhile.
    status = StatusOfOpenFile(opened.File.Get());
  } catch (const std::system_error& e) {
    RefuseToRead(FileName, SystemReason(e.code().value()));
  }
  PictureFile picture;
  picture.FileName = FileName;
  picture.Identity = status.Identity;
  picture.Size = status.Size;
  picture.Modified = status.Modified;
  picture.File = std::make_shared<const TFileDescriptor>(std::move(opened.File));
  return picture;
}

// Call after reading. The same descriptor is asked again, so the file is the same one and only its
// size and time need comparing.
void CheckUnchanged(const PictureFile& Picture) {
  OpenFileStatus status;
  try {
    status = StatusOfOpenFile(Picture.File->Get());
  } catch (const std::system_error& e) {
    RefuseToRead(Picture.FileName, SystemReason(e.code().value()));
  }
  if (status.Size != Picture.Size || !(status.Modified == Picture.Modified)) {
    RefuseToRead(Picture.FileName, "it changed while it was read");
  }
}

std::unique_ptr<QIODevice> OpenPictureDevice(const PictureFile& Picture) {
  return std::make_unique<PictureDevice>(Picture.File);
}

// Empty when no link was followed. Otherwise it ends in ": " so that a reason can follow: for
// out.png linked to D:\pics\b.png on Windows, it is a symbolic link to "D:\pics\b.png", in the
// folder "D:\pics": Permission denied.
std::string LinkedFolderNote(const std::string& Output, const std::string& Written) {
  if (Written == Output) return {};
  return "it is a symbolic link to " + Quoted(Written) + ", in the folder " +
         Quoted(FolderOf(Written)) + ": ";
}
