#pragma once

// The viewer of the user's AI creations: one creation at a time over a dark
// veil, compared with the photo it was made from, moved through with
// buttons or the arrow keys. It performs no action itself: it closes and
// tells which action was chosen for the creation shown at that moment.

#include "app/ai/jobs/ai_creations_store.h"
#include "app/ai/studio/ai_veil_dialog.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>

#include <optional>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QPushButton;
class QToolButton;

namespace tv {

class BeforeAfterSlider;

enum class AiCreationAction { add, save, reveal, remove };

struct CreationViewerChoice
{
    AiCreationAction action;
    AiCreation creation;
};

// Yes when the creation keeps a before photo and that file exists now.
bool hasBeforePhoto(const AiCreation &creation);
// "Today · HH:mm", "Yesterday · HH:mm" or dd/MM/yyyy, by the local calendar.
QString formatCreationDate(const QDateTime &time, const QDateTime &now = QDateTime::currentDateTime());
QString creationKindLabel(const QString &kind);
// The viewer's size for a window: 28 px off every side, never negative, at
// most 2800 × 2000.
QSize creationViewerSize(QSize window);

// The viewer's logic, apart from its widgets.
struct AiCreationsGalleryState
{
    enum class Mode { before, after, compare };

    QList<AiCreation> creations;
    int index = 0;
    Mode mode = Mode::compare;
    QHash<QString, double> aspectRatios; // width ÷ height by creation id

    const AiCreation *current() const;
    bool canMove(int delta) const;
    // False (nothing changes) when the move would leave the list.
    bool navigate(int delta);
    // The move an arrow key asks for in that direction; none for other keys
    // and for repeats of a held key.
    static std::optional<int> keyDelta(int key, bool autoRepeat, Qt::LayoutDirection direction);
    // Reads the current creation's image size once; an unreadable image
    // leaves no ratio.
    void loadSourceAspect();
};

class AiCreationsGallery : public AiVeilDialog
{
    Q_OBJECT
public:
    AiCreationsGallery(QWidget *context, QList<AiCreation> creations, int initialIndex);
    ~AiCreationsGallery() override;

    const AiCreationsGalleryState &state() const { return m_state; }
    const std::optional<CreationViewerChoice> &choice() const { return m_choice; }
    void setMode(AiCreationsGalleryState::Mode mode);
    void navigate(int delta);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void choose(AiCreationAction action);
    void rebuild();
    void rebuildImage();
    void placeImage();
    void placeFooterActions();

    AiCreationsGalleryState m_state;
    std::optional<CreationViewerChoice> m_choice;
    QString m_shownKey; // creation and mode the image area shows

    QLabel *m_title = nullptr;
    QLabel *m_kind = nullptr;
    QLabel *m_date = nullptr;
    QWidget *m_modeSwitch = nullptr;
    QButtonGroup *m_modes = nullptr;
    QPushButton *m_previous = nullptr;
    QPushButton *m_next = nullptr;
    QWidget *m_imageArea = nullptr;
    BeforeAfterSlider *m_slider = nullptr;
    QWidget *m_single = nullptr;
    QWidget *m_footer = nullptr;
    QLabel *m_footerText = nullptr;
    QList<QToolButton *> m_actions;
    QPushButton *m_add = nullptr;
};

// The viewer as a modal dialog; none when closed without an action.
QCoro::Task<std::optional<CreationViewerChoice>> showCreationViewer(QWidget *context, int index,
                                                                    QList<AiCreation> creations);

} // namespace tv
