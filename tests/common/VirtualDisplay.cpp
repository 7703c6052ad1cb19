/*
 * Runs an Xvfb server as a child process for as long as the object lives. The constructor blocks
 * until the server reports its display number on standard output, then keeps either a display name
 * or an error text. The destructor asks the server to end and kills it if it does not.
 */
#include "VirtualDisplay.h"

#include <QDeadlineTimer>
#include <QStandardPaths>

namespace tovrin::test {

QString VirtualDisplay::unavailableReason() {
    return QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
               ? QStringLiteral("Xvfb is not installed")
               : QString();
}

VirtualDisplay::VirtualDisplay() {
    // Xvfb picks a free display and writes its number once it accepts clients.
    m_server.setProcessChannelMode(QProcess::SeparateChannels);
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                    QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp"), QStringLiteral("-noreset")});
    QByteArray out;
    const QDeadlineTimer deadline(15000);
    // The number may come in pieces, so reading goes on to the newline; a server that exits early
    // ends the loop before the deadline.
    while (!out.contains('\n') && !deadline.hasExpired() && m_server.state() != QProcess::NotRunning) {
        m_server.waitForReadyRead(int(deadline.remainingTime()));
        out += m_server.readAllStandardOutput();
    }
    bool ok = false;
    // Output "1\n" gives ":1"; empty output fails to parse and leaves m_name empty, so isValid()
    // is false.
    const int number = out.trimmed().toInt(&ok);
    if (!ok) {
        m_error =
            QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(m_server.readAllStandardError());
        return;
    }
    m_name = QStringLiteral(":%1").arg(number);
}

VirtualDisplay::~VirtualDisplay() {
    m_server.terminate();
    if (!m_server.waitForFinished(5000)) {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
}

} // namespace tovrin::test
