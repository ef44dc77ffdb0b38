#pragma once

// Stand-in for the template chooser until it is built: one button per
// template and, where the page asks for it, the upload button. Takes the
// templates in and tells the pick out.

#include "app/frames/designer/frame_design.h"

#include <QWidget>

class QBoxLayout;
class QPushButton;

namespace tv {

class FrameTemplatePicker : public QWidget
{
    Q_OBJECT

public:
    explicit FrameTemplatePicker(bool showUpload, QWidget *parent = nullptr);

    void setTemplates(const QList<FrameTemplate> &templates);
    const QList<FrameTemplate> &templates() const { return m_templates; }
    // The button of the template at index, for tests.
    QPushButton *templateButton(int index) const;

signals:
    void templatePicked(const tv::FrameTemplate &frameTemplate);
    void uploadRequested();

private:
    void retranslate();

    QList<FrameTemplate> m_templates;
    QList<QPushButton *> m_buttons;
    QBoxLayout *m_row;
    QPushButton *m_upload = nullptr;
};

} // namespace tv
