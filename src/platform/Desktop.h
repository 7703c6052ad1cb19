#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace tovrin {

// What the program asks of the desktop it runs in: opening an address, showing files, coming to
// the front. Main thread; tests substitute a fake.
class Desktop : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts the desktop's opener for the address; false when there is none. How it ended follows
    // in openerEnded().
    virtual bool openUrl(const QUrl& url) = 0;
    // Opens the address; `failed` runs where no opener could be started (at once) or where the
    // opener ended in failure (later), while `context` lives.
    void openUrlOrTell(const QUrl& url, QObject* context, std::function<void()> failed);
    virtual bool revealFiles(const QStringList& paths) = 0;
    virtual void activateApplication() = 0;

signals:
    // The opener started for `url` ended: `opened` is false when it failed (no program for it).
    void openerEnded(const QUrl& url, bool opened);
    // The application should come to the front; its windows answer this.
    void activationRequested();
};

} // namespace tovrin
