#include "app/adjust/edit_side_panel.h"

namespace tv {

EditSidePanel::EditSidePanel(EditSidePanelInputs inputs, QWidget *parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
{
    setVisible(m_inputs.shown);
}

void EditSidePanel::setInputs(EditSidePanelInputs inputs)
{
    m_inputs = std::move(inputs);
    setVisible(m_inputs.shown);
}

BeforeEditBadge::BeforeEditBadge(QWidget *parent)
    : QWidget(parent)
{
    hide();
}

} // namespace tv
