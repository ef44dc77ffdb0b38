#include "app/home/side_toolbar.h"

namespace tv {

SideToolbar::SideToolbar(SideToolbarInputs inputs, QWidget *parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
{
}

void SideToolbar::setInputs(SideToolbarInputs inputs)
{
    m_inputs = std::move(inputs);
}

} // namespace tv
