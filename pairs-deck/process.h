// What pairs-deck's program does with its process differently on each system: its arguments, its
// standard streams, and the start of the game.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The words after the program's name, as the names of files are spelled to the system's file
// functions (on Windows UTF-8, from the command line's wide characters).
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Makes the standard streams safe to use before anything else is opened: each closed one is
// opened on the null device. On Windows a console made for the program alone, as Explorer makes
// one for a console program, is let go first: the desktop's windows show the run instead.
void PrepareStandardStreams();

// Readies the toolkit before it is first used. On Windows: its image plugins are looked for in
// "imageformats" beside the program, as the downloads lay them out, and its regular expressions
// are matched without their just-in-time compiler (see process_windows.cpp). On Linux it knows
// where the system put its plugins, and nothing needs doing.
void PrepareToolkit();

// Whether the standard error stream is a terminal (on Windows a console) a user reads.
bool ErrorStreamIsTerminal();

// The image libraries write some complaints of their own straight to the standard error stream
// (libpng's "libpng error: Read Error" for a file cut short). pairs-deck tells every problem
// itself, one line each, so while it runs the libraries' stream goes nowhere and its own lines go
// to a copy of the standard error stream. Returns that copy, or the stream itself when no copy
// can be made.
int SilenceLibraryMessages();

// Gives the standard error stream back, for whatever the runtime has to say at exit.
void RestoreStandardError(int Ours);

// Writes up to Count bytes of Text to the stream Descriptor; returns how many were written, 0 or
// less on failure.
long WriteToStream(int Descriptor, const char* Text, std::size_t Count);

// Starts the game Program in Folder, the folder of its deck. On Linux the process becomes the game
// and this returns only on failure; on Windows the game is started as a process of its own, left
// running, and this returns "" once it has started. Returns the line that says why it could not
// start. The program is run directly, never through a shell, so no name given to the tool is ever
// read as a command.
std::string StartGame(const std::string& Program, const std::string& Folder);
