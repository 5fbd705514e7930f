// The arguments in the process's whole command line, found the way the platform's start-up finds
// them for a GUI program. Platform-free, so that its cases can be tested on their own.
#pragma once

// The text after the program's name and the blanks and control characters (bytes 1 to 32) that
// follow it: the first argument onwards, or an empty text. A name that opens with a double quote
// runs up to and including the next one (or to the end); any other name runs up to the first
// byte from 1 to 32. Bytes from 0x80 up are ordinary name bytes (they are the lead and trail
// bytes of a name in a double-byte code page). Points into the given text.
const char* ArgumentsOf(const char* commandLine);
