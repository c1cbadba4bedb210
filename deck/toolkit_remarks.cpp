// The process's message handler that hands the image libraries' remarks to the thread reading.
#include "deck/toolkit_remarks.h"

#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <mutex>

namespace {

// Where the remarks of the picture this thread reads go; null while it reads none.
thread_local std::vector<std::string>* Sink = nullptr;
QtMessageHandler OtherMessages = nullptr;

// libjpeg decodes past missing or broken data, fills what it lacks with grey, and only remarks on
// it; the toolkit's reader reports the picture read, so only the remark's words tell the damage.
// Remarks such as extraneous bytes before a marker, common in cameras' files, leave the picture
// whole. The deck tests pin these words as the library writes them.
bool IsDamageRemark(const std::string& Remark) {
  const QString remark = QString::fromStdString(Remark);
  return remark.contains("premature end", Qt::CaseInsensitive) ||
         (remark.startsWith("Corrupt JPEG data") && !remark.contains("extraneous bytes"));
}

void CollectRemarks(QtMsgType Type, const QMessageLogContext& Context, const QString& Text) {
  if (Sink) {
    Sink->push_back(Text.toStdString());
  } else if (OtherMessages) {
    OtherMessages(Type, Context, Text);
  }
}

void ListenForRemarks() {
  static std::once_flag installed;
  std::call_once(installed, [] { OtherMessages = qInstallMessageHandler(CollectRemarks); });
}

// The toolkit's own remark on an image whose memory cannot be had, which leaves the image null and
// the reader failing as it does on damage.
bool TellsOfNoMemory(const std::string& Remark) {
  return Remark.find("out of memory") != std::string::npos;
}

std::string InBrackets(const std::string& Remark) {
  return " (" + Remark + ")";
}

}  // namespace

ToolkitRemarks::ToolkitRemarks() {
  ListenForRemarks();
  Sink = &FRemarks;
}

ToolkitRemarks::~ToolkitRemarks() {
  Sink = nullptr;
}

std::string ToolkitRemarks::First() const {
  return FRemarks.empty() ? std::string() : InBrackets(FRemarks.front());
}

std::string ToolkitRemarks::FirstDamage() const {
  for (const std::string& remark : FRemarks) {
    if (IsDamageRemark(remark)) return InBrackets(remark);
  }
  return {};
}

bool ToolkitRemarks::TellOfNoMemory() const {
  return std::any_of(FRemarks.begin(), FRemarks.end(), TellsOfNoMemory);
}
