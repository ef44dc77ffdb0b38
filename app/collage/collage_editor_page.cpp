#include "app/collage/collage_editor_page.h"

#include "app/core/texts.h"

namespace tv {

using namespace Qt::StringLiterals;

CollageEditorPage::CollageEditorPage(QWidget *parent)
    : PlaceholderPage([] { return tv::tr(u"עורך הקולאז'"_s); }, parent)
{
}

} // namespace tv
