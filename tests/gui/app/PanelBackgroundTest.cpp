/*
 * Checks the way from a panel's settings to the shade of icon drawn on it. The style sheet rows go
 * through styleSheetBackground to chooseIconShade; the desktop rows lay out a session's folders in
 * a temporary directory and let readPanelLook pick the files; the last test keeps a PanelLookWatch
 * running while those files change. A look that cannot be read has an expected result of its own,
 * apart from a wrong colour: an empty optional from the sheet reader, an empty list of backgrounds
 * from the desktop reader.
 */
#include "gui/app/PanelBackground.h"
#include "gui/app/IconContrast.h"

#include "EventLoopWaits.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tovrin;
using namespace tovrin::test;

namespace {

// Waybar's own style as Debian installs it, cut to the rules about the bar and the tray.
const char* const kWaybarDefault = R"(
* { font-family: FontAwesome, Roboto, Helvetica, Arial, sans-serif; font-size: 13px; }
window#waybar {
    background-color: rgba(43, 48, 59, 0.5);
    border-bottom: 3px solid rgba(100, 114, 125, 0.5);
    color: #ffffff;
}
window#waybar.hidden { opacity: 0.2; }
/*
window#waybar.solo { background-color: #FFFFFF; }
*/
window#waybar.termite { background-color: #3F3F3F; }
#clock, #battery, #tray, #mode { padding: 0 10px; color: #ffffff; }
#tray { background-color: #2980b9; }
#tray > .needs-attention { background-color: #eb4d4b; }
)";

// Makes the folders on the way to the file, then replaces its whole contents, so the same call
// serves for a first version and for an edit. The text is on disk when this returns, because the
// QFile closes as it goes out of scope. A file that cannot be opened marks the test failed and
// returns from here, not from the caller.
void writeFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

} // namespace

