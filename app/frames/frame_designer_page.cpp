#include "app/frames/frame_designer_page.h"

#include "app/core/texts.h"

namespace tv {

using namespace Qt::StringLiterals;

FrameDesignerPage::FrameDesignerPage(QWidget *parent)
    : PlaceholderPage([] { return tv::tr(u"מעצב מסגרות"_s); }, parent)
{
    setObjectName(u"frameDesignerPage"_s);
}

} // namespace tv
