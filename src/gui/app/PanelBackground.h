#pragma once

#include <QColor>
#include <QCoroTask>
#include <QFileSystemWatcher>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <optional>

namespace tovrin {

// The kind of panel the tray icon sits on, as far as it matters to the icon's colour.
enum class PanelHost {
    // Draws a symbolic icon in its own text colour: Plasma, and the GTK panels.
    recolouring,
    // Show the icon in the colours it is drawn in.
    waybar,
    lxqt,
    other,
};

struct PanelLook {
    PanelHost host = PanelHost::other;
    // What the icon may sit on (a gradient has several colours); empty when no settings file says.
    QList<QColor> backgrounds;
    // The files and folders whose change may change the look.
    QStringList watched;
};

// Where a session keeps its settings: the environment's, or a test's folders.
struct PanelSettingsPaths {
    QString desktop;        // as XDG_CURRENT_DESKTOP, colon-separated
    QStringList configDirs; // XDG_CONFIG_HOME first, then XDG_CONFIG_DIRS
    QStringList dataDirs;   // XDG_DATA_HOME first, then XDG_DATA_DIRS

    static PanelSettingsPaths fromEnvironment();
};

enum class StyleSheetKind { gtk, qt };

// The background colours a style sheet gives the first of the selectors that it styles with a
// colour: a selector styled transparent leaves it to the next. nullopt when none is styled, or
// when one is styled with what is not a colour (an image, a variable of GTK's colour functions).
std::optional<QList<QColor>> styleSheetBackground(const QString& styleSheet, const QStringList& selectors,
                                                  StyleSheetKind kind);

// Reads the host's settings files: blocking, for a worker.
PanelLook readPanelLook(const PanelSettingsPaths& paths);

// The session's panel look, read on a worker at start and again when its files change.
class PanelLookWatch : public QObject {
    Q_OBJECT
public:
    explicit PanelLookWatch(PanelSettingsPaths paths, QObject* parent = nullptr);

    void start();
    const PanelLook& look() const { return m_look; }

signals:
    void changed();

private:
    void read();
    QCoro::Task<> readOnWorker();

    PanelSettingsPaths m_paths;
    PanelLook m_look;
    QFileSystemWatcher m_watcher;
    // Editors write a file in several steps: one read after they are done.
    QTimer m_settle;
    bool m_reading = false;
    bool m_readAgain = false;
};

} // namespace tovrin