class PanelBackgroundTest : public QObject {
    Q_OBJECT
private slots:
    // What a panel's style sheet says it is drawn in, and the shade of icon that reads best on it,
    // with that shade's lowest contrast there. The default grey (#808080) that every panel got
    // before reads at 1.1:1 on waybar's tray and 3.3:1 on LXQt's Clearlooks.
    void styleSheetsToShades_data() {
        QTest::addColumn<QString>("sheet");
        // Both enums travel through the table as int and are cast back in the test, so the type
        // given here must stay the one that QFETCH names.
        QTest::addColumn<int>("kind"); // StyleSheetKind
        QTest::addColumn<QStringList>("selectors");
        QTest::addColumn<int>("colours"); // how many; -1: the sheet does not tell
        QTest::addColumn<int>("shade");   // IconShade
        QTest::addColumn<double>("contrast");
        // The selectors are in order of preference, not in the order of the sheet: the tray's own
        // background counts first, and the bar's only where the tray has none to show.
        const QStringList waybar{QStringLiteral("#tray"), QStringLiteral("window#waybar")};
        const QStringList lxqt{QStringLiteral("LXQtPanel[position=\"Bottom\"] #BackgroundWidget"),
                               QStringLiteral("LXQtPanel #BackgroundWidget")};
        const int gtk = int(StyleSheetKind::gtk), qt = int(StyleSheetKind::qt);
        const int dark = int(IconShade::dark), light = int(IconShade::light);
        // One colour is expected although the sheet names several: the white rule is inside a
        // comment, and the hidden, termite and needs-attention rules are for other states or
        // elements than the two selectors asked for.
        QTest::newRow("waybar's own: the tray's blue")
            << kWaybarDefault << gtk << waybar << 1 << light << 4.19;
        // The bar is half transparent, so what lies behind it counts. Over a white desktop
        // rgba(43, 48, 59, 0.5) becomes about (149, 152, 157), the worst case for a light icon,
        // and that gives the 2.83.
        QTest::newRow("a transparent tray shows the bar, over any desktop")
            << "window#waybar { background: rgba(43, 48, 59, 0.5); } #tray { background: transparent; }"
            << gtk << waybar << 1 << light << 2.83;
        // Tells apart two mistakes at once: stopping at the first #tray rule would give black and
        // a light icon, and leaving @bar unresolved would give no colour.
        QTest::newRow("a GTK colour name, the later rule winning")
            << "@define-color bar #ffffff;\n#tray { background-color: black; }\n#tray { background: @bar; }"
            << gtk << waybar << 1 << dark << 15.21;
        QTest::newRow("LXQt's Clearlooks")
            << "LXQtPanel #BackgroundWidget {\n    background-color: #edeceb;\n}" << qt << lxqt << 1 << dark
            << 12.89;
        // All five stops are returned, and the contrast is that of the worst one. For a dark icon
        // this is #c0c0c0, the darkest, at 8.36.
        QTest::newRow("LXQt's light: a gradient, the darkest stop counts")
            << "LXQtPanel #BackgroundWidget { background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
               "stop:0 "
               "#EFEFEF, stop:0.25 #e9e9e9, stop:0.5 #dfdfdf, stop:0.75 #d7d7d7, stop:1 #c0c0c0); }"
            << qt << lxqt << 5 << dark << 8.36;
        // Same colours as the row before, so the same 8.36, but with @top to be replaced inside
        // the gradient, line breaks between the stops and a black background that is only a
        // comment.
        QTest::newRow("a gradient across lines after a colour's definition")
            << "@define-color top #efefef;\n"
               "LXQtPanel #BackgroundWidget { background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1,\n"
               "    stop:0 @top, stop:0.25 #e9e9e9, stop:0.5 #dfdfdf,\n    stop:0.75 #d7d7d7, stop:1 "
               "#c0c0c0); }\n"
               "/* LXQtPanel #BackgroundWidget { background: black; } */"
            << qt << lxqt << 5 << dark << 8.36;
        QTest::newRow("a rule inside a block")
            << "@media (min-width: 0) { #tray { background-color: #2980b9; } }" << gtk << waybar << 1 << light
            << 4.19;
        // Four colours rather than one show that the Bottom selector was preferred to the plain
        // white rule. The first stop decides: 80 at 80% over white is 0.8 * 80 + 0.2 * 255 = 115,
        // the lightest of the four, which leaves a light icon 4.62.
        QTest::newRow("LXQt's kvantum: translucent stops, the panel's own position first")
            << "LXQtPanel #BackgroundWidget { background: white; }\n"
               "LXQtPanel[position=\"Bottom\"] #BackgroundWidget { background-color: qlineargradient(x1:0, "
               "y1:0, "
               "x2:0, y2:1, stop:0 rgba(80, 80, 80, 80%), stop:0.11 rgba(60, 60, 60, 80%), stop:0.12 "
               "rgba(60, 60, "
               "60, 80%), stop:1 rgba(0, 0, 0, 72%)); }"
            << qt << lxqt << 4 << light << 4.62;
        // 128 of 255 is about half, so black over a white desktop becomes a grey of about 127 and
        // a light icon reads at 3.90. Taken as a GTK alpha, where 1 is opaque, the same number
        // would mean solid black and a far higher contrast.
        QTest::newRow("Qt's alpha counts to 255")
            << "LXQtPanel #BackgroundWidget { background: rgba(0, 0, 0, 128); }" << qt << lxqt << 1 << light
            << 3.90;
        // With -1 the test stops once it has seen that no colours were read, so the shade and
        // contrast in this row and the next two are fillers that nothing compares.
        QTest::newRow("an image: not told")
            << "#tray { background: url('bar.png'); }" << gtk << waybar << -1 << dark << 0.0;
        QTest::newRow("the palette of a theme engine: not told")
            << "LXQtPanel #BackgroundWidget { background: palette(text); }" << qt << lxqt << -1 << dark
            << 0.0;
        QTest::newRow("nothing about the panel")
            << "#clock { background: red; }" << gtk << waybar << -1 << dark << 0.0;
    }
    void styleSheetsToShades() {
        QFETCH(QString, sheet);
        QFETCH(int, kind);
        QFETCH(QStringList, selectors);
        QFETCH(int, colours);
        QFETCH(int, shade);
        QFETCH(double, contrast);
        const std::optional<QList<QColor>> backgrounds =
            styleSheetBackground(sheet, selectors, StyleSheetKind(kind));
        if (colours < 0) {
            QVERIFY2(!backgrounds, qPrintable(QStringLiteral("read %1 colours").arg(backgrounds->size())));
            return;
        }
        QVERIFY(backgrounds);
        QCOMPARE(backgrounds->size(), colours);
        const IconShadeChoice choice = chooseIconShade(*backgrounds);
        QCOMPARE(int(choice.shade), shade);
        // The table gives contrasts rounded to two decimals, hence a tolerance instead of
        // equality.
        QVERIFY2(qAbs(choice.contrast - contrast) < 0.01, qPrintable(QString::number(choice.contrast)));
    }

