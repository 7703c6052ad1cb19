#pragma once

#include <QString>

namespace tovrin {

// Where notices are shown: the desktop's notification server. Every call returns at once and
// never fails; without a server nothing is shown and nothing is reported.
class NoticeBoard {
public:
    struct Notice {
        QString title;
        QString body;
        // Of something under way: it stays up, quietly and out of the server's history, until
        // another notice takes its place or it is withdrawn.
        bool ongoing = false;
    };
    virtual ~NoticeBoard() = default;
    virtual void post(const Notice& notice) = 0;
    // In place of the last notice posted under the same identifier, while that one is still shown.
    virtual void postReplacing(const QString& identifier, const Notice& notice) = 0;
    // Takes the last notice posted under the identifier away, if it is still shown. Ongoing notices
    // also go when the board goes.
    virtual void withdraw(const QString& identifier) = 0;
};

} // namespace tovrin
