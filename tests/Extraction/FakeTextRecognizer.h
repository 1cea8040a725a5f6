#pragma once

#include "Extraction/TextRecognizer.h"

#include <QMutex>

#include <atomic>

// A recogniser that answers with fixed lines (or fails) and records what it was given.
class FakeTextRecognizer final : public TextRecognizer
{
public:
    explicit FakeTextRecognizer(std::optional<QList<TextObservation>> answer = QList<TextObservation>{})
        : m_answer(std::move(answer))
    {}

    std::optional<QList<TextObservation>> recognize(const PageImage &page) const override
    {
        ++m_calls;
        QMutexLocker locker(&m_mutex);
        m_lastPage = page;
        return m_answer;
    }

    int calls() const { return m_calls; }
    PageImage lastPage() const
    {
        QMutexLocker locker(&m_mutex);
        return m_lastPage;
    }

    // A line in the upper part of the page, as a letterhead would be.
    static TextObservation line(const QString &text, double midY = 0.9)
    {
        return {text, 0.9, QRectF(0.3, midY - 0.02, 0.4, 0.04)};
    }

private:
    std::optional<QList<TextObservation>> m_answer;
    mutable std::atomic<int> m_calls{0};
    mutable QMutex m_mutex;
    mutable PageImage m_lastPage;
};
