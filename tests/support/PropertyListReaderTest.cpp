/*
 * Runs PropertyListReader over tables of inputs and compares what comes back, written out as one
 * line of text, with the text expected. Accepted input goes through read(), which takes both the
 * old-style and the XML format, and again through the reader for that one format, so the two entry
 * points must agree. Malformed input must give an empty optional. Further tests cover bytes that
 * are not UTF-8, nesting at and beyond PropertyListReader::maxDepth, and inputs of about a
 * megabyte. Qt Test calls the function ending in _data first, then runs the test of the same name
 * once per row, fetching the columns by name.
 */
#include "support/PropertyListReader.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTest>
#include <QVariantList>
#include <QVariantMap>

using namespace tovrin;

namespace {

// A value written out with its type, so a table can tell "1" (text) from 1 (integer).
QString render(const QVariant& value) {
    // Containers call render again for their items, so the recursion is as deep as the value. The
    // type tag matters as much as the content: the text 3 comes out as "3" in quotes, the integer
    // as int:3.
    switch (value.typeId()) {
    case QMetaType::QString:
        // Quotes inside the text are not escaped, so the text say "hi" comes out as "say "hi"".
        // The expected columns are written the same way.
        return QLatin1Char('"') + value.toString() + QLatin1Char('"');
    case QMetaType::LongLong:
        return QStringLiteral("int:%1").arg(value.toLongLong());
    case QMetaType::Double:
        return QStringLiteral("real:%1").arg(value.toDouble());
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QByteArray:
        return QLatin1Char('<') + QString::fromLatin1(value.toByteArray().toHex()) + QLatin1Char('>');
    case QMetaType::QDateTime:
        // Converting to UTC first keeps the expected text the same whatever time zone the machine
        // is in.
        return QStringLiteral("date:") + value.toDateTime().toUTC().toString(Qt::ISODate);
    case QMetaType::QVariantMap: {
        QString out = QStringLiteral("{");
        // QVariantMap iterates in key order, not in the order of the input, so expected texts list
        // keys sorted by character code: upper case, then underscore, then lower case.
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            out += it.key() + QLatin1Char('=') + render(it.value()) + QLatin1Char(';');
        // Entries end with a semicolon, the last one too, so one entry gives {a="b";} and an empty
        // map gives {}.
        return out + QLatin1Char('}');
    }
    case QMetaType::QVariantList: {
        QStringList items;
        for (const auto& item : value.toList())
            items.append(render(item));
        return QLatin1Char('(') + items.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    // A type not listed above shows as a question mark and its type name. A reader that stored a
    // plain int instead of a 64-bit one would give ?int and fail the comparison.
    default:
        return QStringLiteral("?") + QString::fromLatin1(value.typeName());
    }
}

// A failed read becomes the bare word nothing. It can't be mistaken for a string with that
// content, which would be in quotes.
QString render(const std::optional<QVariant>& value) {
    return value ? render(*value) : QStringLiteral("nothing");
}

// Builds a value wrapped in the given number of levels: "{a=", "b", ";}" with 2 levels gives
// {a={a=b;};}. The closing part must hold whatever has to follow the inner value, here the
// semicolon.
QByteArray nested(const QByteArray& open, const QByteArray& inner, const QByteArray& close, int levels) {
    return open.repeated(levels) + inner + close.repeated(levels);
}

constexpr int kMegabyte = 1024 * 1024;

const QByteArray xmlProlog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";

// Puts a body inside the prolog and the plist root element. Tests that need a missing or broken
// root write their bytes out in full instead.
QByteArray xmlDocument(const QByteArray& body) {
    return xmlProlog + "<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

} // namespace

class PropertyListReaderTest : public QObject {
    Q_OBJECT
private slots:
    // Expected values are in the notation of render. A bare literal streamed into a row becomes a
    // QString, so cells of the input column have to be built as QByteArray to match the column
    // type.
    void readsOldStyleText_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unquoted string") << QByteArray("abc") << "\"abc\"";
        QTest::newRow("unquoted word with path and number characters")
            << QByteArray("/Volumes/Backup_1:x-y+z.$") << "\"/Volumes/Backup_1:x-y+z.$\"";
        QTest::newRow("quoted string with spaces") << QByteArray("\"Backup Disk\"") << "\"Backup Disk\"";
        QTest::newRow("empty quoted string") << QByteArray("\"\"") << "\"\"";
        QTest::newRow("single-quoted string keeps double quotes")
            << QByteArray("'say \"hi\"'") << "\"say \"hi\"\"";
        QTest::newRow("escaped single quote in single quotes") << QByteArray("'it\\'s'") << "\"it's\"";
        QTest::newRow("newline and tab escapes") << QByteArray("\"a\\nb\\tc\"") << "\"a\nb\tc\"";
        QTest::newRow("quote and backslash escapes") << QByteArray("\"q\\\"b\\\\\"") << "\"q\"b\\\"";
        QTest::newRow("octal escape") << QByteArray("\"\\101\\102\"") << "\"AB\"";
        // An octal escape takes at most three digits: \101 is 65, the letter A, and the 1 after it
        // is ordinary text.
        QTest::newRow("octal escape stops after three digits") << QByteArray("\"\\1011\"") << "\"A1\"";
        // Octal escapes stand for bytes, not characters: 303 and 251 are 0xC3 and 0xA9, which
        // together are the UTF-8 form of é. Decoding them one at a time would give two wrong
        // characters.
        QTest::newRow("octal escapes forming UTF-8") << QByteArray("\"caf\\303\\251\"") << "\"café\"";
        QTest::newRow("unicode escape") << QByteArray("\"caf\\U00e9\"") << "\"café\"";
        QTest::newRow("lower-case unicode escape") << QByteArray("\"\\u00e9t\\u00e9\"") << "\"été\"";
        // Unicode escapes are UTF-16 units, so two in a row can form one character: D83D and DE00
        // give 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600.
        QTest::newRow("unicode escapes forming a surrogate pair")
            << QByteArray("\"\\Ud83d\\Ude00\"") << QStringLiteral("\"\U0001F600\"");
        QTest::newRow("UTF-8 written as is")
            << QByteArray("\"Sauvegarde \xc3\xa9t\xc3\xa9\"") << "\"Sauvegarde été\"";
        QTest::newRow("empty dictionary") << QByteArray("{}") << "{}";
        QTest::newRow("empty dictionary with space") << QByteArray(" {\n} ") << "{}";
        QTest::newRow("empty array") << QByteArray("()") << "()";
        // The old-style format has no number type, so 3 comes back as text, just like a quoted
        // "3".
        QTest::newRow("array") << QByteArray("(a, \"b c\", 3)") << "(\"a\",\"b c\",\"3\")";
        // One comma before the closing bracket is allowed and adds no empty item. A lone comma or
        // two in a row are errors, as the malformed rows show.
        QTest::newRow("array with trailing comma") << QByteArray("(a, b,)") << "(\"a\",\"b\")";
        QTest::newRow("dictionary with quoted key")
            << QByteArray("{ \"_raw key\" = 1; plain = \"2\"; }") << "{_raw key=\"1\";plain=\"2\";}";
        QTest::newRow("later duplicate key wins") << QByteArray("{ a = 1; a = 2; }") << "{a=\"2\";}";
        QTest::newRow("nested dictionaries and arrays")
            << QByteArray("{ list = ( { x = 1; }, (), ( y ) ); inner = { deeper = { z = \"\"; }; }; }")
            << "{inner={deeper={z=\"\";};};list=({x=\"1\";},(),(\"y\"));}";
        // White space between hex digits is dropped, so grouping and line breaks don't change the
        // bytes.
        QTest::newRow("hex data") << QByteArray("<0fbd7771 c2735ae0>") << "<0fbd7771c2735ae0>";
        QTest::newRow("hex data, upper case, across lines") << QByteArray("<AB\ncd\t EF>") << "<abcdef>";
        QTest::newRow("empty data") << QByteArray("< >") << "<>";
        QTest::newRow("data inside a dictionary") << QByteArray("{ id = <00ff>; }") << "{id=<00ff>;}";
        // The last comment ends with the input rather than with a newline, and that must not count
        // as unterminated.
        QTest::newRow("line comments")
            << QByteArray("// heading\n{ // after brace\n a = b; // after entry\n}\n// at the end")
            << "{a=\"b\";}";
        QTest::newRow("block comments")
            << QByteArray("/* first */{ a /* key */ = /* value */ b /**/; }/* end */") << "{a=\"b\";}";
        QTest::newRow("comment markers inside quotes are text")
            << QByteArray("\"// not /* a comment */\"") << "\"// not /* a comment */\"";
        QTest::newRow("carriage returns and form feeds are space")
            << QByteArray("{\r\n\ta = b;\f\v}") << "{a=\"b\";}";
        QTest::newRow("backup status block")
            << QByteArray("{\n    ClientID = \"com.apple.backupd\";\n"
                          "    DestinationMountPoint = \"/Volumes/Backup Disk\";\n"
                          "    Running = 1;\n    Progress = { Percent = \"0.5\"; };\n}")
            << "{ClientID=\"com.apple.backupd\";DestinationMountPoint=\"/Volumes/Backup Disk\";"
               "Progress={Percent=\"0.5\";};Running=\"1\";}";
        // Unquoted words may hold a minus sign or only digits, and both stay text. The expected
        // keys inside Progress show the sort order: Percent, TimeRemaining, _raw_totalBytes,
        // files.
        QTest::newRow("status block as the tool prints it")
            << QByteArray("{\n    BackupPhase = Copying;\n    ClientID = \"com.apple.backupd\";\n"
                          "    DateOfStateChange = \"2024-05-01 10:00:00 +0000\";\n"
                          "    Progress =     {\n        Percent = \"0.25\";\n        TimeRemaining = 120;\n"
                          "        \"_raw_totalBytes\" = 1073741824;\n        files = -1;\n    };\n"
                          "    Running = 1;\n    Stopping = 0;\n}\n")
            << "{BackupPhase=\"Copying\";ClientID=\"com.apple.backupd\";"
               "DateOfStateChange=\"2024-05-01 10:00:00 +0000\";"
               "Progress={Percent=\"0.25\";TimeRemaining=\"120\";_raw_totalBytes=\"1073741824\";files=\"-1\";"
               "};"
               "Running=\"1\";Stopping=\"0\";}";
    }

    // Checks that read() recognises the input as old-style and gives the same result as calling
    // that reader directly. Rows that begin with "<" are the delicate ones, since both hex data
    // and XML start with that character.
    void readsOldStyleText() {
        QFETCH(QByteArray, input);
        QFETCH(QString, expected);
        QCOMPARE(render(PropertyListReader::read(input)), expected);
        QCOMPARE(render(PropertyListReader::readOldStyle(input)), expected);
    }

    // Unlike the old-style format, XML values carry their types, so numbers, booleans and dates
    // must come back as such and not as text.
    void readsXml_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("expected");
        // The integer 4294967297 is 2^32 + 1, which would shrink to 1 in 32 bits. White space
        // around -7 and inside the base64 text has to be ignored, and a self-closing string is an
        // empty string, not a missing value.
        QTest::newRow("every value type")
            << xmlDocument(
                   "<dict>\n"
                   "  <key>name</key><string>Backup &amp; Disk</string>\n"
                   "  <key>empty</key><string/>\n"
                   "  <key>count</key><integer>42</integer>\n"
                   "  <key>negative</key><integer> -7 </integer>\n"
                   "  <key>big</key><integer>4294967297</integer>\n"
                   "  <key>ratio</key><real>0.5</real>\n"
                   "  <key>yes</key><true/>\n"
                   "  <key>no</key><false/>\n"
                   "  <key>blob</key><data>\n    SGVs\n    bG8=\n  </data>\n"
                   "  <key>when</key><date>2024-01-02T03:04:05Z</date>\n"
                   "  <!-- a comment between entries -->\n"
                   "  <key>list</key><array><string>a</string><integer>1</integer><array/><dict/></array>\n"
                   "</dict>")
            << "{big=int:4294967297;blob=<48656c6c6f>;count=int:42;empty=\"\";list=(\"a\",int:1,(),{});"
               "name=\"Backup & "
               "Disk\";negative=int:-7;no=false;ratio=real:0.5;when=date:2024-01-02T03:04:05Z;"
               "yes=true;}";
        QTest::newRow("array at the top") << xmlDocument("<array><true/><false/></array>") << "(true,false)";
        QTest::newRow("string at the top") << xmlDocument("<string>x</string>") << "\"x\"";
        // Neither a prolog nor a doctype is needed, and leading spaces must not keep read() from
        // recognising XML.
        QTest::newRow("without prolog or doctype")
            << QByteArray("  <plist><dict><key>a</key><string>b</string></dict></plist>") << "{a=\"b\";}";
        QTest::newRow("UTF-8 text") << xmlDocument("<string>\xc3\xa9t\xc3\xa9</string>") << "\"été\"";
    }

