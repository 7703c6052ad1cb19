/*
 * Finds out which colours the tray icon may sit on, by reading the panel's own settings files.
 * readPanelLook picks a branch by desktop name, or by a waybar style sheet when no name matches,
 * and gathers the paths it depends on in PanelLook::watched. Style sheets pass through
 * styleSheetBackground, which strips comments, collects GTK colour definitions, walks the rules
 * and turns background values into colours. PanelLookWatch runs that reading on a worker, stores
 * the result, watches the gathered paths and reads again after a change. Nothing is read before
 * start() is called.
 */
#include "gui/app/PanelBackground.h"

#include "support/Worker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>

#include <cctype>
#include <chrono>

namespace tovrin {

namespace {

// Each file notification restarts the timer, so events at 0, 100 and 250 ms lead to one read at
// 550 ms.
constexpr std::chrono::milliseconds kSettleTime{300};

// Callers put both the sheet's selector and the wanted one through this before comparing, so line
// breaks, runs of spaces and the spaces of " > " make no difference.
QString simplified(QString selector) {
    return selector.simplified().replace(QStringLiteral(" > "), QStringLiteral(">"));
}

// The style sheets are read by hand: a regular expression would bring PCRE2 and its JIT into
// every tray's memory for one file read at start.
bool isWordChar(QChar c) {
    // The limit to ASCII matters because isLetterOrNumber also accepts letters of other scripts.
    return (c.unicode() < 128 && c.isLetterOrNumber()) || c == QLatin1Char('_');
}

bool isNameChar(QChar c) {
    return isWordChar(c) || c == QLatin1Char('-');
}

// Returns text.size() when nothing but spaces is left, so callers must compare the result with the
// size before indexing.
qsizetype skipSpaces(QStringView text, qsizetype i) {
    while (i < text.size() && text[i].isSpace())
        ++i;
    return i;
}

// What is inside `NAME(…)` when text is that call and nothing else; nullopt otherwise.
std::optional<QStringView> callArguments(QStringView text, QStringView name) {
    // A longer name that begins with this one does not match: "rgba(…)" asked for as "rgb" leaves
    // an "a" where the parenthesis must be. The result is a view into text, which has to outlive
    // it.
    if (!text.startsWith(name) || !text.endsWith(QLatin1Char(')')))
        return std::nullopt;
    const qsizetype open = skipSpaces(text, name.size());
    // The opening parenthesis must come before the last character: in "rgb)" open is 3 and size -
    // 1 is 3, so it is refused, while "rgb()" gives an empty view.
    if (open >= text.size() - 1 || text[open] != QLatin1Char('('))
        return std::nullopt;
    return text.sliced(open + 1, text.size() - open - 2);
}

// The length of an `rgb(…)` or `rgba(…)` without parentheses inside that starts at i; 0 if none.
qsizetype rgbCallLength(QStringView text, qsizetype i) {
    const QStringView rest = text.sliced(i);
    // "rgba" is tried first because it also starts with "rgb". For "rgb(1,2,3) 0%" the closing
    // parenthesis is at index 9 and the result is 10.
    qsizetype k = rest.startsWith(QLatin1String("rgba")) ? 4 : rest.startsWith(QLatin1String("rgb")) ? 3 : 0;
    if (k == 0)
        return 0;
    k = skipSpaces(rest, k);
    if (k >= rest.size() || rest[k] != QLatin1Char('('))
        return 0;
    for (++k; k < rest.size(); ++k) {
        if (rest[k] == QLatin1Char(')'))
            return k + 1;
        if (rest[k] == QLatin1Char('('))
            return 0;
    }
    return 0;
}

// A percentage ignores scale: "50%" is 0.5 whatever the scale, and "51" with scale 255 is 0.2.
// Text that is no number counts as 0.
double channel(const QString& text, double scale) {
    const QString t = text.trimmed();
    if (t.endsWith(QLatin1Char('%')))
        return t.chopped(1).toDouble() / 100;
    return t.toDouble() / scale;
}

// One colour as a style sheet writes it; nullopt for what is not one.
std::optional<QColor> colourValue(const QString& token, StyleSheetKind kind,
                                  const QHash<QString, QString>& defined, int depth = 0) {
    // Lower case matches the keys definedColours stores, so an @name is found whatever its case.
    const QString t = token.trimmed().toLower();
    if (t.startsWith(QLatin1Char('@'))) {
        const auto it = defined.constFind(t.mid(1));
        // The depth limit ends definitions that refer to each other in a circle. Nine references
        // in a row are followed, at depths 0 to 8; a tenth gives nullopt.
        if (it == defined.constEnd() || depth > 8)
            return std::nullopt;
        return colourValue(*it, kind, defined, depth + 1);
    }
    std::optional<QStringView> arguments = callArguments(t, u"rgba");
    if (!arguments)
        arguments = callArguments(t, u"rgb");
    // callArguments checks just the first and last parenthesis, so "rgb(1,2,3), rgb(4,5,6)" gets
    // through it as a single call. An inner parenthesis reveals that, and the text then fails as a
    // colour name too.
    if (arguments && !arguments->contains(QLatin1Char('(')) && !arguments->contains(QLatin1Char(')'))) {
        const QStringList parts = arguments->toString().split(QLatin1Char(','));
        // Components must be separated by commas; a form with spaces yields one part and is
        // refused.
        if (parts.size() != 3 && parts.size() != 4)
            return std::nullopt;
        QColor colour = QColor::fromRgbF(float(channel(parts[0], 255)), float(channel(parts[1], 255)),
                                         float(channel(parts[2], 255)));
        // GTK writes alpha from 0 to 1, Qt from 0 to 255.
        if (parts.size() == 4)
            colour.setAlphaF(
                float(std::clamp(channel(parts[3], kind == StyleSheetKind::gtk ? 1 : 255), 0.0, 1.0)));
        return colour;
    }
    // Takes hex notation and the named colours Qt knows. That includes "transparent", which as a
    // gradient stop is kept as a colour with alpha 0.
    if (QColor::isValidColorName(t))
        return QColor::fromString(t);
    return std::nullopt;
}

// A type of its own lets the variant tell "look at what is underneath" from a list of colours,
// while an empty optional around it means a value that cannot be read as colours.
enum class Through { yes };

// A background declaration's colours; Through::yes for one that lets what is under it show.
std::optional<std::variant<QList<QColor>, Through>> backgroundValue(const QString& value, StyleSheetKind kind,
                                                                    const QHash<QString, QString>& defined) {
    const QString v = value.trimmed().toLower();
    static const QStringList through{QStringLiteral("transparent"), QStringLiteral("none"),
                                     QStringLiteral("inherit"), QStringLiteral("initial"),
                                     QStringLiteral("unset")};
    if (through.contains(v))
        return Through::yes;
    // Checked before the colours, so that a value mixing a picture with a colour or gradient is
    // not judged by the colour alone.
    if (v.contains(QLatin1String("url(")) || v.contains(QLatin1String("image")))
        return std::nullopt;
    // A fully transparent colour such as rgba(0,0,0,0) is treated like the keyword "transparent".
    if (const std::optional<QColor> colour = colourValue(v, kind, defined))
        return colour->alpha() == 0 ? std::variant<QList<QColor>, Through>(Through::yes)
                                    : QList<QColor>{*colour};
    // A gradient: the colours of its stops, each a place the icon may sit on.
    QStringView kindless = v;
    // Brings both spellings to one form: "qlineargradient(…)" loses its q, then "linear";
    // "linear-gradient(…)" loses "linear", then the hyphen. Both leave "gradient(…)" for
    // callArguments.
    if (kindless.startsWith(QLatin1Char('q')))
        kindless = kindless.sliced(1);
    std::optional<QStringView> stops;
    for (const QStringView shape : {u"linear", u"radial", u"conical"})
        if (kindless.startsWith(shape)) {
            QStringView rest = kindless.sliced(shape.size());
            if (rest.startsWith(QLatin1Char('-')))
                rest = rest.sliced(1);
            stops = callArguments(rest, u"gradient");
        }
    if (!stops)
        return std::nullopt;
    QList<QColor> colours;
    // Each stop's colour: a hex colour, rgb(…), a GTK @name, or a bare word that is neither a
    // key (`stop:`) nor a function's name.
    const QStringView text = *stops;
    // At each position the forms are tried in turn and the first with a length above 0 is taken;
    // with none, the scan moves on one character. In "stop:0 #fff, stop:1 red" the word "stop" is
    // passed over for its colon, "#fff" is taken with length 4 and "red" with length 3.
    for (qsizetype i = 0; i < text.size();) {
        qsizetype length = 0;
        if (text[i] == QLatin1Char('#')) {
            qsizetype k = i + 1;
            // Takes at most 8 digits. A ninth is then the word character that makes the check
            // below refuse the whole run.
            while (k < text.size() && k - i <= 8 && isxdigit(text[k].toLatin1()))
                ++k;
            if (k - i - 1 >= 3 && (k == text.size() || !isWordChar(text[k])))
                length = k - i;
        }
        if (length == 0)
            length = rgbCallLength(text, i);
        if (length == 0 && text[i] == QLatin1Char('@')) {
            qsizetype k = i + 1;
            while (k < text.size() && isNameChar(text[k]))
                ++k;
            // A lone "@" has k - i of 1 and is no name.
            length = k - i > 1 ? k - i : 0;
        }
        // A word may not begin in the middle of another, or the scan, having passed over "stop" at
        // its s, would take up "top" next. The value is already lower case, so a to z is enough.
        if (length == 0 && (i == 0 || !isWordChar(text[i - 1]))) {
            qsizetype k = i;
            while (k < text.size() && text[k] >= QLatin1Char('a') && text[k] <= QLatin1Char('z'))
                ++k;
            const qsizetype after = skipSpaces(text, k);
            if (k > i && (k == text.size() || !isWordChar(text[k])) &&
                (after == text.size() ||
                 (text[after] != QLatin1Char(':') && text[after] != QLatin1Char('('))))
                length = k - i;
        }
        if (length == 0) {
            ++i;
            continue;
        }
        // Words such as "to" and "right" get this far but are no colours; they are stepped over
        // without adding anything.
        if (const std::optional<QColor> colour =
                colourValue(text.sliced(i, length).toString(), kind, defined))
            colours.append(*colour);
        i += length;
    }
    if (colours.isEmpty())
        return std::nullopt;
    return colours;
}

QString withoutComments(const QString& text) {
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    for (qsizetype open; (open = text.indexOf(QLatin1String("/*"), from)) >= 0;) {
        const qsizetype close = text.indexOf(QLatin1String("*/"), open + 2);
        if (close < 0)
            break;
        out += QStringView(text).sliced(from, open - from);
        from = close + 2;
    }
    out += QStringView(text).sliced(from);
    return out;
}

// `@define-color NAME VALUE;` of GTK's style sheets.
QHash<QString, QString> definedColours(QStringView text) {
    QHash<QString, QString> defined;
    const QLatin1String keyword("@define-color");
    for (qsizetype at = 0; (at = text.indexOf(keyword, at)) >= 0;) {
        at += keyword.size();
        qsizetype k = skipSpaces(text, at);
        // Without a space the keyword is the start of a longer word, and the search goes on behind
        // it.
        if (k == at)
            continue;
        const qsizetype nameStart = k;
        while (k < text.size() && isNameChar(text[k]))
            ++k;
        const qsizetype nameEnd = k;
        k = skipSpaces(text, k);
        const qsizetype end = text.indexOf(QLatin1Char(';'), k);
        // Skips a definition without a name, without a space after the name, or without a value; a
        // missing semicolon gives end = -1 and is caught by the last test.
        if (nameEnd == nameStart || k == nameEnd || end <= k)
            continue;
        // A later definition of the same name replaces the earlier one. The value may itself be an
        // @name, which colourValue resolves when it is used.
        defined.insert(text.sliced(nameStart, nameEnd - nameStart).toString().toLower(),
                       text.sliced(k, end - k).toString());
        at = end + 1;
    }
    return defined;
}

// Calls found(selectors, declarations) for each `SELECTORS { DECLARATIONS }` that holds no
// braces; the rules inside a block such as @media count as rules of their own.
template <typename Found> void forEachRule(QStringView text, Found found) {
    // start is where the current selectors begin. In "@media x { a { c } }" the scan from the
    // first brace meets a second one, so start moves inside the block; the next round reports "a"
    // with "c", and the outer closing brace then resets start.
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A statement such as @define-color ends where a rule's selectors may start.
        if (text[i] == QLatin1Char('}') || text[i] == QLatin1Char(';')) {
            start = i + 1;
            continue;
        }
        if (text[i] != QLatin1Char('{'))
            continue;
        qsizetype j = i + 1;
        while (j < text.size() && text[j] != QLatin1Char('{') && text[j] != QLatin1Char('}'))
            ++j;
        // A block that is never closed is not reported.
        if (j == text.size())
            return;
        if (text[j] == QLatin1Char('}') && i > start)
            found(text.sliced(start, i - start), text.sliced(i + 1, j - i - 1));
        start = text[j] == QLatin1Char('}') ? j + 1 : i + 1;
        // The loop's increment lands on the brace that ended the scan, so an opening one is
        // handled as the start of the inner rule.
        i = j - 1;
    }
}

// The folders come in order of precedence and the search stops at the first hit, so later ones are
// neither read nor watched. Returns an empty string when no folder has the file. Paths are added
// to watched, which the caller passes on to the file watcher.
QString firstFile(const QStringList& dirs, const QString& name, QStringList& watched) {
    for (const QString& dir : dirs) {
        QString path = dir + QLatin1Char('/') + name;
        // Where a user's own file would go is watched even while it is not there.
        const QString folder = QFileInfo(path).absolutePath();
        // The folder is the one right around the file, such as DIR/waybar for "waybar/style.css",
        // and is left out when it does not exist.
        if (!watched.contains(folder) && QFileInfo(folder).isDir())
            watched.append(folder);
        if (QFileInfo(path).isFile()) {
            watched.append(path);
            return path;
        }
    }
    return {};
}

QString readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Reads at most 1 MiB, which bounds the memory and time an oversized file can take. A file
    // that cannot be opened gives empty text, in which the parser finds no rules.
    return QString::fromUtf8(file.read(1 << 20));
}

