/*
 * Supplies the canned model result and the waiting helpers shared by the document store tests. The
 * service holds its calls on other threads and the dialogs answer later, so a test triggers
 * something, waits here until the expected state is reached, and then checks items by position.
 */
#pragma once

#include "StoreFixture.h"

namespace DossioTest {

inline RenameSuggestion suggestionFor(const QString &merchant,
                                      const QString &date = QStringLiteral("2024-03-15"),
                                      double confidence = 0.9)
{
    RenameSuggestion suggestion;
    suggestion.fields.merchant = merchant;
    suggestion.fields.date = date;
    suggestion.fields.currency = QStringLiteral("CHF");
    suggestion.fields.amount = QStringLiteral("12.50");
    suggestion.confidence = confidence;
    return suggestion;
}

class DocumentStoreTest : public StoreFixture
{
protected:
    QStringList makeFiles(int count, const QString &prefix = QStringLiteral("scan"))
    {
        QStringList paths;
        for (int i = 0; i < count; ++i)
            paths.append(makeFile(QStringLiteral("%1 %2.pdf").arg(prefix).arg(i)));
        return paths;
    }

    // Spins the event loop until exactly these paths are inside a call of the service.
    bool waitForRunning(QStringList paths)
    {
        // Both lists are sorted because the calls enter the service on different threads, in no
        // fixed order.
        paths.sort();
        return waitUntil([&] {
            QStringList running = m_service->running();
            running.sort();
            return running == paths;
        });
    }

    // Lets the dialogs give the answers asked for so far.
    bool answerDialogs()
    {
        return waitUntil([&] { return *m_dialogs->pendingAnswers == 0; });
    }

    // The reference points into the store's list, so copy an id or a name before a call that
    // changes the list.
    const PDFRenameItem &item(int position) const { return m_store->items().at(position); }
    PDFRenameItem::ProcessingState::Kind stateOf(int position) const { return item(position).state.kind(); }
};

} // namespace DossioTest
