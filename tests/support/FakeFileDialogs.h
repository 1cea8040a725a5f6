#pragma once

#include "Documents/FileDialogs.h"

#include <QCoreApplication>

#include <memory>

namespace DossioTest {

// Dialogs that answer with what the test put in, and remember what they were asked. Like the real
// dialogs they answer on a later turn of the event loop, never inside the call.
class FakeFileDialogs final : public FileDialogs
{
public:
    void chooseFilesToOpen(const QStringList &nameFilters, std::function<void(QStringList)> done) override
    {
        ++openCount;
        openFilters = nameFilters;
        answerLater([answer = nextOpenPaths, done = std::move(done)] { done(answer); });
    }
    void chooseSaveLocation(const QString &title, const QString &proposedFileName, const QStringList &,
                            const QString &, std::function<void(std::optional<QString>)> done) override
    {
        saveTitle = title;
        saveProposedName = proposedFileName;
        answerLater([answer = nextSavePath, done = std::move(done)] { done(answer); });
    }

    // Answers asked for and not given yet (shared with the answers in flight).
    std::shared_ptr<int> pendingAnswers = std::make_shared<int>(0);

    QStringList nextOpenPaths;
    std::optional<QString> nextSavePath;
    int openCount = 0;
    QStringList openFilters;
    QString saveTitle;
    QString saveProposedName;

private:
    void answerLater(std::function<void()> answer)
    {
        ++*pendingAnswers;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [pending = pendingAnswers, answer = std::move(answer)] {
                --*pending;
                answer();
            },
            Qt::QueuedConnection);
    }
};

} // namespace DossioTest
