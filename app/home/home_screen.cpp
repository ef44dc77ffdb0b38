#include "app/home/home_screen.h"

#include "app/core/result.h"
#include "app/core/snack_bar.h"
#include "app/core/texts.h"
#include "app/shell/main_top_bar.h"
#include "app/shell/placeholder_page.h"

#include <QPointer>
#include <QVBoxLayout>

namespace tv {

using namespace Qt::StringLiterals;

HomeScreen::HomeScreen(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("homeScreen"));
    // The bar's tools lead to screens that are not built yet; each says so
    // rather than doing nothing.
    QPointer<HomeScreen> self(this);
    auto notYet = [self] {
        if (self)
            showAppSnackBar(self, notAvailableFailure().message);
    };
    MainTopBarInputs inputs;
    inputs.title = QStringLiteral("Tessavora");
    inputs.onSettings = notYet;
    inputs.onAbout = notYet;
    inputs.onCreateFrame = notYet;
    inputs.onZoomIn = notYet;
    inputs.onZoomOut = notYet;

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_topBar = new MainTopBar(std::move(inputs), this);
    layout->addWidget(m_topBar);
    m_page = new PlaceholderPage([] { return tv::tr(u"מסך הבית"_s); }, this);
    layout->addWidget(m_page, 1);
}

} // namespace tv
