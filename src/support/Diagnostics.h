#pragma once

#include <QString>

#include <cstdio>

namespace tovrin {

// Diagnostics the user never sees: one line each, on standard output unless redirected (the
// command line's machine-readable mode keeps standard output clean).
void writeDiagnostic(const QString& line);
void setDiagnosticStream(std::FILE* stream);

} // namespace tovrin
