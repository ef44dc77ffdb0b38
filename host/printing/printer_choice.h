#pragma once

// The user's printer choices: the default printer with its paper, and the
// two printer dialogs. Every choice is stored in the host's settings and
// goes with the jobs; the print system's own settings stay as they are.

#include "channels/method_channel.h"

namespace tv::host {

void HandleSetDefaultPrinterAndPaper(const channels::EncodableValue &arguments, channels::Reply reply);
// The dialogs are modal and hold the GUI thread while they are open.
void HandlePickPaperSize(const channels::EncodableValue &arguments, channels::Reply reply);
// Both dialogs speak Hebrew when the arguments carry "language": "he"
// (the app's language), else English.
void HandlePickPrinterAndPaper(const channels::EncodableValue &arguments, channels::Reply reply);

} // namespace tv::host
