#include "app/home/drop_zone.h"

namespace tv {

DropZone::DropZone(DropZoneInputs inputs, QWidget *parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
{
}

void DropZone::setInputs(DropZoneInputs inputs)
{
    m_inputs = std::move(inputs);
}

} // namespace tv
