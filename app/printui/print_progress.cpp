/*
 * The fields are written before changed() goes out, so a listener reading the getters sees the
 * finished state. A job runs from startPrinting through setPrinted to finish, while reset restores
 * the idle starting values.
 */
#include "app/printui/print_progress.h"

namespace tv {

void PrintProgress::startPrinting(int total)
{
    m_active = true;
    m_pagesDone = 0;
    m_totalPages = total;
    m_cancelling = false;
    m_phase = PrintPhase::printing;
    m_condition = PrintJobCondition::printing;
    m_reason.clear();
    emit changed();
}

void PrintProgress::setCondition(PrintJobCondition condition, const QString &reason)
{
    if (condition == m_condition && reason == m_reason)
        return;
    m_condition = condition;
    m_reason = reason;
    emit changed();
}

// The count replaces the last one: setPrinted(3), then setPrinted(5), leaves 5.
void PrintProgress::setPrinted(int pages)
{
    m_pagesDone = pages;
    m_phase = PrintPhase::printing;
    emit changed();
}

// Condition and reason also stay until startPrinting, setCondition or reset changes them.
void PrintProgress::finish()
{
    m_active = false;
    m_cancelling = false;
    m_phase = PrintPhase::done;
    emit changed();
}

void PrintProgress::markCancelling()
{
    if (!m_active)
        return;
    m_cancelling = true;
    emit changed();
}

void PrintProgress::reset()
{
    m_active = false;
    m_pagesDone = 0;
    m_totalPages = 0;
    m_cancelling = false;
    m_phase = PrintPhase::rendering;
    m_condition = PrintJobCondition::printing;
    m_reason.clear();
    emit changed();
}

} // namespace tv
