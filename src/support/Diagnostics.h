#pragma once

#include <QString>

#include <cstdio>

namespace tovrin {

// Diagnostics: one line each, on standard error unless redirected; never on standard output,
// which scripts read as a command's result.
void writeDiagnostic(const QString& line);
void setDiagnosticStream(std::FILE* stream);

// `code` once standard output is written out; 1 (said on standard error, after `program`) when it
// could not be (a full disk, a closed pipe): a reader never takes a cut answer for a whole one.
int exitCodeOnceWritten(int code, const char* program);

} // namespace tovrin
