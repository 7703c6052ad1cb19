#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tovrin {

// File names on Linux are bytes. Paths travel through the program as QString; bytes that are not
// valid UTF-8 are carried as the lone surrogates U+DC80..U+DCFF (one per byte), so that a path read
// from the system can be handed back to it byte for byte.
QString decodePath(const QByteArray& bytes);
QByteArray encodePath(const QString& path);
// A program's arguments after its name, each decoded as a path (a mount path need not be UTF-8).
QStringList decodeArguments(int argc, char* argv[]);

// The same text made safe for display: carried bytes become U+FFFD.
QString displayPath(const QString& path);
// For a terminal: as displayPath, and control characters (which could move the cursor, clear the
// screen or set the title) written as visible escapes such as \n or \x1b, and the controls that
// reorder text (a right-to-left override makes "gpj.exe" read as "exe.jpg") as \u202e.
QString terminalText(const QString& text);
// Whether `c` changes the direction or order in which the text around it is shown.
bool isBidiControl(char16_t c);

} // namespace tovrin
