#pragma once

#include <QCoroTask>

namespace tovrin {

class Desktop;
class UpdateService;

// An update check the user asked for, with its outcome shown in an alert; "Download" opens the
// release. Once the user has seen an announced update it is no longer announced.
QCoro::Task<> runUserUpdateCheck(UpdateService& service, Desktop& desktop, QString settingsFile);

} // namespace tovrin
