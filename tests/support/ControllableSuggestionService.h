#pragma once

#include "Documents/RenameSuggestionProviding.h"
#include "TestTime.h"

#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace DossioTest {

// A suggestion service whose calls block until the test releases them, in any order, so queue
// tests decide exactly when each run ends. It records every call and how many ran at once.
// In immediate mode every call returns at once with the answer of the given function.
class ControllableSuggestionService final : public RenameSuggestionProviding
{
public:
    struct Call
    {
        QString filePath;
        QList<CustomFilenameTemplateToken> customFields;
        FieldPromptOverrides overrides;
        ModelChoice model;
    };

    RenameSuggestionResult suggestName(const RenameSuggestionRequest &request) const override
    {
        const QString &filePath = request.filePath;
        std::unique_lock lock(m_mutex);
        const qsizetype index = m_calls.size();
        m_calls.append(Call{filePath, request.customFields, request.overrides, request.model});
        if (m_immediate)
            return m_immediate(filePath);
        m_running.append(filePath);
        m_history.append(m_running);
        m_changed.notify_all();
        // Bounded, so a test that forgets to release cannot hang the run.
        m_changed.wait_for(lock, resultWait(), [&] {
            return m_releaseAll || m_releasedCalls.contains(index) || !m_released.value(filePath).isEmpty();
        });
        RenameSuggestionResult result = RenameSuggestion{};
        if (m_releasedCalls.contains(index))
            result = m_releasedCalls.take(index);
        else if (!m_released.value(filePath).isEmpty())
            result = m_released[filePath].takeFirst();
        m_running.removeOne(filePath);
        m_history.append(m_running);
        m_changed.notify_all();
        return result;
    }

    // Lets one call for the path (running now or later) return the suggestion (or failure).
    void release(const QString &filePath, const RenameSuggestionResult &suggestion)
    {
        std::lock_guard lock(m_mutex);
        m_released[filePath].append(suggestion);
        m_changed.notify_all();
    }

    // Lets the call with this index (in the order of calls()) return the suggestion.
    void releaseCall(qsizetype index, const RenameSuggestionResult &suggestion)
    {
        std::lock_guard lock(m_mutex);
        m_releasedCalls.insert(index, suggestion);
        m_changed.notify_all();
    }

    // Lets every call return an empty suggestion, now and from now on.
    void releaseAll()
    {
        std::lock_guard lock(m_mutex);
        m_releaseAll = true;
        m_changed.notify_all();
    }

    void setImmediate(std::function<RenameSuggestionResult(const QString &)> answer)
    {
        std::lock_guard lock(m_mutex);
        m_immediate = std::move(answer);
    }

    QStringList running() const
    {
        std::lock_guard lock(m_mutex);
        return m_running;
    }

    QList<Call> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    // The most calls that were inside the service at once, counting only the paths `filter` accepts.
    int peakConcurrency(const std::function<bool(const QString &)> &filter = {}) const
    {
        std::lock_guard lock(m_mutex);
        qsizetype peak = 0;
        for (const QStringList &snapshot : m_history) {
            qsizetype count = 0;
            for (const QString &path : snapshot)
                count += (!filter || filter(path)) ? 1 : 0;
            peak = std::max(peak, count);
        }
        return static_cast<int>(peak);
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    mutable QList<Call> m_calls;
    mutable QStringList m_running;
    mutable QList<QStringList> m_history;
    mutable QHash<QString, QList<RenameSuggestionResult>> m_released;
    mutable QHash<qsizetype, RenameSuggestionResult> m_releasedCalls;
    bool m_releaseAll = false;
    std::function<RenameSuggestionResult(const QString &)> m_immediate;
};

} // namespace DossioTest
