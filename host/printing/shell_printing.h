#pragma once

// The printing channel's three methods that hand image files on whole:
// printImagesWindows opens each in the desktop's default application,
// printToPrinterWindows and printImagesToPrinter print each as a job of its
// own. Only files whose content is an image we can read are handed on, so a
// script or a program named like a photo never reaches a handler that would
// run it.

#include "channels/method_channel.h"

#include <functional>
#include <string>

namespace tv::host {

// Opens a local file in the desktop's default application; false when it
// could not be handed over.
using OpenFileFunction = std::function<bool(const std::string &path)>;

void HandlePrintImagesWindows(const channels::EncodableValue &arguments, channels::Reply reply,
                              const OpenFileFunction &openFile);
void HandlePrintToPrinterWindows(const channels::EncodableValue &arguments, channels::Reply reply);
void HandlePrintImagesToPrinter(const channels::EncodableValue &arguments, channels::Reply reply);

// The MIME type of a file whose content is an image our codecs read, else
// empty (the name's extension is not looked at).
std::string imageMimeType(const std::string &path);

} // namespace tv::host
