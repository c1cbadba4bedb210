// What play asks of the system about names in folders, answered by each system's own file.
#pragma once

#include <string>
#include <vector>

// Whether Name is a folder (a link to one counts).
bool IsFolder(const std::string& Name);

// The names directly in Folder, hidden ones left out, sorted so that a choice replays alike.
// Throws std::runtime_error "Cannot read folder "<folder>": <reason>".
std::vector<std::string> VisibleNames(const std::string& Folder);
