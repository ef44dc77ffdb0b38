#pragma once

// The dialog of an AI screen not built yet: the NOT_AVAILABLE text and a
// close button, modal over the parent's window.

#include <QCoroTask>
#include <QString>

class QWidget;

namespace tv {

// Ends when the dialog has closed; names the dialog and its close button.
QCoro::Task<> showNotAvailableDialog(QWidget *parent, QString dialogName, QString closeName);

} // namespace tv
