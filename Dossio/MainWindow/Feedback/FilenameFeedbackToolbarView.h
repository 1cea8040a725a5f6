#pragma once

#include "Documents/PDFRenameItem.h"
#include "MainWindow/Feedback/FilenameFeedbackPopover.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class CurrentDocument;
class DocumentStore;
class QToolButton;

// The two rating buttons of the main window's toolbar for the selected document's suggested name:
// "Good filename" (thumbs up, green when rated good) rates it good; "Suggest an improvement"
// (thumbs down, blue when rated bad) rates it bad at once and opens FilenameFeedbackPopover below
// itself for a comment and an optional PDF upload. Both are disabled while there is no document or
// the document is being processed. The ratings and the submission are the store's operations
// (rateFilenameGood, rateFilenameBad, submitFilenameFeedbackDetails), which send the analytics.
//
// Placement: the main window's toolbar, in a group before the "Feedback" button
// (QToolBar::addWidget). Shows and rates the window's CurrentDocument, through its store.
// Main thread only.
class FilenameFeedbackToolbarView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FilenameFeedbackToolbarView)

public:
    explicit FilenameFeedbackToolbarView(CurrentDocument *document, QWidget *parent = nullptr);
    ~FilenameFeedbackToolbarView() override;

    QToolButton *goodButton() const { return m_good; }
    QToolButton *badButton() const { return m_bad; }
    // The popover while it is open.
    FilenameFeedbackPopover *popover() const { return m_popover; }
    bool isBadFeedbackPresented() const { return m_popover != nullptr; }

    void rateGood();
    void rateBadAndAskForDetails();

private:
    void showDocument(const std::optional<PDFRenameItem> &item);

    QPointer<DocumentStore> m_store;
    std::optional<PDFRenameItem> m_item;
    QToolButton *m_good;
    QToolButton *m_bad;
    QPointer<FilenameFeedbackPopover> m_popover;
};
