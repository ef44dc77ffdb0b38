/*
 * Shows a title and a note stacked at the top of an otherwise empty page, with an optional title
 * bar above them. The constructor lays out the labels and fills them through retranslate, which
 * runs again on each language change. addBackBar may follow later and reworks the same layout.
 */
#include "app/shell/placeholder_page.h"

#include "app/core/text_label.h"
#include "app/core/texts.h"
#include "app/shell/app_root.h"
#include "app/shell/main_top_bar.h"

#include <QVBoxLayout>

namespace tv {

using namespace Qt::StringLiterals;

PlaceholderPage::PlaceholderPage(std::function<QString()> title, QWidget *parent)
    : QWidget(parent)
    , m_titleText(std::move(title))
    , m_title(new TextLabel(this))
    , m_note(new TextLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    for (TextLabel *label : {m_title, m_note}) {
        // Leading, not absolute: right in Hebrew, left in English.
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        layout->addWidget(label);
    }
    m_title->setObjectName(QStringLiteral("placeholderTitle"));
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(28);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    layout->addStretch(1);
    connect(&isEnglishNotifier(), &BoolNotifier::changed, this, &PlaceholderPage::retranslate);
    retranslate();
}

void PlaceholderPage::addBackBar()
{
    auto *layout = qobject_cast<QVBoxLayout *>(this->layout());
    // A second call finds the bar already there and changes nothing.
    if (!layout || findChild<MainTopBar *>())
        return;
    MainTopBarLook look;
    look.title = QStringLiteral("Tessavora");
    look.showBack = true;
    auto *bar = new MainTopBar(look, this);
    connect(bar, &MainTopBar::backRequested, this, [] {
        if (AppRoot *root = AppRoot::navigator())
            root->pop();
    });
    // The layout's margin of 32 moves to the labels, so the bar can reach the page's edges while
    // the text stays inset.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->insertWidget(0, bar);
    for (TextLabel *label : {m_title, m_note})
        label->setContentsMargins(32, 16, 32, 0);
}

void PlaceholderPage::retranslate()
{
    // An empty function must not be called, so it gives an empty title.
    m_title->setText(m_titleText ? m_titleText() : QString());
    m_note->setText(tv::tr(u"עדיין לא זמין"_s));
}

} // namespace tv
