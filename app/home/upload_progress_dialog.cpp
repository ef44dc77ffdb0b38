#include "app/home/upload_progress_dialog.h"

namespace tv {

UploadProgressDialog::UploadProgressDialog(UploadProgressInputs inputs, Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
    , m_clock(clock)
{
}

void UploadProgressDialog::setInputs(UploadProgressInputs inputs)
{
    m_inputs = std::move(inputs);
}

QString UploadProgressDialog::remainingTimeText(int, int, qint64)
{
    return {};
}

} // namespace tv
