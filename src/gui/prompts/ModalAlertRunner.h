#pragma once

#include <QCoroTask>

namespace tovrin {

class AlertDialog;

// Shows `alert` and suspends the caller, never the event loop, until it is answered; yields the
// response (1000 + button index, or AlertDialog::closedResponse). The alert is hidden before the
// caller resumes and deleted afterwards; an alert destroyed unanswered yields closedResponse.
// Several alerts may be up at once, each answered on its own. Main thread only.
QCoro::Task<int> runModalAsync(AlertDialog* alert);

} // namespace tovrin