    // Where each desktop keeps what its panel looks like, read from a session's folders.
    void desktopsSettings_data() {
        QTest::addColumn<QString>("desktop");
        // Each entry is cut at its first equals sign only, so the contents may hold more of them,
        // as the key=value lines of the .conf files do.
        QTest::addColumn<QStringList>("files"); // path=contents; config/ and data/ are the session's
        QTest::addColumn<int>("host");          // PanelHost
        QTest::addColumn<QString>("colour");    // the first background, #aarrggbb; empty: none told
        const QString waybarStyle =
            QStringLiteral("config/waybar/style.css=") + QLatin1String(kWaybarDefault);
        QTest::newRow("sway with waybar's style")
            << "sway" << QStringList{waybarStyle} << int(PanelHost::waybar) << "#ff2980b9";
        // The two folders are given as config, then system, and the first that has the file wins.
        // Black as the result would mean that the order was lost.
        QTest::newRow("the user's style comes before the system's")
            << "sway"
            << QStringList{QStringLiteral("config/waybar/style.css=#tray { background: #fafafa; }"),
                           QStringLiteral("system/waybar/style.css=#tray { background: #000000; }")}
            << int(PanelHost::waybar) << "#fffafafa";
        QTest::newRow("a desktop without waybar") << "sway" << QStringList{} << int(PanelHost::other) << "";
        // The user's lxqt.conf exists but names no theme, so the key has to be looked up in the
        // system's file: settings are merged key by key, not taken from the first file found.
        QTest::newRow("LXQt's theme")
            << "LXQt"
            << QStringList{QStringLiteral("system/lxqt/lxqt.conf=[General]\ntheme=Clearlooks\n"),
                           QStringLiteral("config/lxqt/lxqt.conf=[General]\nicon_theme=breeze\n"),
                           QStringLiteral(
                               "data/lxqt/themes/Clearlooks/lxqt-panel.qss=LXQtPanel #BackgroundWidget "
                               "{ background-color: #edeceb; }")}
            << int(PanelHost::lxqt) << "#ffedeceb";
        // The colour from panel.conf goes before the theme's sheet, which is there too. An opacity
        // of 50 percent is 0.5 * 255 = 127.5, rounded to 128, the 80 at the front of #80102030.
        QTest::newRow("LXQt's panel colour chosen in its settings, with its opacity")
            << "LXQt"
            << QStringList{QStringLiteral("config/lxqt/lxqt.conf=[General]\ntheme=Clearlooks\n"),
                           QStringLiteral(
                               "config/lxqt/panel.conf=[panel1]\nplugins=mainmenu, statusnotifier\n"
                               "background-color=#102030\nopacity=50\n"),
                           QStringLiteral(
                               "data/lxqt/themes/Clearlooks/lxqt-panel.qss=LXQtPanel #BackgroundWidget "
                               "{ background-color: #edeceb; }")}
            << int(PanelHost::lxqt) << "#80102030";
        // The scheme's decimal triple 49,54,59 is 31, 36, 3b in hexadecimal, with a full alpha in
        // front.
        QTest::newRow("Plasma's colour scheme")
            << "KDE"
            << QStringList{QStringLiteral("config/kdeglobals=[Colors:Window]\nBackgroundNormal=49,54,59\n")}
            << int(PanelHost::recolouring) << "#ff31363b";
        // Waybar's style is present on purpose: the desktop's name decides first, and the file
        // must change neither the host nor the empty background.
        QTest::newRow("XFCE draws the symbolic icon itself")
            << "XFCE" << QStringList{waybarStyle} << int(PanelHost::recolouring) << "";
        // The desktop's name may be a list separated by colons, and a known name anywhere in it
        // counts.
        QTest::newRow("GNOME among other names")
            << "ubuntu:GNOME" << QStringList{} << int(PanelHost::recolouring) << "";
    }
    void desktopsSettings() {
        QFETCH(QString, desktop);
        QFETCH(QStringList, files);
        QFETCH(int, host);
        QFETCH(QString, colour);
        QTemporaryDir dir;
        for (const QString& file : files) {
            const qsizetype equals = file.indexOf(QLatin1Char('='));
            writeFile(dir.filePath(file.left(equals)), file.mid(equals + 1).toUtf8());
        }
        // The folders go in as desktop, settings folders in order of preference, data folders.
        // Files a row does not list simply do not exist there.
        const PanelLook look =
            readPanelLook({desktop,
                           {dir.filePath(QStringLiteral("config")), dir.filePath(QStringLiteral("system"))},
                           {dir.filePath(QStringLiteral("data"))}});
        QCOMPARE(int(look.host), host);
        QCOMPARE(look.backgrounds.isEmpty() ? QString() : look.backgrounds.first().name(QColor::HexArgb),
                 colour);
    }

