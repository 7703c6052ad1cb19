/*
 * Checks the translation catalogs from two sides: as .ts files parsed out of the source tree, and
 * as translators installed for a locale, whose effect is read back from prompt and menu texts. The
 * file checks turn a catalog into a list of messages in document order and compare placeholder
 * sets and forbidden words; an English text without a finished translation counts as its source
 * text. The locale checks share the application's translators, so both clear them before
 * installing and again at the end.
 */
#include "support/Translations.h"
#include "menu/VolumeMenuItem.h"
#include "prompts/PromptTexts.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTranslator>
#include <QXmlStreamReader>

using namespace tovrin;

namespace {

struct Message {
    QString context;
    QString source;
    QString comment;
    QStringList translations; // one, or the plural forms
    bool finished = false;
};

// Returns the messages in file order, which germanIsComplete() relies on to pair two catalogs by
// index. A file that cannot be opened gives an empty list, not a test failure of its own.
QList<Message> readCatalog(const QString& language) {
    QFile file(QStringLiteral(TOVRIN_SOURCE_DIR "/i18n/tovrin_%1.ts").arg(language));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<Message> messages;
    QString context;
    Message message;
    QString text; // of the translation being read
    bool inTranslation = false;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("name")) {
                // readElementText() also consumes the closing tag. A context names itself once,
                // ahead of its messages, so the value must outlive the single message.
                context = xml.readElementText();
            } else if (name == QLatin1String("message")) {
                // Starting from a fresh value keeps the previous message's forms and comment from
                // leaking into this one.
                message = Message{context, {}, {}, {}, false};
            } else if (name == QLatin1String("source")) {
                message.source = xml.readElementText();
            } else if (name == QLatin1String("comment")) {
                message.comment = xml.readElementText();
            } else if (name == QLatin1String("translation")) {
                // Finished means that the type attribute is absent or empty; type="unfinished"
                // gives false.
                message.finished = xml.attributes().value(QLatin1String("type")).isEmpty();
                inTranslation = true;
                text.clear();
            } else if (name == QLatin1String("numerusform")) {
                // The form's characters are consumed here and never reach `text`, which then holds
                // just the whitespace between the forms.
                message.translations.append(xml.readElementText());
            }
        } else if (xml.isCharacters() && inTranslation) {
            // Appended, not assigned, because the reader may deliver one text in several pieces.
            text += xml.text();
        } else if (xml.isEndElement() && xml.name() == QLatin1String("translation")) {
            inTranslation = false;
            // Plural forms win over the collected text. Without them the text is added even when
            // empty, so a message with finished set has at least one translation and first() can
            // be called on it.
            if (message.translations.isEmpty())
                message.translations.append(text);
        } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            messages.append(message);
        }
    }
    // A parse error halfway discards what was read before it, so a damaged catalog cannot pass for
    // a short one.
    return xml.hasError() ? QList<Message>{} : messages;
}

// Yields a set, so order and repetition do not matter: "%2 on %1, %1" gives {%1, %2}. The digits
// are matched greedily, so "%12" is one placeholder and not "%1".
QSet<QString> placeholders(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("%(\\d+|n)"));
    QSet<QString> found;
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        found.insert(it.next().captured(0));
    return found;
}

// What a Linux user must not read: the Mac's names for things.
// And "Unlock", which here reads as unlocking an encrypted drive.
const QStringList kMacWords{
    "macOS", "Mac", "Time Machine", "Full Disk Access", "System Settings", "Migration Assistant", "Unlock"};

// Matches whole words and respects case: "Unlock" is found in "Unlock it" but not in "Unlocked" or
// "unlock".
bool speaksOfAMac(const QString& text) {
    return std::any_of(kMacWords.cbegin(), kMacWords.cend(), [&](const QString& word) {
        return QRegularExpression(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(word)))
            .match(text)
            .hasMatch();
    });
}

// The texts the program fills with the backup program's name as %2, in place of the Mac's.
bool namesTheBackupProgram(const Message& message) {
    // Compared with the whole source text, so rewording one of these in the program means changing
    // it here too.
    static const QStringList keys{
        QStringLiteral("Time Machine is backing up to \"%1\""),
        QStringLiteral("Time Machine backup in progress"),
        QStringLiteral("Tovrin will eject %1 when the Time Machine backup finishes.")};
    return keys.contains(message.source);
}

// The placeholders a reader of this catalog sees filled.
QSet<QString> shownPlaceholders(const Message& message) {
    // Must agree with the choice made in linuxEnglishSaysWhatIsTrueHere(): an unfinished or empty
    // translation shows the source text.
    const bool translated = message.finished && !message.translations.first().isEmpty();
    return placeholders(translated ? message.translations.first() : message.source);
}

} // namespace

class TranslationsTest : public QObject {
    Q_OBJECT
private slots:
    // The Linux English catalog leaves no Mac word in anything a user reads, and changes no
    // placeholder but for adding the backup program's name.
    void linuxEnglishSaysWhatIsTrueHere() {
        const QList<Message> messages = readCatalog(QStringLiteral("en"));
        // Without this an unreadable catalog, being an empty list, would skip the loop and pass.
        QVERIFY(messages.size() > 100);
        for (const Message& message : messages) {
            const bool translated = message.finished && !message.translations.first().isEmpty();
            const QString shown = translated ? message.translations.first() : message.source;
            QVERIFY2(!speaksOfAMac(shown), qPrintable(message.context + QStringLiteral(": ") + shown));
            // A source text shown as it is has its own placeholders, so there is nothing left to
            // compare.
            if (!translated)
                continue;
            // For "Time Machine backup in progress" the source gives the empty set and the
            // insertion makes it {%2}; the text with the quoted %1 ends up with {%1, %2}.
            QSet<QString> expected = placeholders(message.source);
            if (namesTheBackupProgram(message))
                expected.insert(QStringLiteral("%2"));
            QVERIFY2(placeholders(shown) == expected, qPrintable(shown));
            QVERIFY2(!shown.contains(QLatin1String("%2")) || namesTheBackupProgram(message) ||
                         message.source.contains(QLatin1String("%2")),
                     qPrintable(shown));
        }
    }

