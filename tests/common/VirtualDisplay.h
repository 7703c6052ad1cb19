#pragma once

#include <QProcess>
#include <QString>

namespace tovrin::test {

// An X server of the test's own (Xvfb on the first free display), stopped when it goes.
class VirtualDisplay {
public:
    // Empty when Xvfb exists here; otherwise what is missing.
    static QString unavailableReason();

    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool isValid() const { return !m_name.isEmpty(); }
    QString error() const { return m_error; }
    // The value for DISPLAY, such as ":1".
    QString name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
    QString m_error;
};

} // namespace tovrin::test