    // The look is read again when the user edits the style, and when a style of their own appears.
    void aChangedStyleIsReadAgain() {
        QTemporaryDir dir;
        const QString system = dir.filePath(QStringLiteral("system/waybar/style.css"));
        const QString own = dir.filePath(QStringLiteral("config/waybar/style.css"));
        writeFile(system, "#tray { background: #2980b9; }");
        // The user's waybar folder exists from the start while its style.css does not, so the
        // later write adds a file to a folder already there.
        QDir().mkpath(QFileInfo(own).absolutePath());
        PanelLookWatch watch(
            {QStringLiteral("sway"),
             {dir.filePath(QStringLiteral("config")), dir.filePath(QStringLiteral("system"))},
             {}});
        QSignalSpy changed(&watch, &PanelLookWatch::changed);
        // Waits for a colour instead of reading it once, since a change reaches the watch through
        // the event loop. The check for an empty list comes first because first() may not be
        // called on one, and there is no look before the first reading.
        const auto shows = [&](const char* name) {
            return QTest::qWaitFor(
                [&] {
                    return !watch.look().backgrounds.isEmpty() &&
                           watch.look().backgrounds.first() == QColor(name);
                },
                30000);
        };
        // Started after the spy is connected, so the first reading is counted as well.
        watch.start();
        QVERIFY(shows("#2980b9"));
        writeFile(system, "#tray { background: #fafafa; }");
        QVERIFY(shows("#fafafa"));
        writeFile(own, "#tray { background: #101010; }");
        QVERIFY(shows("#101010"));
        // One signal for each of the three looks: the first reading, the edit and the user's new
        // file. A fourth would mean that a state in between, such as a file already emptied but
        // not yet written, had been announced.
        QCOMPARE(changed.count(), 3);
    }
};

// No GUI application is needed: QColor works without one, and a core application provides the
// event loop that the watch uses.
QTEST_GUILESS_MAIN(PanelBackgroundTest)
#include "PanelBackgroundTest.moc"
