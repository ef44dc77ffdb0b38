/*
 * Builds the tab selector once and replaces what lies under it whenever the look or the language
 * changes. A click on a tab only emits tabChosen; the panel moves when its owner answers with
 * setLook, which ends in showContent. That method retires the current panel, creates the one the
 * look asks for and passes its requests on as signals of this widget.
 */
#include "app/collage/collage_side_panel.h"

#include "app/collage/captions_panel.h"
#include "app/collage/collage_design_panel.h"
#include "app/collage/collage_effects_panel.h"
#include "app/collage/collage_panel_widgets.h"
#include "app/collage/photo_tray.h"
#include "app/core/clock.h"
#include "app/core/texts.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tv {

CollageSidePanel::CollageSidePanel(Links links, QWidget *parent)
    : QWidget(parent)
    , m_links(std::move(links))
{
    setFixedWidth(kWidth);
    setLayoutDirection(appTextDirection());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(8);
    m_tabs = new SegmentedSelector({tv::tr(u"תמונות"_s), tv::tr(u"עיצוב"_s), tv::tr(u"טקסט"_s)}, this);
    auto *tabsRow = new QVBoxLayout;
    tabsRow->setContentsMargins(12, 0, 12, 0);
    tabsRow->addWidget(m_tabs);
    column->addLayout(tabsRow);
    connect(m_tabs, &SegmentedSelector::segmentClicked, this,
            [this](int index) { emit tabChosen(CollageInspectorTab(index)); });
    showContent();
    m_built = true;
}

void CollageSidePanel::setLook(const Look &look)
{
    // Rebuilding for an equal look would throw away the shown panel together with the state it
    // holds.
    if (m_built && look == m_look)
        return;
    m_look = look;
    showContent();
}

void CollageSidePanel::retranslate()
{
    setLayoutDirection(appTextDirection());
    m_tabs->setLabels({tv::tr(u"תמונות"_s), tv::tr(u"עיצוב"_s), tv::tr(u"טקסט"_s)});
    showContent();
}

void CollageSidePanel::showContent()
{
    // The content of the tab that was shown ends with it, after the click
    // that may have come from inside it has returned.
    if (m_content) {
        // Deferred deletion leaves the old panel alive for a while, so it is hidden at once;
        // otherwise both would show in the column.
        m_content->hide();
        m_content->deleteLater();
        m_content = nullptr;
    }
    // The guarded pointers would keep naming the old panel until it is really deleted, so they are
    // cleared by hand.
    m_tray = nullptr;
    m_design = nullptr;
    m_captions = nullptr;
    m_effects = nullptr;
    CollageController &controller = *m_links.controller;
    m_tabs->setVisible(!m_look.effectsCell);
    m_tabs->setCurrent(int(m_look.tab));
    // The test is for presence, not value: cell 0 opens the effects too. A set cell wins over the
    // tab.
    if (m_look.effectsCell) {
        auto *effects = new CollageEffectsPanel(controller, *m_look.effectsCell, m_links.showMessage, this);
        connect(effects, &CollageEffectsPanel::backRequested, this, &CollageSidePanel::closeEffectsRequested);
        m_effects = effects;
        m_content = effects;
    } else if (m_look.tab == CollageInspectorTab::photos) {
        auto *tray = new PhotoTray({.controller = &controller,
                                    .images = m_links.images,
                                    .showMessage = m_links.showMessage,
                                    .loadStarred = m_links.loadStarred},
                                   this);
        connect(tray, &PhotoTray::addFromComputerRequested, this, &CollageSidePanel::addFromComputerRequested);
        m_tray = tray;
        m_content = tray;
    } else if (m_look.tab == CollageInspectorTab::design) {
        m_design = new CollageDesignPanel(controller, *m_links.sizes, this);
        m_content = m_design;
    } else {
        auto *captions
            = new CaptionsPanel(controller, m_links.fonts, m_links.clock ? *m_links.clock : systemClock(), this);
        connect(captions, &CaptionsPanel::addRequested, this, &CollageSidePanel::addCaptionRequested);
        m_captions = captions;
        m_content = captions;
    }
    // The cast relies on the constructor having installed a QVBoxLayout. Stretch 1 gives the
    // content the height the tabs leave.
    static_cast<QVBoxLayout *>(layout())->addWidget(m_content, 1);
}

} // namespace tv
