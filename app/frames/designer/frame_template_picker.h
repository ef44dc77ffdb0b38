#pragma once

// The template chooser's grid of cards, three to a row: each card shows
// the template's preview at its aspect, its name, kind and size; the card
// under the pointer is highlighted. In the page's chooser it sits in the
// scrolling column with the upload button under it; in the change-template
// dialog it carries its own title and scrolls by itself.

#include "app/frames/designer/frame_design.h"

#include <QAbstractButton>
#include <QWidget>

#include <optional>

class QGridLayout;
class QPushButton;
class QScrollArea;

namespace tv {

class TextLabel;

class FrameTemplatePicker : public QWidget
{
    Q_OBJECT

public:
    explicit FrameTemplatePicker(bool inChooser, QWidget *parent = nullptr);

    void setTemplates(const QList<FrameTemplate> &templates);
    const QList<FrameTemplate> &templates() const { return m_templates; }
    // The card of the template at index, for tests.
    QAbstractButton *templateButton(int index) const;
    const std::optional<QString> &hoveredTemplateId() const { return m_hovered; }
    void setHoveredTemplate(const std::optional<QString> &id);

signals:
    void templatePicked(const tv::FrameTemplate &frameTemplate);
    void uploadRequested();

private:
    void retranslate();

    QList<FrameTemplate> m_templates;
    QList<QAbstractButton *> m_cards;
    std::optional<QString> m_hovered;
    TextLabel *m_title = nullptr;
    QWidget *m_gridHost = nullptr;
    QGridLayout *m_grid = nullptr;
    QPushButton *m_upload = nullptr;
};

} // namespace tv
