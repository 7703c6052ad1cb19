#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace tovrin {

// Whether Tovrin starts at login, as an XDG autostart entry. Writing `isEnabled` registers or
// removes the entry off the main thread; a failure is reported on standard output and the value
// springs back. `refreshStatus()` follows changes made elsewhere without writing anything.
class LaunchAtLogin : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setEnabled NOTIFY isEnabledChanged)
public:
    // `configDir`: the XDG configuration folder; `executable`: what the entry starts.
    LaunchAtLogin(QString configDir, QString executable, QObject* parent = nullptr);

    bool isEnabled() const { return m_isEnabled; }
    void setEnabled(bool enabled);
    QCoro::Task<> refreshStatus();

    QString entryPath() const;
    // Whether an autostart entry file enables its program (present and not Hidden=true).
    static bool entryEnables(const QString& path);
    // The Exec value starting `program`, quoted as desktop entries require.
    static QString execLine(const QString& program);
    // What the entry should start: the command's name when that name finds this very program on
    // the PATH (an installed one), else its absolute path (a build directory).
    static QString command(const QString& executable);
    // The program an entry starts, as its Exec line names it; empty when there is none.
    static QString entryProgram(const QString& path);
    // An enabled entry whose program no longer exists (a build directory since removed) is written
    // again for this program; called at start.
    QCoro::Task<> repairStaleEntry();

signals:
    void isEnabledChanged(bool isEnabled);

private:
    QCoro::Task<> apply(bool enabled);
    void revertTo(bool value);

    QString m_configDir;
    QString m_executable;
    bool m_isEnabled = false;
    bool m_isReverting = false;
};

} // namespace tovrin
