#include "app/printui/print_sidebar.h"

namespace tv {

PrintSidebar::PrintSidebar(PrintSidebarInputs inputs, QWidget *parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
{
}

PrintSidebar::~PrintSidebar() = default;

void PrintSidebar::setInputs(PrintSidebarInputs inputs)
{
    m_inputs = std::move(inputs);
}

PrintStatusBar::PrintStatusBar(PrintStatusBarInputs inputs, QWidget *parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
{
}

void PrintStatusBar::setInputs(PrintStatusBarInputs inputs)
{
    m_inputs = std::move(inputs);
}

} // namespace tv
