// The three standard streams, made sure to be open before the program opens anything else.
#pragma once

// Opens /dev/null on each of the descriptors 0, 1 and 2 (standard input, output and error) that
// is closed, as a launcher or a service manager may start a program. Otherwise the next file or
// connection the program opens would take the closed number, and what is meant for the stream
// (a library's warning, a line of output) would be written into it, or read from it. Call it
// first thing in main, before any thread starts.
void OpenClosedStandardStreams();