    // German is complete: every text translated, with the placeholders of what a Linux English
    // reader sees, and both plural forms.
    void germanIsComplete() {
        const QList<Message> english = readCatalog(QStringLiteral("en"));
        const QList<Message> german = readCatalog(QStringLiteral("de"));
        // Equal sizes are needed before english[i] is read with an index that runs over the German
        // list.
        QCOMPARE(german.size(), english.size());
        for (qsizetype i = 0; i < german.size(); ++i) {
            const Message& message = german[i];
            const QString where = message.context + QStringLiteral(": ") + message.source;
            QVERIFY2(message.finished, qPrintable(where));
            QCOMPARE(message.source, english[i].source);
            // Taken from the English text as shown, not from the source, so a %2 added by the
            // English catalog is required in German as well.
            const QSet<QString> expected = shownPlaceholders(english[i]);
            for (const QString& form : message.translations) {
                // A blank form is accepted only where the source is blank too.
                QVERIFY2(!form.trimmed().isEmpty() || message.source.trimmed().isEmpty(), qPrintable(where));
                QVERIFY2(placeholders(form) == expected, qPrintable(where + QStringLiteral(" -> ") + form));
                QVERIFY2(!speaksOfAMac(form), qPrintable(form));
            }
            // German distinguishes singular and plural, hence two forms for a counted text.
            if (message.source.contains(QLatin1String("%n")))
                QCOMPARE(message.translations.size(), 2);
        }
    }

    // The catalogs are built into the program and picked by the locale; the backup program's name
    // takes the place of the Mac's.
    void catalogsAreLoadedByLocale_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("menuLine");
        QTest::newRow("English") << "en_GB"
                                 << "BorgBackup"
                                 << "BorgBackup is backing up to \"Disk\""
                                 << "BorgBackup is backing up";
        // With no program name the texts fall back to "A backup program".
        QTest::newRow("English, program unknown") << "en_US"
                                                  << ""
                                                  << "A backup program is backing up to \"Disk\""
                                                  << "A backup program is backing up";
        QTest::newRow("a language without a catalog") << "fr_FR"
                                                      << "Déjà Dup"
                                                      << "Déjà Dup is backing up to \"Disk\""
                                                      << "Déjà Dup is backing up";
    }

    void catalogsAreLoadedByLocale() {
        QFETCH(QString, locale);
        QFETCH(QString, program);
        QFETCH(QString, title);
        QFETCH(QString, menuLine);
        // A failed comparison returns before the cleanup at the end, so a translator from an
        // earlier row may still be installed here.
        removeTranslators();
        installTranslations(*QCoreApplication::instance(), QLocale(locale));
        QCOMPARE(PromptTexts::confirmStopBackup(QStringLiteral("Disk"), program).messageText, title);
        QCOMPARE(backupSectionLine(program), menuLine);
        removeTranslators();
    }

    void germanReplacesTheEnglish() {
        removeTranslators();
        installTranslations(*QCoreApplication::instance(), QLocale(QStringLiteral("de_DE")));
        const AlertContent alert =
            PromptTexts::confirmStopBackup(QStringLiteral("Disk"), QStringLiteral("restic"));
        // Checks fragments instead of the full sentence, so the German wording can change without
        // breaking the test.
        QVERIFY2(alert.messageText.contains(QLatin1String("restic")), qPrintable(alert.messageText));
        QVERIFY(alert.messageText.contains(QLatin1String("Disk")));
        QVERIFY(!alert.messageText.contains(QLatin1String("backing up")));
        // translate() returns the source text when no translator knows it, so a difference proves
        // that the catalog answered for this context too.
        QCOMPARE_NE(QCoreApplication::translate("MainMenu", "Eject All"), QStringLiteral("Eject All"));
        removeTranslators();
    }

private:
    // Takes the display name a row expects and builds a process with the matching command name, so
    // the way from "borg" to "BorgBackup" is left to the tested code. "python3" serves the row
    // where the program is unknown.
    static QString backupSectionLine(const QString& program) {
        Volume volume{QStringLiteral("Disk"), QStringLiteral("/media/disk"), std::nullopt, {}};
        BlockingProcess backup{5,
                               program == QStringLiteral("BorgBackup") ? QStringLiteral("borg")
                               : program == QStringLiteral("Déjà Dup") ? QStringLiteral("deja-dup")
                                                                       : QStringLiteral("python3"),
                               QStringLiteral("/media/disk/repo")};
        backup.role = ProcessRole::backup;
        volume.blockingProcesses.append(backup);
        const MenuEntry row = VolumeMenuItem::build(volume, {}, {});
        // value(0) gives a default entry when the menu has no children, so a missing row shows up
        // as a failed comparison and not as a crash.
        return row.children.value(0).title;
    }

    // Finds the translators that are children of the application object. findChildren() returns
    // its own list, so deleting inside the loop does not disturb the iteration.
    static void removeTranslators() {
        for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
};

QTEST_GUILESS_MAIN(TranslationsTest)
#include "TranslationsTest.moc"
