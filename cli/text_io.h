// Reading and writing whole texts and byte runs for the commands.
#ifndef CLI_TEXT_IO_H
#define CLI_TEXT_IO_H

#include <sys/stat.h>

#include <cstddef>
#include <string>

namespace kelvo::cli {

// All of standard input; prints the reason on failure.
bool ReadStandardInput(std::string* text);
// Opens an input file for reading, refusing anything but a regular file.
// The open does not block (a FIFO with no writer, a device that waits), so
// the type is known before anything is read; afterwards reads block as
// usual. The descriptor, with `info` filled in, or -1 after the reason was
// printed.
int OpenRegularInput(const std::string& path, struct stat* info);
// A whole regular file; prints the reason on failure.
bool ReadWholeFile(const std::string& path, std::string* text);
// Writes every byte, retrying short writes; false on failure.
bool WriteAll(int fd, const void* data, std::size_t size);
// A hexadecimal text as pasted: blanks, tabs and line breaks removed (a
// text may have been wrapped or grouped in pairs). The token layer reads
// blanks between pairs too, but checks the length of the text as given
// first, so a text with an odd number of blanks would be refused.
std::string PastedHexText(const std::string& text);
// Prints a text and a newline to standard output; prints the reason and
// returns false when standard output cannot take it.
bool PrintLine(const std::string& text);

}  // namespace kelvo::cli

#endif
