/*
 * Turns the bytes of a property list into nested QVariant values. read() picks one of two parsers
 * by how the data begins, and each descends recursively, building maps and lists from the values
 * inside them. The old-style parser yields only strings, byte arrays, lists and maps; the XML one
 * also yields booleans, integers, reals and dates. Input that a parser does not accept makes the
 * whole result nullopt, so a caller gets no partial tree. Both pass a depth down to bound the
 * recursion.
 */
#include "support/PropertyListReader.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>
#include <QXmlStreamReader>

namespace tovrin {

namespace {

// Works on the raw bytes with a single cursor, m_pos. A parse method that succeeds leaves the
// cursor just past what it read. A failure is passed straight up to parseDocument() with no
// attempt to go back, so the cursor's place no longer matters then.
class OldStyleParser {
public:
    explicit OldStyleParser(const QByteArray& data) : m_data(data) {}

    std::optional<QVariant> parseDocument() {
        auto value = parseValue(0);
        // White space and comments may follow the value; anything else after it fails the
        // document.
        if (!value || !skipSpace() || m_pos != m_data.size())
            return std::nullopt;
        return value;
    }

private:
    bool atEnd() const { return m_pos >= m_data.size(); }
    char peek() const { return m_data.at(m_pos); }

    // Skips white space and comments; false on an unterminated block comment.
    bool skipSpace() {
        while (!atEnd()) {
            const char c = peek();
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++m_pos;
            } else if (c == '/' && m_pos + 1 < m_data.size() && m_data.at(m_pos + 1) == '/') {
                while (!atEnd() && peek() != '\n' && peek() != '\r')
                    ++m_pos;
            } else if (c == '/' && m_pos + 1 < m_data.size() && m_data.at(m_pos + 1) == '*') {
                const auto end = m_data.indexOf("*/", m_pos + 2);
                if (end < 0)
                    return false;
                m_pos = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    // The slash is allowed, so a comment is seen only where skipSpace() runs: a//b is one string,
    // while //b at the start of a value is a comment.
    static bool isUnquotedChar(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '$' || c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
    }

    static int hexValue(char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    std::optional<QVariant> parseValue(int depth) {
        // The outermost value has depth 0. The limit keeps deeply nested input from using up the
        // stack, and empty input fails here as well.
        if (depth > PropertyListReader::maxDepth || !skipSpace() || atEnd())
            return std::nullopt;
        switch (peek()) {
        case '{':
            return parseDictionary(depth);
        case '(':
            return parseArray(depth);
        case '<':
            return parseData();
        case '"':
        case '\'':
            return wrap(parseQuoted());
        default:
            return wrap(parseUnquoted());
        }
    }

    static std::optional<QVariant> wrap(std::optional<QString> s) {
        if (!s)
            return std::nullopt;
        return QVariant(*s);
    }

    // Reads dictionary keys, which can only be strings; a key that begins with a bracket fails in
    // parseUnquoted().
    std::optional<QString> parseString() {
        if (!skipSpace() || atEnd())
            return std::nullopt;
        return (peek() == '"' || peek() == '\'') ? parseQuoted() : parseUnquoted();
    }

    std::optional<QString> parseUnquoted() {
        const qsizetype start = m_pos;
        while (!atEnd() && isUnquotedChar(peek()))
            ++m_pos;
        // An empty run means a character that can start no value, such as a stray ; or ), and has
        // to fail. Otherwise the callers would go on with an empty string.
        if (m_pos == start)
            return std::nullopt;
        // Numbers are not told apart from text: 42 comes back as the string "42". The accepted
        // characters are all ASCII, so Latin-1 decoding is exact.
        return QString::fromLatin1(m_data.constData() + start, m_pos - start);
    }

    std::optional<QString> parseQuoted() {
        const char quote = peek();
        ++m_pos;
        QByteArray bytes; // UTF-8 as written, with escapes resolved
        QString out;
        // Bytes are gathered and decoded together because a character may span several of them,
        // even when written as escapes: \303\251 gives the bytes C3 A9, which are one letter.
        auto flushBytes = [&] {
            out += QString::fromUtf8(bytes);
            bytes.clear();
        };
        while (!atEnd()) {
            const char c = peek();
            ++m_pos;
            if (c == quote) {
                flushBytes();
                return out;
            }
            if (c != '\\') {
                bytes.append(c);
                continue;
            }
            if (atEnd())
                return std::nullopt;
            const char e = peek();
            ++m_pos;
            switch (e) {
            case 'a':
                bytes.append('\a');
                break;
            case 'b':
                bytes.append('\b');
                break;
            case 'f':
                bytes.append('\f');
                break;
            case 'n':
                bytes.append('\n');
                break;
            case 'r':
                bytes.append('\r');
                break;
            case 't':
                bytes.append('\t');
                break;
            case 'v':
                bytes.append('\v');
                break;
            case 'u':
            case 'U': {
                char16_t unit = 0;
                int digits = 0;
                while (digits < 4 && !atEnd() && hexValue(peek()) >= 0) {
                    unit = char16_t(unit * 16 + hexValue(peek()));
                    ++m_pos;
                    ++digits;
                }
                if (digits == 0)
                    return std::nullopt;
                // The bytes gathered so far come before this unit, so they must go out first. Two
                // escapes in a row that form a surrogate pair end up side by side in the string
                // and make one character.
                flushBytes();
                out += QChar(unit);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    int value = e - '0';
                    // At most three octal digits in all: \101 is (1 * 8 + 0) * 8 + 1 = 65, the
                    // letter A. Three digits can reach 511, so only the low eight bits are kept.
                    for (int k = 0; k < 2 && !atEnd() && peek() >= '0' && peek() <= '7'; ++k) {
                        value = value * 8 + (peek() - '0');
                        ++m_pos;
                    }
                    bytes.append(char(value & 0xFF));
                } else {
                    bytes.append(e); // \" \' \\ and any other character stand for themselves
                }
            }
        }
        return std::nullopt; // unterminated
    }

    std::optional<QVariant> parseDictionary(int depth) {
        ++m_pos; // '{'
        QVariantMap map;
        for (;;) {
            if (!skipSpace() || atEnd())
                return std::nullopt;
            if (peek() == '}') {
                ++m_pos;
                return QVariant(map);
            }
            const auto key = parseString();
            if (!key || !skipSpace() || atEnd() || peek() != '=')
                return std::nullopt;
            ++m_pos;
            auto value = parseValue(depth + 1);
            // The semicolon is required after every entry, the last one included.
            if (!value || !skipSpace() || atEnd() || peek() != ';')
                return std::nullopt;
            ++m_pos;
            // A key that occurs twice keeps its last value.
            map.insert(*key, *value);
        }
    }

    std::optional<QVariant> parseArray(int depth) {
        ++m_pos; // '('
        QVariantList list;
        for (;;) {
            if (!skipSpace() || atEnd())
                return std::nullopt;
            if (peek() == ')') {
                ++m_pos;
                return QVariant(list);
            }
            auto value = parseValue(depth + 1);
            // parseValue() does not skip what follows the value, so that is done here before
            // looking for a comma or the closing bracket.
            if (!value || !skipSpace() || atEnd())
                return std::nullopt;
            list.append(std::move(*value));
            // The comma may be followed directly by the closing bracket, so (a,) is a list of one.
            // (,a) fails, since no value can start with a comma.
            if (peek() == ',') {
                ++m_pos;
            } else if (peek() != ')') {
                return std::nullopt;
            }
        }
    }

    std::optional<QVariant> parseData() {
        ++m_pos; // '<'
        QByteArray bytes;
        // First digit of an unfinished pair, or -1 when none is pending. White space may even
        // split a pair: <4 1> gives the single byte 0x41, and <> gives an empty array.
        int high = -1;
        while (!atEnd()) {
            const char c = peek();
            ++m_pos;
            if (c == '>') {
                if (high >= 0)
                    return std::nullopt; // odd number of digits
                return QVariant(bytes);
            }
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
                continue;
            const int v = hexValue(c);
            if (v < 0)
                return std::nullopt;
            if (high < 0) {
                high = v;
            } else {
                bytes.append(char(high * 16 + v));
                high = -1;
            }
        }
        return std::nullopt;
    }

    // A reference, not a copy: the data must outlive the parser.
    const QByteArray& m_data;
    qsizetype m_pos = 0;
};

// Reads the XML as a stream of tokens. parseValue() is entered on a start element and, when it
// succeeds, leaves the reader on the matching end element; the callers rely on that to step to the
// next sibling or to the parent's end.
class XmlParser {
public:
    explicit XmlParser(const QByteArray& data) : m_xml(data) {}

    std::optional<QVariant> parseDocument() {
        if (!nextElement() || m_xml.name() != QLatin1String("plist"))
            return std::nullopt;
        // An empty plist element fails here, because its end comes before any value.
        if (!nextElement())
            return std::nullopt;
        auto value = parseValue(0);
        if (!value)
            return std::nullopt;
        // </plist>, then nothing but the end of the document.
        if (!nextEnd() || m_xml.name() != QLatin1String("plist"))
            return std::nullopt;
        // Comments may still follow, but a further element or stray text fails the document.
        while (!m_xml.atEnd()) {
            m_xml.readNext();
            if (m_xml.isStartElement() || (m_xml.isCharacters() && !m_xml.isWhitespace()))
                return std::nullopt;
        }
        if (m_xml.hasError() && m_xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
            return std::nullopt;
        return value;
    }

private:
    // Advances to the next start element, allowing only white space before it.
    bool nextElement() {
        // Tokens not tested here, such as the XML declaration, the document type and comments, are
        // passed over.
        while (!m_xml.atEnd()) {
            m_xml.readNext();
            if (m_xml.isStartElement())
                return true;
            if (m_xml.isEndElement() || (m_xml.isCharacters() && !m_xml.isWhitespace()))
                return false;
        }
        return false;
    }

    // Advances to the next end element, allowing only white space before it.
    bool nextEnd() {
        while (!m_xml.atEnd()) {
            m_xml.readNext();
            if (m_xml.isEndElement())
                return true;
            if (m_xml.isStartElement() || (m_xml.isCharacters() && !m_xml.isWhitespace()))
                return false;
        }
        return false;
    }

    // At a start element: reads it whole, ending on its end element.
    std::optional<QVariant> parseValue(int depth) {
        if (depth > PropertyListReader::maxDepth)
            return std::nullopt;
        const QString name = m_xml.name().toString();
        if (name == QLatin1String("dict"))
            return parseDict(depth);
        if (name == QLatin1String("array"))
            return parseArray(depth);
        if (name == QLatin1String("true") || name == QLatin1String("false")) {
            // An empty element still reports a separate end token, which has to be consumed here.
            // Text or elements inside it fail.
            if (!nextEnd())
                return std::nullopt;
            return QVariant(name == QLatin1String("true"));
        }
        // What remains can hold only text, so a child element is an error. The call also moves to
        // the end element, as the callers expect. An unknown element name is turned down only at
        // the end.
        const QString text = m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (m_xml.hasError())
            return std::nullopt;
        if (name == QLatin1String("string"))
            return QVariant(text);
        if (name == QLatin1String("integer")) {
            bool ok = false;
            // The base is fixed at ten, so 0x10 is refused, and so is a number that does not fit
            // in 64 bits.
            const qint64 v = text.trimmed().toLongLong(&ok, 10);
            return ok ? std::optional<QVariant>(QVariant(v)) : std::nullopt;
        }
        if (name == QLatin1String("real")) {
            bool ok = false;
            const double v = text.trimmed().toDouble(&ok);
            return ok ? std::optional<QVariant>(QVariant(v)) : std::nullopt;
        }
        if (name == QLatin1String("data")) {
            // Base64 in a property list is usually wrapped and indented, and the strict decoding
            // would stop at white space. simplified() reduces each run of it to one space, and
            // replace() then removes those.
            const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1().simplified().replace(' ', ""),
                                                                QByteArray::AbortOnBase64DecodingErrors);
            return decoded ? std::optional<QVariant>(QVariant(*decoded)) : std::nullopt;
        }
        if (name == QLatin1String("date")) {
            const QDateTime date = QDateTime::fromString(text.trimmed(), Qt::ISODate);
            return date.isValid() ? std::optional<QVariant>(QVariant(date)) : std::nullopt;
        }
        return std::nullopt;
    }

    std::optional<QVariant> parseDict(int depth) {
        QVariantMap map;
        for (;;) {
            m_xml.readNext();
            while (m_xml.isWhitespace() || m_xml.isComment())
                m_xml.readNext();
            if (m_xml.isEndElement())
                return QVariant(map);
            // A syntax error or the end of the data gives a token that is neither start nor end,
            // so it also leaves the loop here.
            if (!m_xml.isStartElement() || m_xml.name() != QLatin1String("key"))
                return std::nullopt;
            const QString key = m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
            // A key must be followed by a value: if the dictionary ends instead, nextElement()
            // returns false.
            if (m_xml.hasError() || !nextElement())
                return std::nullopt;
            auto value = parseValue(depth + 1);
            if (!value)
                return std::nullopt;
            map.insert(key, *value);
        }
    }

    std::optional<QVariant> parseArray(int depth) {
        QVariantList list;
        for (;;) {
            m_xml.readNext();
            while (m_xml.isWhitespace() || m_xml.isComment())
                m_xml.readNext();
            if (m_xml.isEndElement())
                return QVariant(list);
            // Text between items is refused, and broken or cut-off input ends the loop here too.
            if (!m_xml.isStartElement())
                return std::nullopt;
            auto value = parseValue(depth + 1);
            if (!value)
                return std::nullopt;
            list.append(std::move(*value));
        }
    }

    QXmlStreamReader m_xml;
};

} // namespace

std::optional<QVariant> PropertyListReader::readOldStyle(const QByteArray& data) {
    return OldStyleParser(data).parseDocument();
}

std::optional<QVariant> PropertyListReader::readXml(const QByteArray& data) {
    return XmlParser(data).parseDocument();
}

std::optional<QVariant> PropertyListReader::read(const QByteArray& data) {
    // The format shows in the first character that is not white space.
    for (const char c : data) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        // An old-style document may also begin with <, as in <0fbd>, so the character alone does
        // not settle it; an XML marker must be present too.
        if (c == '<' && (data.contains("<?xml") || data.contains("<plist")))
            return readXml(data);
        break;
    }
    // Data that is empty or all white space comes here as well and yields nullopt.
    return readOldStyle(data);
}

} // namespace tovrin
