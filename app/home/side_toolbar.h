#pragma once

// The strip of action buttons across the top of the home screen's work
// area: upload, the frame-type chips, copies by faces, the effects panel,
// the magnet size, reset copies, enlargements and the AI pill. It lays out
// left to right in both languages and is scaled down to fit a narrow window
// (never enlarged). New inputs on every rebuild; no state of its own.

#include "app/model/image_item.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace tv {

class AiEntryButton;

// One chip of the "מסגרות:" group.
struct FrameTypeButtonSpec
{
    FrameType type = FrameType::none;
    bool selected = false;
    // A check mark after the label; for a type other than none also the
    // small badge on the chip's corner that opens the frame file sheet.
    bool hasFrameFile = false;

    friend bool operator==(const FrameTypeButtonSpec &, const FrameTypeButtonSpec &) = default;
};

struct SideToolbarInputs
{
    QList<FrameTypeButtonSpec> frameTypeButtons;
    std::function<void(FrameType)> onFrameType;
    std::function<void(FrameType)> onFrameFileBadge;
    std::function<void()> onUpload;
    std::function<void()> onCountCopies;
    bool effectsPanelOpen = false;
    std::function<void()> onToggleEffects;
    QString magnetSizeLabel;
    std::function<void()> onMagnetSize;
    bool hasPhotos = false;
    std::function<void()> onResetCopies;
    int starredCount = 0;
    std::function<void()> onEnlargements;
    std::function<void()> onAi;
};

class SideToolbar : public QWidget
{
    Q_OBJECT
public:
    explicit SideToolbar(SideToolbarInputs inputs, QWidget *parent = nullptr);
    ~SideToolbar() override;

    void setInputs(SideToolbarInputs inputs);
    const SideToolbarInputs &inputs() const { return m_inputs; }

    // The AI pill; its object name "aiButton" is what the AI tour looks for.
    AiEntryButton *aiButton() const { return m_aiButton; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Slot;

    void rebuild();
    void relayout();
    int naturalWidth() const;

    SideToolbarInputs m_inputs;
    AiEntryButton *m_aiButton = nullptr;
    // Everything but the AI pill, built anew from every set of inputs; the
    // pill stays, so the AI tour's pointer to it stays good.
    QWidget *m_row = nullptr;
    std::vector<Slot> m_slots;
};

} // namespace tv
