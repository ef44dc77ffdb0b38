#pragma once

// One photo of the event large, with the edit side panel beside it: walk
// through the photos with the keyboard or the arrows, set copies, step the
// exposure and compare before and after. The photo view and the copies
// control belong to other modules; the screen that opens the editor hands
// in how to make them.

#include "app/adjust/edit_side_panel_state.h"
#include "app/model/image_item.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QKeyEvent;
class QLabel;
class QPushButton;
class QStackedLayout;

namespace tv {

class BeforeBadge;
class EditSidePanel;
class NewStyleDialog;
class TextLabel;

// The before/after key: a key-down (not a repeat) without Control, Alt or
// Meta, whose character is "\" or which is the backslash key itself
// (X11 keycode 51, whatever the layout prints on it). Shift does not
// matter.
inline constexpr quint32 kBackslashKeycode = 51;
bool backslashActivator(const QKeyEvent &event);

enum class EditorKeyAction { close, toggleBeforeAfter, previous, next, setCopies, exposureUp, exposureDown };
struct EditorKeyBinding
{
    EditorKeyAction action;
    int digit = 0; // for setCopies

    bool operator==(const EditorKeyBinding &) const = default;
};
// What a key press does in the editor, or nothing. Every key but the
// backslash needs exactly its own modifiers and fires on repeat too; the
// keypad counts the same with Num Lock on or off.
std::optional<EditorKeyBinding> fullScreenEditorKey(const QKeyEvent &event);

// The exposure step of the current edit mode, one press: five points of
// the basic exposure, or 0.1 stop of the camera-raw exposure on the
// slider's grid. Nothing at either end or for a photo the event lacks.
void stepExposure(const EditSidePanelServices &services, const QString &photoId, int direction);
// Before/after of the looks; only in the advanced mode.
void toggleBeforeAfter(const EditSidePanelServices &services);

// What the screen that opens the editor provides; any part may be missing
// (a plain stand-in is shown instead).
struct FullScreenEditorParts
{
    // The photo in its magnet shape at the given long edge; `changed`
    // reports a moved, zoomed or turned photo.
    std::function<QWidget *(QWidget *parent, const ImageItem &photo, std::function<void(const ImageItem &)> changed)>
        makePhotoView;
    std::function<void(QWidget *view, const ImageItem &photo)> showPhoto;
    // The copies control, its wanted counts going to `changed`.
    std::function<QWidget *(QWidget *parent, const ImageItem &photo, std::function<void(int)> changed)>
        makeCopiesStepper;
    std::function<void(QWidget *stepper, const ImageItem &photo)> showCopies;
};

class FullScreenEditorState : public QObject
{
    Q_OBJECT
public:
    FullScreenEditorState(EditSidePanelServices services, const QString &startId, QObject *parent = nullptr);

    std::function<void()> redraw;

    const QStringList &photoIds() const { return m_photoIds; }
    int index() const { return m_index; }
    int count() const { return int(m_photoIds.size()); }
    std::optional<ImageItem> shownPhoto() const;
    const EditSidePanelServices &services() const { return m_services; }

    void close();
    void previous();
    void next();
    void setCopies(int copies);
    void stepExposure(const QString &photoId, int direction);
    void stepShownExposure(int direction);
    void toggleBeforeAfter();
    // Runs the key's binding; false when the key has none.
    bool handleKey(const QKeyEvent &event);

signals:
    void closeRequested();

private:
    void doRedraw();

    EditSidePanelServices m_services;
    QStringList m_photoIds;
    int m_index = 0;
};

class FullScreenEditor : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 56;
    static constexpr int kPreviewEdge = 4096;
    static constexpr int kFadeInMs = 180;
    static constexpr int kFadeOutMs = 220;

    FullScreenEditor(EditSidePanelServices services, const QString &startId, FullScreenEditorParts parts = {},
                     QWidget *parent = nullptr);
    ~FullScreenEditor() override;

    FullScreenEditorState *state() const { return m_state; }
    void rebuild();

    QString titleText() const;
    QString positionText() const;
    bool showsUnavailable() const;
    QPushButton *previousButton() const { return m_previous; }
    QPushButton *nextButton() const { return m_next; }
    EditSidePanel *sidePanel() const { return m_panel; }
    QWidget *photoView() const { return m_photoView; }
    QWidget *copiesStepper() const { return m_copies; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void build();
    void placeOverlays();
    void showParts(const ImageItem &photo);

    FullScreenEditorState *m_state = nullptr;
    FullScreenEditorParts m_parts;
    TextLabel *m_title = nullptr;
    QLabel *m_position = nullptr;
    QPushButton *m_done = nullptr;
    QPushButton *m_close = nullptr;
    QWidget *m_body = nullptr;
    QStackedLayout *m_bodyStack = nullptr;
    QWidget *m_photoPage = nullptr;
    TextLabel *m_unavailable = nullptr;
    QWidget *m_photoArea = nullptr;
    QWidget *m_photoView = nullptr;
    TextLabel *m_photoStandIn = nullptr;
    BeforeBadge *m_badge = nullptr;
    QPushButton *m_previous = nullptr;
    QPushButton *m_next = nullptr;
    QWidget *m_bottomBar = nullptr;
    TextLabel *m_copiesLabel = nullptr;
    QWidget *m_copies = nullptr;
    NewStyleDialog *m_newStyle = nullptr;
    EditSidePanel *m_panel = nullptr;
    std::optional<QString> m_shownId;
};

// Opens the editor over the whole of the window, fading in over 180 ms; its
// close fades it out over 220 ms and deletes it. The editor follows the
// window's size.
FullScreenEditor *openFullScreenEditor(QWidget *window, EditSidePanelServices services, const QString &photoId,
                                       FullScreenEditorParts parts = {});

} // namespace tv
