// The image libraries' remarks, caught: the toolkit hands what libjpeg, libpng and the others say
// to its message handler, which would print it beside pairs-deck's own lines. While a thread reads
// a picture, its remarks are collected instead, to tell damage from harmless chatter.
#pragma once

#include <string>
#include <vector>

// Collects the toolkit's remarks made on this thread while it lives; remarks made on threads that
// read no picture pass on to the handler that was there before.
class ToolkitRemarks {
 public:
  ToolkitRemarks();
  ~ToolkitRemarks();
  ToolkitRemarks(const ToolkitRemarks&) = delete;
  ToolkitRemarks& operator=(const ToolkitRemarks&) = delete;

  // " (the first remark)", or nothing when there was none.
  std::string First() const;
  // " (the first remark that tells of damage)", or nothing when none does.
  std::string FirstDamage() const;
  bool TellOfDamage() const { return !FirstDamage().empty(); }
  // Whether the toolkit said an image's memory could not be had.
  bool TellOfNoMemory() const;

 private:
  std::vector<std::string> FRemarks;
};
