#pragma once

// The elements tab of the designer's side panel: the photographer's own
// library of uploaded pictures and SVG files. A tap on a tile adds the
// element centred on the template, a drag carries it onto the canvas, the
// upload button copies a picked file into the library and adds it, and the
// red badge removes it from the library after a question.

#include "app/core/clock.h"
#include "app/frames/designer/frame_design.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QGridLayout;
class QStackedWidget;
class QPushButton;

namespace tv {

namespace platform {
class FilePicker;
}

class TextLabel;

// The size an element is given in the template: never enlarged, shrunk
// with its aspect kept until it fits; 1875 x 2500 without a template.
QSizeF fitSizeIntoTemplate(QSizeF size, std::optional<QSizeF> templateSize);
// The natural size of an element file by its extension (any case): an
// SVG's own, a picture's pixels; 600 x 600 when there is none.
QSizeF uploadedElementSize(const QString &path);

struct ElementLibraryActions
{
    std::function<void(const CatalogElement &)> add {};
    // Copies the file into the library; none when the store failed (the
    // page has said so).
    std::function<QCoro::Task<std::optional<CatalogElement>>(QString, QString, QSizeF)> upload {};
    std::function<QCoro::Task<>(QString)> remove {};
};

class ElementLibraryPanel : public QWidget
{
    Q_OBJECT

public:
    ElementLibraryPanel(ElementLibraryActions actions, platform::FilePicker *filePicker, QString assetRoot,
                        Clock &clock, QWidget *parent = nullptr);

    void setElements(const QList<CatalogElement> &elements, std::optional<QSizeF> templateSize);
    const QList<CatalogElement> &elements() const { return m_elements; }
    // The side panel the library sits in: a tile dropped back on it adds
    // nothing.
    void setSidePanel(QWidget *sidePanel) { m_sidePanel = sidePanel; }

    QCoro::Task<> uploadElement();
    QCoro::Task<> confirmRemove(CatalogElement element);
    void finishTap(const CatalogElement &element);
    // A drag of a tile ended at the global point, on the canvas or not.
    void finishDrag(const CatalogElement &element, QPoint releaseGlobal, bool droppedOnCanvas);

    QWidget *tile(int index) const;

private:
    void retranslate();

    ElementLibraryActions m_actions;
    platform::FilePicker *m_filePicker;
    QString m_assetRoot;
    Clock &m_clock;
    QPointer<QWidget> m_sidePanel;
    QList<CatalogElement> m_elements;
    std::optional<QSizeF> m_templateSize;

    TextLabel *m_title = nullptr;
    TextLabel *m_hint = nullptr;
    QPushButton *m_upload = nullptr;
    QStackedWidget *m_body = nullptr;
    TextLabel *m_emptyTitle = nullptr;
    TextLabel *m_emptyHint = nullptr;
    QWidget *m_gridHost = nullptr;
    QGridLayout *m_grid = nullptr;
    QList<QWidget *> m_tiles;
};

} // namespace tv
