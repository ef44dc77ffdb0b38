#pragma once

// Qt implementations of the desktop plug-ins, registered by the host.

#include "plugins.h"

class QWidget;

namespace tv::platform {

// Fills the registry in the host's fixed order: file drop, face detection
// (bound late from the program folder, absent when its library is missing),
// pickers, web view, PDF, screen information, URL launcher, window manager.
PLATFORM_EXPORT void registerQtPlugins(PluginRegistry &registry, QWidget *window, const QString &programFolder);

// The face-detection library's file name in the program folder.
PLATFORM_EXPORT QString faceDetectorLibraryName();

// The face detector of the library in programFolder, with its models from
// programFolder/data/assets/models; null when the library or its entry point
// is missing.
PLATFORM_EXPORT std::unique_ptr<FaceDetector> loadFaceDetector(const QString &programFolder);

} // namespace tv::platform