    void readsXml() {
        QFETCH(QByteArray, input);
        QFETCH(QString, expected);
        QCOMPARE(render(PropertyListReader::read(input)), expected);
        QCOMPARE(render(PropertyListReader::readXml(input)), expected);
    }

    // Each row breaks one rule of the grammar. A reader that returned the part it had managed to
    // read would fail here, because a partial value counts as a value.
    void rejectsMalformedText_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("only white space and comments") << QByteArray("  // nothing\n /* here */ ");
        QTest::newRow("unterminated brace") << QByteArray("{ a = b; ");
        QTest::newRow("unterminated nested brace") << QByteArray("{ a = { b = c; }; ");
        QTest::newRow("unterminated array") << QByteArray("(a, b");
        QTest::newRow("unterminated string") << QByteArray("{ a = \"b; }");
        QTest::newRow("string ending in a lone backslash") << QByteArray("\"abc\\");
        QTest::newRow("unicode escape without digits") << QByteArray("\"\\Uzz\"");
        // The dictionary is complete, but what follows must still be well formed: an open comment
        // spoils the whole input.
        QTest::newRow("unterminated block comment") << QByteArray("{ a = b; } /* never closed");
        QTest::newRow("unterminated block comment inside") << QByteArray("{ a = /* b; }");
        QTest::newRow("missing semicolon") << QByteArray("{ a = b }");
        QTest::newRow("missing semicolon between entries") << QByteArray("{ a = b c = d; }");
        QTest::newRow("missing equals") << QByteArray("{ a b; }");
        QTest::newRow("missing value") << QByteArray("{ a = ; }");
        QTest::newRow("missing key") << QByteArray("{ = b; }");
        QTest::newRow("dictionary as a key") << QByteArray("{ {} = b; }");
        QTest::newRow("array entries without comma") << QByteArray("(a b)");
        QTest::newRow("array with only a comma") << QByteArray("(,)");
        QTest::newRow("array with two commas") << QByteArray("(a,,b)");
        QTest::newRow("closing bracket of the wrong kind") << QByteArray("{ a = (b}; }");
        QTest::newRow("trailing text after dictionary") << QByteArray("{ a = b; } extra");
        // The semicolon ends an entry inside a dictionary. After the top-level value only space
        // and comments may follow.
        QTest::newRow("trailing semicolon after dictionary") << QByteArray("{ a = b; };");
        QTest::newRow("two values") << QByteArray("a b");
        QTest::newRow("odd number of hex digits") << QByteArray("<abc>");
        QTest::newRow("non-hex digit in data") << QByteArray("<abzz>");
        QTest::newRow("unterminated data") << QByteArray("<abcd");
        // The length is passed because a NUL inside the literal would otherwise end the array
        // early. It must match the bytes exactly, 11 here, so change it along with the text.
        QTest::newRow("NUL between tokens") << QByteArray("{ a =\0 b; }", 11);
        QTest::newRow("NUL inside a word") << QByteArray("{ a = b\0c; }", 12);
        QTest::newRow("NUL after the value") << QByteArray("{ a = b; }\0", 11);
        // Bytes beyond ASCII are accepted inside quotes, as the "UTF-8 written as is" row shows,
        // but not in an unquoted word.
        QTest::newRow("byte beyond ASCII in an unquoted word") << QByteArray("{ a = caf\xc3\xa9; }");
        QTest::newRow("XML with an unknown element")
            << xmlDocument("<dict><key>a</key><thing>1</thing></dict>");
        QTest::newRow("XML unknown element at the top") << xmlDocument("<thing/>");
        QTest::newRow("XML integer that is not a number") << xmlDocument("<integer>12abc</integer>");
        QTest::newRow("XML empty integer") << xmlDocument("<integer></integer>");
        QTest::newRow("XML real that is not a number") << xmlDocument("<real>half</real>");
        QTest::newRow("XML bad base64") << xmlDocument("<data>!!!!</data>");
        QTest::newRow("XML bad date") << xmlDocument("<date>yesterday</date>");
        QTest::newRow("XML key without value") << xmlDocument("<dict><key>a</key></dict>");
        QTest::newRow("XML value without key") << xmlDocument("<dict><string>a</string></dict>");
        QTest::newRow("XML element inside a string") << xmlDocument("<string>a<b/>c</string>");
        QTest::newRow("XML text inside true") << xmlDocument("<true>yes</true>");
        QTest::newRow("XML two top-level values") << xmlDocument("<string>a</string><string>b</string>");
        QTest::newRow("XML unclosed dict") << QByteArray("<plist><dict><key>a</key><string>b</string>");
        QTest::newRow("XML mismatched tags") << QByteArray("<plist><dict></array></plist>");
        // Once the root element is closed, neither a second element nor text may follow, the same
        // rule as for the old-style format.
        QTest::newRow("XML trailing element") << QByteArray("<plist><true/></plist><plist/>");
        QTest::newRow("XML trailing text") << QByteArray("<plist><true/></plist> junk");
        QTest::newRow("XML without plist root") << QByteArray("<?xml version=\"1.0\"?><dict></dict>");
    }

    // Comparing the rendered text, rather than testing for an empty optional, makes a failure show
    // what the reader accepted.
    void rejectsMalformedText() {
        QFETCH(QByteArray, input);
        QCOMPARE(render(PropertyListReader::read(input)), QStringLiteral("nothing"));
    }

    // A byte that is not UTF-8 must neither crash the reader nor swallow the closing quote.
    void survivesBytesThatAreNotUtf8_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("expected");
        // 0xE9 opens a three-byte UTF-8 sequence, yet the next byte is the closing quote. The bad
        // byte must become one U+FFFD and the quote must still end the string, or the entry b
        // would be lost.
        QTest::newRow("Latin-1 byte")
            << QByteArray("{ a = \"caf\xe9\"; b = c; }") << "{a=\"caf\uFFFD\";b=\"c\";}";
        QTest::newRow("lead byte just before the quote")
            << QByteArray("{ a = \"x\xf0\"; b = c; }") << "{a=\"x\uFFFD\";b=\"c\";}";
        // Octal 377 is the byte 0xFF, which can't occur in UTF-8, so it is replaced just like a
        // raw bad byte.
        QTest::newRow("byte from an octal escape")
            << QByteArray("{ a = \"\\377\"; b = c; }") << "{a=\"\uFFFD\";b=\"c\";}";
    }

    void survivesBytesThatAreNotUtf8() {
        QFETCH(QByteArray, input);
        QFETCH(QString, expected);
        QCOMPARE(render(PropertyListReader::read(input)), expected);
    }

    // Each of these would recurse once per level in a naive reader.
    void rejectsDeepNesting_data() {
        QTest::addColumn<QByteArray>("input");
        // Rows that are never closed would be rejected for that alone, so they test that the
        // reader gets through the depth at all. The closed rows below are well formed, and the
        // depth limit is the sole reason to reject them.
        QTest::newRow("100000 braces") << QByteArray(100000, '{');
        QTest::newRow("100000 open arrays") << QByteArray(100000, '(');
        QTest::newRow("100000 nested dictionary values") << QByteArray("{a=").repeated(100000);
        QTest::newRow("closed arrays far too deep") << nested("(", "", ")", 100000);
        QTest::newRow("closed dictionaries far too deep") << nested("{a=", "b", ";}", 100000);
        QTest::newRow("arrays twice as deep as the limit")
            << nested("(", "", ")", 2 * PropertyListReader::maxDepth);
        QTest::newRow("100000 XML arrays") << xmlProlog + "<plist>" + QByteArray("<array>").repeated(100000);
        QTest::newRow("closed XML arrays far too deep")
            << QByteArray("<plist>") + nested("<array>", "", "</array>", 100000) + "</plist>";
    }

    void rejectsDeepNesting() {
        QFETCH(QByteArray, input);
        // Just the presence of a value is tested. Passing a deep value to render would recurse
        // once per level in the test itself.
        QVERIFY(!PropertyListReader::read(input));
    }

    // A value nested exactly maxDepth levels deep must still be read, with the scalar in the
    // middle not counted as a level. The second column is that scalar as render writes it.
    void readsNestingWithinTheLimit_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("innermost");
        constexpr int levels = PropertyListReader::maxDepth;
        QTest::newRow("arrays") << nested("(", "x", ")", levels) << QByteArray("\"x\"");
        QTest::newRow("dictionaries") << nested("{a=", "x", ";}", levels) << QByteArray("\"x\"");
        QTest::newRow("XML arrays") << QByteArray("<plist>") +
                                           nested("<array>", "<string>x</string>", "</array>", levels) +
                                           "</plist>"
                                    << QByteArray("\"x\"");
    }

    void readsNestingWithinTheLimit() {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, innermost);
        const auto value = PropertyListReader::read(input);
        // QVERIFY returns from the test on failure, so the optional is not dereferenced when it is
        // empty.
        QVERIFY(value);
        QVariant v = *value;
        int levels = 0;
        // Unwraps one level per turn in a loop, without recursion: the first item of an array, or
        // the entry under "a", the key that the dictionary row uses. The loop ends at the scalar,
        // or at an invalid value if a level turned out empty.
        while (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QVariantMap) {
            v = v.typeId() == QMetaType::QVariantList ? v.toList().value(0)
                                                      : v.toMap().value(QStringLiteral("a"));
            ++levels;
        }
        QCOMPARE(levels, PropertyListReader::maxDepth);
        QCOMPARE(render(v).toUtf8(), innermost);
    }

    void readsAMegabyteDictionary() {
        QByteArray text = "{\n";
        int entries = 0;
        while (text.size() < kMegabyte) {
            // The first arg fills all four %1 marks, the second fills %2 with two hex digits, and
            // the remainder keeps that number within one byte. Entry 300 has 300 % 256 = 44, so it
            // holds the key "key 300" and the data <2c>.
            text += QStringLiteral("    \"key %1\" = ( \"value %1\", <%2>, { n = %1; } ); // entry %1\n")
                        .arg(entries)
                        .arg(entries % 256, 2, 16, QLatin1Char('0'))
                        .toUtf8();
            ++entries;
        }
        text += "}\n";
        const auto value = PropertyListReader::read(text);
        QVERIFY(value);
        const QVariantMap map = value->toMap();
        // The keys are all different, so an equal count shows that no entry was dropped or merged
        // with another.
        QCOMPARE(map.size(), entries);
        const int last = entries - 1;
        // The last entry shows that reading stayed in step to the end. Its n comes back in quotes
        // because old-style numbers are text.
        QCOMPARE(render(map.value(QStringLiteral("key %1").arg(last))),
                 QStringLiteral("(\"value %1\",<%2>,{n=\"%1\";})")
                     .arg(last)
                     .arg(last % 256, 2, 16, QLatin1Char('0')));
    }

    void rejectsAMegabyteOfGarbage_data() {
        QTest::addColumn<QByteArray>("input");
        QByteArray random(kMegabyte, Qt::Uninitialized);
        // A fixed seed gives the same bytes in every run, so a failure can be repeated.
        QRandomGenerator generator(20240501);
        for (char& c : random)
            c = char(generator.bounded(256));
        QTest::newRow("random bytes") << random;
        QTest::newRow("random bytes after an opening brace") << QByteArray("{") + random;
        QTest::newRow("array that never closes")
            << QByteArray("(") + QByteArray("a,").repeated(kMegabyte / 2);
        // The repeated piece is 10 bytes long, six for the unicode escape and four for the octal
        // one, hence the division by 10. Other rows divide by the length of their piece in the
        // same way.
        QTest::newRow("string that never closes")
            << QByteArray("\"") + QByteArray("\\U00e9\\101").repeated(kMegabyte / 10);
        QTest::newRow("comment that never closes") << QByteArray("{ /*") + QByteArray(kMegabyte, '*');
        // Well-formed comments, but no value, so the result must be empty even though nothing in
        // the text is a syntax error.
        QTest::newRow("line comments with nothing else") << QByteArray("// x\n").repeated(kMegabyte / 5);
        QTest::newRow("a long word then garbage") << QByteArray(kMegabyte, 'a') + "=";
        QTest::newRow("data that never closes") << QByteArray("<") + QByteArray(kMegabyte, 'f');
        // One pair is 30 bytes, so 32768 of them come to 983040 bytes, slightly under a megabyte.
        QTest::newRow("XML dict that never closes")
            << QByteArray("<plist><dict>") +
                   QByteArray("<key>k</key><string>v</string>").repeated(kMegabyte / 32);
    }

    void rejectsAMegabyteOfGarbage() {
        QFETCH(QByteArray, input);
        QVERIFY(!PropertyListReader::read(input));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(PropertyListReaderTest)
#include "PropertyListReaderTest.moc"