// Compares whole tokens: "ubuntu:GNOME" has GNOME, and "X-Cinnamon" counts as Cinnamon.
bool hasToken(const QString& desktop, std::initializer_list<const char*> names) {
    const QStringList tokens = desktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& token : tokens)
        for (const char* name : names)
            if (token.compare(QLatin1String(name), Qt::CaseInsensitive) == 0 ||
                token.compare(QLatin1String("X-") + QLatin1String(name), Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

// Plasma's panel is drawn in the colour scheme's window colours.
QList<QColor> plasmaBackground(const PanelSettingsPaths& paths, QStringList& watched) {
    const QString file = firstFile(paths.configDirs, QStringLiteral("kdeglobals"), watched);
    if (file.isEmpty())
        return {};
    // QSettings splits an unquoted value at its commas, so "49,54,59" arrives as a list of three.
    const QStringList rgb = QSettings(file, QSettings::IniFormat)
                                .value(QStringLiteral("Colors:Window/BackgroundNormal"))
                                .toStringList();
    if (rgb.size() != 3)
        return {};
    const QColor colour(rgb[0].toInt(), rgb[1].toInt(), rgb[2].toInt());
    // QColor is invalid when a component lies outside 0 to 255, and the background then counts as
    // unknown.
    return colour.isValid() ? QList<QColor>{colour} : QList<QColor>{};
}

QList<QColor> waybarBackground(const QString& file) {
    // The tray's own background comes first; the bar's window counts where the tray is unstyled or
    // lets it show through.
    const std::optional<QList<QColor>> colours = styleSheetBackground(
        readText(file), {QStringLiteral("#tray"), QStringLiteral("window#waybar")}, StyleSheetKind::gtk);
    return colours.value_or(QList<QColor>{});
}

// LXQt's panel: the colour chosen in its settings, else its theme's.
QList<QColor> lxqtBackground(const PanelSettingsPaths& paths, QStringList& watched) {
    QString position = QStringLiteral("Bottom");
    if (const QString file = firstFile(paths.configDirs, QStringLiteral("lxqt/panel.conf"), watched);
        !file.isEmpty()) {
        QSettings panels(file, QSettings::IniFormat);
        for (const QString& group : panels.childGroups()) {
            panels.beginGroup(group);
            // The entry can be a list, so it is joined to search it as one text. The first panel
            // whose plugins include a tray decides, and its position later picks the theme's
            // selector.
            const QString plugins =
                panels.value(QStringLiteral("plugins")).toStringList().join(QLatin1Char(','));
            if (plugins.contains(QLatin1String("statusnotifier")) ||
                plugins.contains(QLatin1String("tray"))) {
                position = panels.value(QStringLiteral("position"), position).toString();
                const QVariant value = panels.value(QStringLiteral("background-color"));
                // The setting may hold a stored QColor or a colour's text; both are accepted.
                QColor colour = value.metaType() == QMetaType::fromType<QColor>()
                                    ? value.value<QColor>()
                                    : QColor::fromString(value.toString());
                if (colour.isValid()) {
                    // Opacity is a percentage, so 50 becomes an alpha of 0.5; a missing entry
                    // means opaque.
                    colour.setAlphaF(float(
                        std::clamp(panels.value(QStringLiteral("opacity"), 100).toInt(), 0, 100) / 100.0));
                    // With a colour of its own the panel does not depend on the theme, so the
                    // theme's files are not watched. Removing the colour changes panel.conf, which
                    // is watched and leads to a new read.
                    return {colour};
                }
                panels.endGroup();
                break;
            }
            panels.endGroup();
        }
    }
    QString theme;
    // firstFile would stop at the first lxqt.conf; this loop goes on past one that names no theme,
    // so a user's file without that entry falls back to the system's.
    for (const QString& dir : paths.configDirs) {
        const QString file = dir + QStringLiteral("/lxqt/lxqt.conf");
        if (!QFileInfo(file).isFile())
            continue;
        watched.append(file);
        // QSettings reads the [General] group as the file's top level.
        theme = QSettings(file, QSettings::IniFormat).value(QStringLiteral("theme")).toString();
        if (!theme.isEmpty())
            break;
    }
    if (theme.isEmpty())
        return {};
    const QString sheet =
        firstFile(paths.dataDirs, QStringLiteral("lxqt/themes/%1/lxqt-panel.qss").arg(theme), watched);
    if (sheet.isEmpty())
        return {};
    // From the most specific to the least, since styleSheetBackground takes the first selector
    // that yields a colour.
    const QStringList selectors{QStringLiteral("LXQtPanel[position=\"%1\"] #BackgroundWidget").arg(position),
                                QStringLiteral("LXQtPanel #BackgroundWidget"),
                                QStringLiteral("#BackgroundWidget")};
    return styleSheetBackground(readText(sheet), selectors, StyleSheetKind::qt).value_or(QList<QColor>{});
}

// A variable that is set but empty counts as unset. The home folder goes first because firstFile
// takes the earliest match, and empty parts are dropped since they would turn into paths from the
// root.
QStringList envDirs(const char* homeVariable, const QString& homeDefault, const char* dirsVariable,
                    const QString& dirsDefault) {
    QString home = qEnvironmentVariable(homeVariable);
    if (home.isEmpty())
        home = QDir::homePath() + homeDefault;
    QString dirs = qEnvironmentVariable(dirsVariable);
    if (dirs.isEmpty())
        dirs = dirsDefault;
    return QStringList{home} + dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

} // namespace

PanelSettingsPaths PanelSettingsPaths::fromEnvironment() {
    return {
        qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
        envDirs("XDG_CONFIG_HOME", QStringLiteral("/.config"), "XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg")),
        envDirs("XDG_DATA_HOME", QStringLiteral("/.local/share"), "XDG_DATA_DIRS",
                QStringLiteral("/usr/local/share:/usr/share"))};
}

std::optional<QList<QColor>> styleSheetBackground(const QString& styleSheet, const QStringList& selectors,
                                                  StyleSheetKind kind) {
    // Comments go first, as a brace or semicolon inside one would mislead the rule scan. The views
    // handed to the lambda point into this string.
    const QString text = withoutComments(styleSheet);
    const QHash<QString, QString> defined = definedColours(text);
    // Each selector's background as the last rule that sets it says (later rules win).
    QHash<QString, std::optional<std::variant<QList<QColor>, Through>>> backgrounds;
    forEachRule(text, [&](QStringView ruleText, QStringView body) {
        const QStringList ruleSelectors = ruleText.toString().split(QLatin1Char(','));
        QStringList styled;
        for (const QString& selector : ruleSelectors)
            for (const QString& wanted : selectors)
                if (simplified(selector) == simplified(wanted))
                    styled.append(wanted);
        if (styled.isEmpty())
            return;
        const QStringList declarations = body.toString().split(QLatin1Char(';'));
        for (const QString& declaration : declarations) {
            const qsizetype colon = declaration.indexOf(QLatin1Char(':'));
            const QString property = declaration.left(colon).trimmed().toLower();
            if (colon < 0 ||
                (property != QLatin1String("background") && property != QLatin1String("background-color")))
                continue;
            // A value that cannot be read is stored as well, so it overrides a colour set earlier,
            // just as a later colour would override it.
            const auto value = backgroundValue(declaration.mid(colon + 1), kind, defined);
            for (const QString& selector : std::as_const(styled))
                backgrounds.insert(selector, value);
        }
    });
    // With "#tray { background: transparent }" and "window#waybar { background: #222 }", the first
    // selector is passed over and the second returns #222.
    for (const QString& selector : selectors) {
        const auto it = backgrounds.constFind(selector);
        if (it == backgrounds.constEnd())
            continue;
        if (!it->has_value())
            return std::nullopt;
        if (const auto* colours = std::get_if<QList<QColor>>(&**it))
            return *colours;
    }
    return std::nullopt;
}

// The desktop's name decides first. Waybar has no name to go by here, so its style sheet is looked
// for last; even when there is none, the folders searched are in watched, and creating the file
// there leads to a new read.
PanelLook readPanelLook(const PanelSettingsPaths& paths) {
    PanelLook look;
    if (hasToken(paths.desktop, {"KDE"})) {
        look.host = PanelHost::recolouring;
        look.backgrounds = plasmaBackground(paths, look.watched);
    } else if (hasToken(paths.desktop, {"LXQt"})) {
        look.host = PanelHost::lxqt;
        look.backgrounds = lxqtBackground(paths, look.watched);
    } else if (hasToken(paths.desktop,
                        {"GNOME", "XFCE", "Unity", "Budgie", "Cinnamon", "MATE", "Pantheon"})) {
        // GTK panels draw a symbolic icon in the theme's text colour.
        look.host = PanelHost::recolouring;
    } else if (const QString style =
                   firstFile(paths.configDirs, QStringLiteral("waybar/style.css"), look.watched);
               !style.isEmpty()) {
        look.host = PanelHost::waybar;
        look.backgrounds = waybarBackground(style);
    }
    return look;
}

PanelLookWatch::PanelLookWatch(PanelSettingsPaths paths, QObject* parent)
    : QObject(parent), m_paths(std::move(paths)) {
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleTime);
    connect(&m_settle, &QTimer::timeout, this, &PanelLookWatch::read);
    // The signals carry a path, which start() does not take; the empty qOverload picks the
    // overload without an interval, so the one set above holds.
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, &m_settle, qOverload<>(&QTimer::start));
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_settle, qOverload<>(&QTimer::start));
}

