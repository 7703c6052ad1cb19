/*
 * Joins the two ways an opener can fail, at once or later through openerEnded(), into one
 * callback.
 */
#include "platform/Desktop.h"

namespace tovrin {

void Desktop::openUrlOrTell(const QUrl& url, QObject* context, std::function<void()> failed) {
    if (!openUrl(url)) {
        failed();
        return;
    }
    auto* watch = new QObject(context);
    connect(this, &Desktop::openerEnded, watch, [this, watch, url, failed](const QUrl& ended, bool opened) {
        if (ended != url)
            return;
        // deleteLater() leaves the watch alive for now; disconnecting keeps it from answering
        // twice.
        disconnect(this, &Desktop::openerEnded, watch, nullptr);
        watch->deleteLater();
        if (!opened)
            failed();
    });
}

} // namespace tovrin
