#include "gui/app/PanelBackground.h"

#include "support/Worker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include <chrono>

namespace tovrin {

namespace {

constexpr std::chrono::milliseconds kSettleTime{300};

QString simplified(QString selector) {
    return selector.simplified().replace(QStringLiteral(" > "), QStringLiteral(">"));
}

double channel(const QString& text, double scale) {
    const QString t = text.trimmed();
    if (t.endsWith(QLatin1Char('%')))
        return t.chopped(1).toDouble() / 100;
    return t.toDouble() / scale;
}

// One colour as a style sheet writes it; nullopt for what is not one.
std::optional<QColor> colourValue(const QString& token, StyleSheetKind kind,
                                  const QHash<QString, QString>& defined, int depth = 0) {
    const QString t = token.trimmed().toLower();
    if (t.startsWith(QLatin1Char('@'))) {
        const auto it = defined.constFind(t.mid(1));
        if (it == defined.constEnd() || depth > 8)
            return std::nullopt;
        return colourValue(*it, kind, defined, depth + 1);
    }
    static const QRegularExpression function(QStringLiteral(R"(^(rgba?)\s*\(([^()]*)\)$)"));
    if (const QRegularExpressionMatch m = function.match(t); m.hasMatch()) {
        const QStringList parts = m.captured(2).split(QLatin1Char(','));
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
    if (QColor::isValidColorName(t))
        return QColor::fromString(t);
    return std::nullopt;
}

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
    if (v.contains(QLatin1String("url(")) || v.contains(QLatin1String("image")))
        return std::nullopt;
    if (const std::optional<QColor> colour = colourValue(v, kind, defined))
        return colour->alpha() == 0 ? std::variant<QList<QColor>, Through>(Through::yes)
                                    : QList<QColor>{*colour};
    // A gradient: the colours of its stops, each a place the icon may sit on.
    static const QRegularExpression gradient(
        QStringLiteral(R"(^(q?linear|q?radial|q?conical)-?gradient\s*\((.*)\)$)"));
    const QRegularExpressionMatch m = gradient.match(v);
    if (!m.hasMatch())
        return std::nullopt;
    static const QRegularExpression stopColour(
        QStringLiteral(R"(#[0-9a-f]{3,8}\b|rgba?\s*\([^()]*\)|@[\w-]+|\b[a-z]+\b(?!\s*[:(]))"));
    QList<QColor> colours;
    for (auto it = stopColour.globalMatch(m.captured(2)); it.hasNext();) {
        const QString token = it.next().captured();
        if (const std::optional<QColor> colour = colourValue(token, kind, defined))
            colours.append(*colour);
    }
    if (colours.isEmpty())
        return std::nullopt;
    return colours;
}

QString withoutComments(QString text) {
    static const QRegularExpression comment(QStringLiteral(R"(/\*.*?\*/)"),
                                            QRegularExpression::DotMatchesEverythingOption);
    return text.remove(comment);
}

QString firstFile(const QStringList& dirs, const QString& name, QStringList& watched) {
    for (const QString& dir : dirs) {
        QString path = dir + QLatin1Char('/') + name;
        // Where a user's own file would go is watched even while it is not there.
        const QString folder = QFileInfo(path).absolutePath();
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
    return QString::fromUtf8(file.read(1 << 20));
}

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
    const QStringList rgb = QSettings(file, QSettings::IniFormat)
                                .value(QStringLiteral("Colors:Window/BackgroundNormal"))
                                .toStringList();
    if (rgb.size() != 3)
        return {};
    const QColor colour(rgb[0].toInt(), rgb[1].toInt(), rgb[2].toInt());
    return colour.isValid() ? QList<QColor>{colour} : QList<QColor>{};
}

QList<QColor> waybarBackground(const QString& file) {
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
            const QString plugins =
                panels.value(QStringLiteral("plugins")).toStringList().join(QLatin1Char(','));
            if (plugins.contains(QLatin1String("statusnotifier")) ||
                plugins.contains(QLatin1String("tray"))) {
                position = panels.value(QStringLiteral("position"), position).toString();
                const QVariant value = panels.value(QStringLiteral("background-color"));
                QColor colour = value.metaType() == QMetaType::fromType<QColor>()
                                    ? value.value<QColor>()
                                    : QColor::fromString(value.toString());
                if (colour.isValid()) {
                    colour.setAlphaF(float(
                        std::clamp(panels.value(QStringLiteral("opacity"), 100).toInt(), 0, 100) / 100.0));
                    return {colour};
                }
                panels.endGroup();
                break;
            }
            panels.endGroup();
        }
    }
    QString theme;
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
    const QStringList selectors{QStringLiteral("LXQtPanel[position=\"%1\"] #BackgroundWidget").arg(position),
                                QStringLiteral("LXQtPanel #BackgroundWidget"),
                                QStringLiteral("#BackgroundWidget")};
    return styleSheetBackground(readText(sheet), selectors, StyleSheetKind::qt).value_or(QList<QColor>{});
}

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
    const QString text = withoutComments(styleSheet);
    QHash<QString, QString> defined;
    static const QRegularExpression definition(QStringLiteral(R"(@define-color\s+([\w-]+)\s+([^;]+);)"));
    for (auto it = definition.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        defined.insert(m.captured(1).toLower(), m.captured(2));
    }
    // Each selector's background as the last rule that sets it says (later rules win).
    QHash<QString, std::optional<std::variant<QList<QColor>, Through>>> backgrounds;
    static const QRegularExpression rule(QStringLiteral(R"(([^{}]+)\{([^{}]*)\})"));
    for (auto it = rule.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QStringList ruleSelectors = m.captured(1).split(QLatin1Char(','));
        QStringList styled;
        for (const QString& selector : ruleSelectors)
            for (const QString& wanted : selectors)
                if (simplified(selector) == simplified(wanted))
                    styled.append(wanted);
        if (styled.isEmpty())
            continue;
        const QStringList declarations = m.captured(2).split(QLatin1Char(';'));
        for (const QString& declaration : declarations) {
            const qsizetype colon = declaration.indexOf(QLatin1Char(':'));
            const QString property = declaration.left(colon).trimmed().toLower();
            if (colon < 0 ||
                (property != QLatin1String("background") && property != QLatin1String("background-color")))
                continue;
            const auto value = backgroundValue(declaration.mid(colon + 1), kind, defined);
            for (const QString& selector : std::as_const(styled))
                backgrounds.insert(selector, value);
        }
    }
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
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, &m_settle, qOverload<>(&QTimer::start));
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_settle, qOverload<>(&QTimer::start));
}

void PanelLookWatch::start() {
    read();
}

void PanelLookWatch::read() {
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    m_reading = true;
    readOnWorker();
}

QCoro::Task<> PanelLookWatch::readOnWorker() {
    QPointer<PanelLookWatch> self(this);
    auto work = [paths = m_paths] { return readPanelLook(paths); };
    PanelLook look = co_await runOnWorker(std::move(work));
    if (!self)
        co_return;
    m_reading = false;
    const QStringList old = m_watcher.files() + m_watcher.directories();
    if (!old.isEmpty())
        m_watcher.removePaths(old);
    if (!look.watched.isEmpty())
        m_watcher.addPaths(look.watched);
    const bool differs = look.host != m_look.host || look.backgrounds != m_look.backgrounds;
    m_look = std::move(look);
    if (differs)
        emit changed();
    if (std::exchange(m_readAgain, false))
        read();
}

} // namespace tovrin