void PanelLookWatch::start() {
    read();
}

void PanelLookWatch::read() {
    // One read runs at a time. Requests that come during it are folded into a single further read,
    // as the running one may have seen the old contents.
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    m_reading = true;
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    readOnWorker();
}

QCoro::Task<> PanelLookWatch::readOnWorker() {
    // The object may be destroyed while the worker reads, so no member may be touched after the
    // await until self has been checked.
    QPointer<PanelLookWatch> self(this);
    // The paths are copied into the lambda so that the worker does not reach into this object.
    auto work = [paths = m_paths] { return readPanelLook(paths); };
    PanelLook look = co_await runOnWorker(std::move(work));
    if (!self)
        co_return;
    m_reading = false;
    // The watch list is rebuilt after each read, because QFileSystemWatcher drops a file that was
    // removed or replaced by renaming. The empty lists are skipped as Qt warns about them.
    const QStringList old = m_watcher.files() + m_watcher.directories();
    if (!old.isEmpty())
        m_watcher.removePaths(old);
    if (!look.watched.isEmpty())
        m_watcher.addPaths(look.watched);
    // Compared before the move overwrites m_look. A change in the watched paths alone is not
    // announced, nor is a first read that finds the default look.
    const bool differs = look.host != m_look.host || look.backgrounds != m_look.backgrounds;
    // Stored before the signal, so a slot that calls look() gets the new one.
    m_look = std::move(look);
    if (differs)
        emit changed();
    // The flag is cleared before the new read starts, and m_reading is already false, so read()
    // does not turn the request away.
    if (std::exchange(m_readAgain, false))
        read();
}

} // namespace tovrin
