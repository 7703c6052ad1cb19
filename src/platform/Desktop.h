#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

namespace tovrin {

// What the program asks of the desktop it runs in: opening an address, showing files, coming to
// the front. Main thread; tests substitute a fake.
class Desktop : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool openUrl(const QUrl& url) = 0;
    virtual bool revealFiles(const QStringList& paths) = 0;
    virtual void activateApplication() = 0;

signals:
    // The application should come to the front; its windows answer this.
    void activationRequested();
};

} // namespace tovrin
