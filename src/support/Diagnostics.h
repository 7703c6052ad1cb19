#pragma once

#include <QString>

#include <cstdio>

namespace tovrin {

// Diagnostics: one line each, on standard error unless redirected; never on standard output,
// which scripts read as a command's result.
void writeDiagnostic(const QString& line);
void setDiagnosticStream(std::FILE* stream);

} // namespace tovrin
