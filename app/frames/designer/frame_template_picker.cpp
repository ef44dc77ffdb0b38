#include "app/frames/designer/frame_template_picker.h"

#include "app/core/notifiers.h"
#include "app/core/texts.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace tv {

using namespace Qt::StringLiterals;

FrameTemplatePicker::FrameTemplatePicker(bool showUpload, QWidget *parent)
    : QWidget(parent)
    , m_row(new QHBoxLayout)
{
    setObjectName(u"frameTemplatePicker"_s);
    auto *layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addLayout(m_row);
    if (showUpload) {
        m_upload = new QPushButton(this);
        m_upload->setObjectName(u"uploadFrameTemplateButton"_s);
        connect(m_upload, &QPushButton::clicked, this, &FrameTemplatePicker::uploadRequested);
        auto *uploadRow = new QHBoxLayout;
        uploadRow->addStretch(1);
        uploadRow->addWidget(m_upload);
        uploadRow->addStretch(1);
        layout->addLayout(uploadRow);
    }
    layout->addStretch(1);
    connect(&isEnglishNotifier(), &BoolNotifier::changed, this, &FrameTemplatePicker::retranslate);
    retranslate();
}

void FrameTemplatePicker::setTemplates(const QList<FrameTemplate> &templates)
{
    if (templates == m_templates)
        return;
    m_templates = templates;
    // Buttons are made once per template list, which is fixed for the run.
    qDeleteAll(m_buttons);
    m_buttons.clear();
    m_row->addStretch(1);
    for (int i = 0; i < m_templates.size(); ++i) {
        auto *button = new QPushButton(this);
        button->setObjectName(u"templateButton_"_s + m_templates[i].id);
        button->setMinimumSize(160, 120);
        connect(button, &QPushButton::clicked, this, [this, i] {
            if (i < m_templates.size())
                emit templatePicked(m_templates[i]);
        });
        m_row->addWidget(button);
        m_buttons.append(button);
    }
    m_row->addStretch(1);
    retranslate();
}

QPushButton *FrameTemplatePicker::templateButton(int index) const
{
    return index >= 0 && index < m_buttons.size() ? m_buttons[index] : nullptr;
}

void FrameTemplatePicker::retranslate()
{
    for (int i = 0; i < m_buttons.size(); ++i) {
        const QSizeF size = m_templates[i].size;
        m_buttons[i]->setText(
            u"%1\n%2 × %3"_s.arg(m_templates[i].name).arg(qRound(size.width())).arg(qRound(size.height())));
    }
    if (m_upload)
        m_upload->setText(tv::tr(u"העלה מסגרת PNG"_s));
}

} // namespace tv
