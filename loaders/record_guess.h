#pragma once
#include <string>

namespace velda {

// The record format a file loaded as binary was most likely written in: its name ends in an
// extension of the format (.hex .ihx .ihex Intel HEX; .s19 .s28 .s37 .srec .mot S-records; of
// either case) and its first line is a record that the format's own decoder takes. IntelHexFile
// or MotorolaHexFile then; BinaryFile otherwise, and for a name that is no regular file (what a
// FIFO held went with the load; a device need not end).
char RecordFormatOf(const std::string& fileName);

}  // namespace velda
