/*
 * Converts between the bytes of a path and QString without loss, and makes such text fit to show.
 * Decoding steps through the bytes one valid UTF-8 sequence at a time and carries each byte that
 * starts none as a lone low surrogate; encoding finds those surrogates again and turns them back.
 * The display functions use the same test to find carried bytes, but their result cannot be
 * encoded back to the original path.
 */
#include "support/PathCodec.h"

namespace tovrin {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

bool isEscapedByte(char16_t c) {
    return c >= 0xDC80 && c <= 0xDCFF;
}

// A low surrogate right after a high one is half of a real character, not a carried byte.
bool isEscapeAt(const QString& text, qsizetype i) {
    // U+1F480 is stored as D83D DC80; without the look back, its second half would be written out
    // as the byte 0x80.
    return isEscapedByte(text.at(i).unicode()) && !(i > 0 && text.at(i - 1).isHighSurrogate());
}

// Length of the valid UTF-8 sequence starting at `i`, or 0 when the bytes there are not one.
int validSequenceLength(const unsigned char* s, qsizetype i, qsizetype n) {
    const unsigned char c = s[i];
    if (c < 0x80)
        return 1;
    int len = 0;
    char32_t cp = 0;
    // C0 and C1 could only begin overlong forms, and a first byte above F4 would lead past
    // U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + len > n)
        return 0;
    for (int k = 1; k < len; ++k) {
        if ((s[i + k] & 0xC0) != 0x80)
            return 0;
        // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

} // namespace

QString decodePath(const QByteArray& bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    QString out;
    out.reserve(n);
    qsizetype i = 0;
    while (i < n) {
        const int len = validSequenceLength(s, i, n);
        if (len == 0) {
            // ASCII bytes are valid sequences, so only 0x80 to 0xFF get here: 0xE9 becomes U+DCE9.
            // Moving on by one byte lets a valid sequence right after it still be found.
            out.append(QChar(char16_t(kEscapeBase + s[i])));
            ++i;
        } else {
            out.append(QString::fromUtf8(bytes.constData() + i, len));
            i += len;
        }
    }
    return out;
}

QByteArray encodePath(const QString& path) {
    QByteArray out;
    out.reserve(path.size());
    // Start of the text not yet copied. Whole runs are converted together so that surrogate pairs
    // stay joined.
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (!isEscapeAt(path, i))
            continue;
        const char16_t c = path.at(i).unicode();
        // A lone low surrogate: copy the text before it, then the byte it carries.
        out.append(QStringView(path).mid(runStart, i - runStart).toUtf8());
        out.append(char(c - kEscapeBase));
        runStart = i + 1;
    }
    out.append(QStringView(path).mid(runStart).toUtf8());
    return out;
}

QStringList decodeArguments(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(decodePath(QByteArray(argv[i])));
    return arguments;
}

QString displayPath(const QString& path) {
    QString out = path;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (isEscapeAt(path, i))
            out[i] = QChar::ReplacementCharacter;
    }
    return out;
}

bool isBidiControl(char16_t c) {
    return c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2066 && c <= 0x2069);
}

QString terminalText(const QString& text) {
    // Carried bytes are replaced first, so a raw byte 0x9B shows as U+FFFD, while a properly
    // encoded U+009B is written below as \x9b.
    const QString shown = displayPath(text);
    QString out;
    out.reserve(shown.size());
    for (const QChar ch : shown) {
        const char16_t c = ch.unicode();
        if (c == '\n')
            out.append(QLatin1String("\\n"));
        else if (c == '\t')
            out.append(QLatin1String("\\t"));
        else if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
            out.append(QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0')));
        else if (isBidiControl(c))
            out.append(QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0')));
        else
            out.append(ch);
    }
    return out;
}

} // namespace tovrin
