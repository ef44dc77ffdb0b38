/*
 * Defines the registry's setters, which take ownership of a plug-in and note its name in the
 * registration order. One macro generates them all, so storing and recording cannot drift apart
 * between kinds.
 */
#include "plugins.h"

namespace tv::platform {

// Setting the same kind twice destroys the earlier plug-in and lists the name a second time; a
// null pointer is recorded like any other, so a listed name does not prove the getter returns one.
#define TV_PLUGIN_SETTER(Setter, Type, member, name)                                                                   \
    void PluginRegistry::Setter(std::unique_ptr<Type> p)                                                               \
    {                                                                                                                  \
        member = std::move(p);                                                                                         \
        m_order.push_back(name);                                                                                       \
    }

TV_PLUGIN_SETTER(setFileDrop, FileDrop, m_fileDrop, "file_drop")
TV_PLUGIN_SETTER(setFaceDetector, FaceDetector, m_faceDetector, "face_detection")
TV_PLUGIN_SETTER(setFilePicker, FilePicker, m_filePicker, "file_picker")
TV_PLUGIN_SETTER(setWebViewFactory, WebViewFactory, m_webViewFactory, "web_view")
TV_PLUGIN_SETTER(setPdfRenderer, PdfRenderer, m_pdfRenderer, "pdf_renderer")
TV_PLUGIN_SETTER(setScreenInfo, ScreenInfo, m_screenInfo, "screen_info")
TV_PLUGIN_SETTER(setUrlLauncher, UrlLauncher, m_urlLauncher, "url_launcher")
TV_PLUGIN_SETTER(setWindowManager, WindowManager, m_windowManager, "window_manager")

#undef TV_PLUGIN_SETTER

} // namespace tv::platform
