#pragma once

// The presets section of the side panel's advanced mode: the preset library
// as tiles that apply a preset to the panel's photos with one click, the
// buttons that remove the looks, save the current look as a preset and
// import XMP files, and on each tile a menu to rename, export or delete.
// What it does is in LrPresetsPanelState; the widget reads everything it
// shows from the look service at each build and reuses its tiles.

#include "app/core/clock.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QTimer;

namespace tv {

class ChromeButton;
class ImageItem;
class ImageStore;
class LrLookService;
class TextLabel;

namespace platform {
class FilePicker;
}

// "a/b:c" as a file name: "a_b_c.xmp".
QString presetExportFileName(const QString &presetName);

class LrPresetsPanelState : public QObject
{
    Q_OBJECT
public:
    LrPresetsPanelState(LrLookService &looks, ImageStore &images, platform::FilePicker *picker,
                        QObject *parent = nullptr);

    // From the section.
    std::optional<QString> photoId;
    // The widget dialogs open over; notices are shown only while it is on
    // screen.
    QPointer<QWidget> view;
    std::function<void(const QString &)> showNotice;
    std::function<void()> onChanged;

    LrLookService &looks() const { return m_looks; }
    // The panel's photo (none once it left the event), or every photo.
    QList<ImageItem> targetPhotos() const;
    bool busy() const;
    QSet<QString> usedPresetIds() const;

    QCoro::Task<void> apply(QString presetId);
    void remove();
    QCoro::Task<void> saveAsPreset();
    QCoro::Task<void> import();
    QCoro::Task<void> rename(QString presetId);
    QCoro::Task<void> exportPreset(QString presetId);
    QCoro::Task<void> deletePreset(QString presetId);

signals:
    // onStoreChanged: the look service changed.
    void storeChanged();

private:
    void notice(const QString &text);
    bool isShown() const;

    LrLookService &m_looks;
    ImageStore &m_images;
    platform::FilePicker *m_picker;
};

struct LrPresetTileLook
{
    QString name;
    bool selected = false;
    bool busy = false; // half opacity, clicks ignored
    QString hoverText;

    bool operator==(const LrPresetTileLook &) const = default;
};

// One preset: its name in a rounded tile, filled in the accent colour with
// a check mark when the panel's photos use it. A right-button release or a
// long press asks for the preset's menu, also while busy.
class LrPresetTile : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int kLongPressMs = 500;

    explicit LrPresetTile(QWidget *parent = nullptr);
    void setLook(const LrPresetTileLook &look);
    const LrPresetTileLook &look() const { return m_look; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void menuRequested(QPoint globalPos);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QFont nameFont() const;

    LrPresetTileLook m_look;
    QTimer *m_longPress = nullptr;
    bool m_longPressed = false;
};

class LrPresetsPanel : public QWidget
{
    Q_OBJECT
public:
    // picker: none takes the host's.
    LrPresetsPanel(LrLookService &looks, ImageStore &images, std::optional<QString> photoId = std::nullopt,
                   QWidget *parent = nullptr, Clock &clock = systemClock(), platform::FilePicker *picker = nullptr);
    ~LrPresetsPanel() override;

    void setPhotoId(const std::optional<QString> &photoId);
    LrPresetsPanelState *state() const { return m_state; }
    void rebuild();

    // The preset menu at a point of the screen: rename, export or delete.
    QCoro::Task<void> openPresetMenu(QString presetId, QPoint globalPos);

signals:
    // The side panel rebuilds itself.
    void onChanged();

protected:
    // Changes while hidden are not drawn; the next showing catches up.
    void showEvent(QShowEvent *event) override;

private:
    LrPresetTile *tileAt(int index);

    LrPresetsPanelState *m_state;
    Clock &m_clock;
    TextLabel *m_title = nullptr;
    QLabel *m_titleIcon = nullptr;
    QAbstractButton *m_remove = nullptr;
    ChromeButton *m_save = nullptr;
    ChromeButton *m_import = nullptr;
    QWidget *m_tiles = nullptr;
    std::vector<LrPresetTile *> m_tilePool;
    std::vector<QString> m_tileIds;
    QWidget *m_empty = nullptr;
    QAbstractButton *m_emptyImport = nullptr;
    QAbstractButton *m_emptySave = nullptr;
};

} // namespace tv
