/*
 * Writes one-line diagnostics to a replaceable stream, with null standing for standard error, and
 * turns a failed write of standard output into an exit code.
 */
#include "support/Diagnostics.h"

#include <atomic>
#include <cerrno>
#include <cstring>

namespace tovrin {

namespace {
std::atomic<std::FILE*> g_stream{nullptr};
}

void setDiagnosticStream(std::FILE* stream) {
    g_stream = stream;
}

void writeDiagnostic(const QString& line) {
    std::FILE* stream = g_stream.load();
    if (!stream)
        stream = stderr; // never where scripts read a command's output
    QByteArray bytes = line.toUtf8();
    // A line break inside the text becomes a visible backslash and n, which keeps each diagnostic
    // on one line.
    bytes.replace('\n', "\\n");
    bytes.append('\n');
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

int exitCodeOnceWritten(int code, const char* program) {
    const bool flushed = std::fflush(stdout) == 0;
    // Saved at once, before later calls can overwrite errno.
    const int error = errno;
    // ferror() also catches an earlier failed write that this flush no longer reports.
    if (flushed && !std::ferror(stdout))
        return code;
    std::fprintf(stderr, "%s: cannot write the output%s%s\n", program, flushed ? "" : ": ",
                 flushed ? "" : std::strerror(error));
    return 1;
}

} // namespace tovrin
